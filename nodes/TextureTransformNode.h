#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"
#include "geometry/TextureTransformValues.h"

namespace orbisk {

class SFFloat;
class SFVec2f;

// The TextureTransform node: the transform of its four fields, cached for the geometry visuals,
// recomputed at its first parent and at every change; its Appearance parents learn of a change
// through code 3. Built on a compile job thread; used on the browser thread.
class TextureTransformNode : public Node {
    ORBISK_TYPE(TextureTransformNode, Node)
public:
    ~TextureTransformNode() override;

    int32_t GetKind() const override { return kKindTextureTransform; }
    void Update() override;

    void SetCenter(const SFVec2f& value);
    void SetRotation(const SFFloat& value);
    void SetScale(const SFVec2f& value);
    void SetTranslation(const SFVec2f& value);

    const TextureTransformValues& GetValues() const { return m_values; }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void Recompute();
    void Changed();

    SFVec2f* m_center = nullptr;
    SFFloat* m_rotation = nullptr;
    SFVec2f* m_scale = nullptr;
    SFVec2f* m_translation = nullptr;
    TextureTransformValues m_values;
};

} // namespace orbisk
