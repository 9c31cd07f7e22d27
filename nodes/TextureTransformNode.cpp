/*
 * Keeps a transform computed from four optional fields ready for readers of GetValues. Each setter
 * stores its value, sends the changed event and calls Changed, which refreshes the cache and then
 * notifies the parents. Because the cache is refreshed after the event call, GetValues still
 * returns the previous transform until Changed runs.
 */
#include "nodes/TextureTransformNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/SFFloat.h"
#include "core/SFVec2f.h"

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kCenterChanged = BuiltinEventOutIndex(BuiltinType::TextureTransform, "center_changed"),
    kRotationChanged = BuiltinEventOutIndex(BuiltinType::TextureTransform, "rotation_changed"),
    kScaleChanged = BuiltinEventOutIndex(BuiltinType::TextureTransform, "scale_changed"),
    kTranslationChanged
    = BuiltinEventOutIndex(BuiltinType::TextureTransform, "translation_changed"),
};

// Reuses the value object a field already has and allocates one for a field that is still null.
template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

} // namespace

const NodeFieldBinding TextureTransformNode::kFields[] = {
    BindField<&TextureTransformNode::m_center>("center"),
    BindField<&TextureTransformNode::m_rotation>("rotation"),
    BindField<&TextureTransformNode::m_scale>("scale"),
    BindField<&TextureTransformNode::m_translation>("translation"),
};
const NodeEventBinding TextureTransformNode::kEvents[] = {
    BindEventIn<&TextureTransformNode::SetCenter>("center"),
    BindEventIn<&TextureTransformNode::SetRotation>("rotation"),
    BindEventIn<&TextureTransformNode::SetScale>("scale"),
    BindEventIn<&TextureTransformNode::SetTranslation>("translation"),
};
const NodeClassDescriptor TextureTransformNode::kClass
    = { "TextureTransform", &MakeNode<TextureTransformNode>, kFields, kEvents };

TextureTransformNode::~TextureTransformNode()
{
    DeleteFieldValues(*this, kFields);
}

void TextureTransformNode::Recompute()
{
    // Fields that were never set are null and fall back to these: scale 1, 1, and zero for center
    // and translation, with rotation 0.
    const float one[2] = { 1, 1 };
    const float zero[2] = { 0, 0 };
    m_values = TextureTransformValues::FromFields(m_scale ? m_scale->GetValue() : one,
        m_rotation ? m_rotation->GetValue() : 0.0f, m_center ? m_center->GetValue() : zero,
        m_translation ? m_translation->GetValue() : zero);
}

void TextureTransformNode::DoAttach(Node* parent, bool hidden)
{
    // CheckParentKind is not passed the parent, so it is added first and taken out again if the
    // check fails.
    AddParent(parent);
    if (!CheckParentKind(kKindAppearance, "TextureTransform")) {
        RemoveParent(parent);
        return;
    }
    // Further parents share the values computed for the first one; later field changes refresh
    // them through Changed.
    if (GetParents().size() == 1)
        Recompute();
    SetModified(0);
}

void TextureTransformNode::Update()
{
    if (GetModified() != 0)
        Recompute();
    SetModified(0);
}

void TextureTransformNode::Changed()
{
    // Update skips the computation while the flag is 0, so it is raised first. Parents are
    // notified last, so they read the new values.
    SetModified(1);
    Update();
    NotifyParents(3);
}

void TextureTransformNode::SetCenter(const SFVec2f& value)
{
    Store(m_center, value);
    SetEventOut(kCenterChanged, value, EventCascade::Current);
    Changed();
}

void TextureTransformNode::SetRotation(const SFFloat& value)
{
    Store(m_rotation, value);
    SetEventOut(kRotationChanged, value, EventCascade::Current);
    Changed();
}

void TextureTransformNode::SetScale(const SFVec2f& value)
{
    Store(m_scale, value);
    SetEventOut(kScaleChanged, value, EventCascade::Current);
    Changed();
}

void TextureTransformNode::SetTranslation(const SFVec2f& value)
{
    Store(m_translation, value);
    SetEventOut(kTranslationChanged, value, EventCascade::Current);
    Changed();
}

} // namespace orbisk
