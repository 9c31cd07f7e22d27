/*
 * Declares the concrete lights on top of LightNode, which handles attachment, updates and the four
 * common fields. Each class adds its own field pointers and setters, the tables that bind them to
 * names, and a CreateLightObject that picks the matching render light. The classes are final, so
 * their destructors can free the whole field table.
 */
#pragma once

#include "core/NodeClass.h"
#include "nodes/LightNode.h"

namespace orbisk {

class SFVec3f;

// DirectionalLight: lights only the content of the group that holds it.
class DirectionalLightNode final : public LightNode {
    ORBISK_TYPE(DirectionalLightNode, LightNode)
public:
    DirectionalLightNode();
    ~DirectionalLightNode() override;

    void SetDirection(const SFVec3f& value);
    // Null as long as no direction has been stored, so callers must test it.
    const SFVec3f* GetDirection() const { return m_direction; }

    static const NodeClassDescriptor kClass;

protected:
    // Called from LightNode::DoAttach once the parent has been accepted and its group has a
    // renderer's frame; the caller takes ownership of the result.
    std::unique_ptr<LightObject> CreateLightObject(FrameObject* parentFrame) override;

private:
    // Also lists the members inherited from LightNode, because the destructor frees the values
    // through this table.
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Owned by the node and created on the first set if still null; later sets assign into the
    // same object.
    SFVec3f* m_direction = nullptr;
};

// PointLight: lights the whole scene within its radius.
class PointLightNode final : public LightNode {
    ORBISK_TYPE(PointLightNode, LightNode)
public:
    PointLightNode();
    ~PointLightNode() override;

    void SetAttenuation(const SFVec3f& value);
    void SetLocation(const SFVec3f& value);
    void SetRadius(const SFFloat& value);

    static const NodeClassDescriptor kClass;

protected:
    std::unique_ptr<LightObject> CreateLightObject(FrameObject* parentFrame) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Like the inherited fields, these are owned pointers that stay null until a value is stored,
    // and the destructor deletes them through kFields.
    SFVec3f* m_attenuation = nullptr;
    SFVec3f* m_location = nullptr;
    SFFloat* m_radius = nullptr;
};

// SpotLight: a cone of light shaped by beamWidth and cutOffAngle.
class SpotLightNode final : public LightNode {
    ORBISK_TYPE(SpotLightNode, LightNode)
public:
    SpotLightNode();
    ~SpotLightNode() override;

    void SetAttenuation(const SFVec3f& value);
    void SetBeamWidth(const SFFloat& value);
    void SetCutOffAngle(const SFFloat& value);
    void SetDirection(const SFVec3f& value);
    void SetLocation(const SFVec3f& value);
    void SetRadius(const SFFloat& value);

    static const NodeClassDescriptor kClass;

protected:
    std::unique_ptr<LightObject> CreateLightObject(FrameObject* parentFrame) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Each pointer needs its entry in kFields, which both binds it to its name and gets it
    // deleted.
    SFVec3f* m_attenuation = nullptr;
    SFFloat* m_beamWidth = nullptr;
    SFFloat* m_cutOffAngle = nullptr;
    SFVec3f* m_direction = nullptr;
    SFVec3f* m_location = nullptr;
    SFFloat* m_radius = nullptr;
};

} // namespace orbisk
