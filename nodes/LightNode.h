#pragma once

#include "core/RenderableNode.h"

#include <memory>
#include <vector>

namespace orbisk {

class FrameObject;
class LightObject;
class SFBool;
class SFColor;
class SFFloat;

// The base of DirectionalLight, PointLight and SpotLight: one light object per parent, in the
// frame of that parent's group, and the four fields the three share. Changes collect in the
// modified word and re-apply every light object after the cascade. The newest light object is
// the current one. Built on a compile job thread; used on the browser thread.
class LightNode : public RenderableNode {
    ORBISK_TYPE(LightNode, RenderableNode)
public:
    ~LightNode() override;

    int32_t GetKind() const override { return kKindLight; }
    RenderObject* GetRenderObject() override;
    void DetachFrom(Node* parent) override;
    void Update() override;
    void ChildChanged(int32_t code) override { MarkChanged(code); }

    void SetOn(const SFBool& value);
    void SetIntensity(const SFFloat& value);
    void SetAmbientIntensity(const SFFloat& value);
    void SetColor(const SFColor& value);

    const std::vector<std::unique_ptr<LightObject>>& GetLightObjects() const { return m_lights; }

protected:
    // The eventOut indices of on, intensity, ambientIntensity and color.
    LightNode(int32_t onIndex, int32_t intensityIndex, int32_t ambientIndex, int32_t colorIndex);

    void DoAttach(Node* parent, bool hidden) override;
    virtual std::unique_ptr<LightObject> CreateLightObject(FrameObject* parentFrame) = 0;

    // A class setter: an equal value does nothing, another is stored, sent and marks bit 1.
    template <typename Value> void Change(Value*& stored, const Value& value, int32_t eventOut);

    SFBool* m_on = nullptr;
    SFFloat* m_intensity = nullptr;
    SFFloat* m_ambientIntensity = nullptr;
    SFColor* m_color = nullptr;

private:
    // Newest first.
    std::vector<std::unique_ptr<LightObject>> m_lights;
    int32_t m_onIndex;
    int32_t m_intensityIndex;
    int32_t m_ambientIndex;
    int32_t m_colorIndex;
};

} // namespace orbisk
