#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

class SFRotation;
class SFVec3f;

// The Transform node: each of its frames carries the transform of its five fields. While
// scaleOrientation and center have never left their defaults the short form (scale, rotation,
// translation) is used. Changes are collected and applied to every frame after the cascade.
// Built on a compile job thread; used on the browser thread.
class TransformNode : public GroupingNode {
    ORBISK_TYPE(TransformNode, GroupingNode)
public:
    TransformNode();
    ~TransformNode() override;

    void Update() override;
    void ChildChanged(int32_t code) override { MarkChanged(code); }

    void SetCenter(const SFVec3f& value);
    void SetRotation(const SFRotation& value);
    void SetScale(const SFVec3f& value);
    void SetScaleOrientation(const SFRotation& value);
    void SetTranslation(const SFVec3f& value);

    bool IsComplex() const { return m_complex; }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void BuildTransform(RenderObject& frame) const;
    // Stores a changed value, sends it and marks the node; false for an equal value.
    template <typename Value> bool Change(Value*& stored, const Value& value, int32_t eventOut);

    SFVec3f* m_center = nullptr;
    SFRotation* m_rotation = nullptr;
    SFVec3f* m_scale = nullptr;
    SFRotation* m_scaleOrientation = nullptr;
    SFVec3f* m_translation = nullptr;
    bool m_complex = false;
};

} // namespace orbisk
