#pragma once

#include "core/RenderObject.h"

#include <cstdint>

namespace orbisk {

class FrameObject;
class RmFrame;
class RenderSceneContext;
class RmLight;

// The render object of a light node under one parent: a retained-mode frame of its own under the
// parent frame object's frame, holding the light while the node is on. Apply reads the node's
// fields again (colour times the intensity clamped to [0, 1], placement, cone, range and
// attenuation) and updates the view's ambient level; switching the node off takes the light out.
// Lights take no part in bounds, collision or picking. Browser thread.
class LightObject : public RenderObject {
public:
    ~LightObject() override;

    void Apply() final;

    RmFrame* GetFrame() const;
    // Null while the node is off and before the first apply.
    RmLight* GetLight() const { return m_light; }

protected:
    LightObject(Node* node, FrameObject* parent, int32_t lightType);
    // Registers with the render-scene context and applies; the derived constructors call it.
    void Start();

    virtual void PlaceLight() { }
    virtual void ShapeLight() { }
    // Turns the frame's +z axis to the scene direction; a failed turn is tried once more with
    // another up vector, and when that fails too the frame keeps its orientation.
    void Orient(const float direction[3]);
    void SetPosition(const float location[3]);
    FrameObject* GetParentFrame() const;

private:
    int32_t m_lightType;
    RmLight* m_light = nullptr;
    RenderSceneContext* m_context = nullptr;
};

// Lights only the content of its group: the parent frame and the frames below it.
class DirectionalLightObject final : public LightObject {
public:
    DirectionalLightObject(Node* node, FrameObject* parent);
    // Nothing without a light.
    void SetDirection(const float direction[3]);

private:
    void ShapeLight() override;
};

// Lights the whole scene; its range is the radius times the group's mean scale, and the default
// attenuation (1, 0, 0) becomes (1, 0, 1 / range^2) so that the light fades towards its range.
class PointLightObject final : public LightObject {
public:
    PointLightObject(Node* node, FrameObject* parent);

private:
    void PlaceLight() override;
    void ShapeLight() override;
};

// Lights the whole scene; its range is the radius, unscaled.
class SpotLightObject final : public LightObject {
public:
    SpotLightObject(Node* node, FrameObject* parent);

private:
    void PlaceLight() override;
    void ShapeLight() override;
};

} // namespace orbisk
