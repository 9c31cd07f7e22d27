/*
 * Keeps the five fields of a transform and turns them into the transform of all the node's frames.
 * A setter goes through Change, which stores the new value, sends its changed event and marks the
 * node; Update then rebuilds the frames once, however many fields changed. DoAttach builds a new
 * frame at once, without waiting for a mark. Once m_complex is set, BuildTransform stays on the
 * long form with centre and scale orientation.
 */
#include "nodes/TransformNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"
#include "nodes/GroupNode.h"
#include "render/FrameObject.h"

#include <algorithm>
#include <type_traits>

namespace orbisk {

namespace {

// Enumerators need constant values, so these lookups by name are done while compiling, not at
// every event.
enum EventOut : int32_t {
    kCenterChanged = BuiltinEventOutIndex(BuiltinType::Transform, "center_changed"),
    kChildrenChanged = BuiltinEventOutIndex(BuiltinType::Transform, "children_changed"),
    kRotationChanged = BuiltinEventOutIndex(BuiltinType::Transform, "rotation_changed"),
    kScaleChanged = BuiltinEventOutIndex(BuiltinType::Transform, "scale_changed"),
    kScaleOrientationChanged
    = BuiltinEventOutIndex(BuiltinType::Transform, "scaleOrientation_changed"),
    kTranslationChanged = BuiltinEventOutIndex(BuiltinType::Transform, "translation_changed"),
};

// A field that was not given equals nothing, so a first event is stored and sent even when it
// carries the default.
template <typename Value> bool SameValue(const Value* stored, const Value& value, int components)
{
    return stored
        && std::equal(value.GetValue(), value.GetValue() + components, stored->GetValue());
}

// The comparison is exact: a zero angle about another axis than 0 0 1 counts as given and leads to
// the long form.
bool IsDefaultRotation(const SFRotation* rotation)
{
    return !rotation
        || (rotation->GetX() == 0 && rotation->GetY() == 0 && rotation->GetZ() == 1
            && rotation->GetAngle() == 0);
}

bool IsOrigin(const SFVec3f* point)
{
    return !point || (point->GetX() == 0 && point->GetY() == 0 && point->GetZ() == 0);
}

} // namespace

const NodeFieldBinding TransformNode::kFields[] = {
    BindField<&TransformNode::m_center>("center"),
    ORBISK_GROUPING_FIELDS("children"),
    BindField<&TransformNode::m_rotation>("rotation"),
    BindField<&TransformNode::m_scale>("scale"),
    BindField<&TransformNode::m_scaleOrientation>("scaleOrientation"),
    BindField<&TransformNode::m_translation>("translation"),
    ORBISK_BBOX_FIELDS,
};
const NodeEventBinding TransformNode::kEvents[] = {
    ORBISK_CHILDREN_EVENTS,
    BindEventIn<&TransformNode::SetCenter>("center"),
    BindEventIn<&TransformNode::SetRotation>("rotation"),
    BindEventIn<&TransformNode::SetScale>("scale"),
    BindEventIn<&TransformNode::SetScaleOrientation>("scaleOrientation"),
    BindEventIn<&TransformNode::SetTranslation>("translation"),
};
const NodeClassDescriptor TransformNode::kClass
    = { "Transform", &MakeNode<TransformNode>, kFields, kEvents };

TransformNode::TransformNode()
{
    SetChildrenChangedIndex(kChildrenChanged);
}

TransformNode::~TransformNode()
{
    DeleteGroupFieldValues(kFields);
}

void TransformNode::DoAttach(Node* parent, bool hidden)
{
    size_t frames = GetFrames().size();
    GroupingNode::DoAttach(parent, hidden);
    // An unchanged count means that the base class added no frame, so there is nothing to build.
    if (GetFrames().size() == frames)
        return;
    // Values bound straight to the members do not pass through SetCenter or SetScaleOrientation,
    // so they are looked at here, on the first parent.
    if (GetParents().size() == 1)
        m_complex = m_complex || !IsDefaultRotation(m_scaleOrientation) || !IsOrigin(m_center);
    BuildTransform(*GetFrames().front());
    SetModified(0);
}

void TransformNode::BuildTransform(RenderObject& object) const
{
    // The reset comes first because the steps below add to what the object has. An object that is
    // no FrameObject stays at the reset transform.
    object.ResetTransform();
    object.InvalidateBounds();
    auto* frame = As<FrameObject>(&object);
    if (!frame)
        return;
    const float one[3] = { 1, 1, 1 };
    const float* s = m_scale ? m_scale->GetValue() : one;
    auto rotate = [frame](const SFRotation* r, float sign) {
        if (r && r->GetAngle() != 0)
            frame->AddRotation(r->GetX(), r->GetY(), r->GetZ(), sign * r->GetAngle());
    };
    // Steps are added in the order in which they act on a point. With centre (1,0,0) and scale 2,
    // the point (3,0,0) moves to 2, grows to 4 and moves back to 5. With both extra fields at
    // their defaults these steps cancel out, which the short form relies on.
    if (m_complex) {
        const float zero[3] = { 0, 0, 0 };
        const float* c = m_center ? m_center->GetValue() : zero;
        frame->AddTranslation(-c[0], -c[1], -c[2]);
        rotate(m_scaleOrientation, -1);
        frame->AddScale(s[0], s[1], s[2]);
        rotate(m_scaleOrientation, 1);
        rotate(m_rotation, 1);
        frame->AddTranslation(c[0], c[1], c[2]);
    } else {
        frame->AddScale(s[0], s[1], s[2]);
        rotate(m_rotation, 1);
    }
    if (m_translation)
        frame->AddTranslation(m_translation->GetX(), m_translation->GetY(), m_translation->GetZ());
}

void TransformNode::Update()
{
    if (GetModified() == 0)
        return;
    for (const auto& frame : GetFrames())
        BuildTransform(*frame);
    SetModified(0);
}

template <typename Value>
bool TransformNode::Change(Value*& stored, const Value& value, int32_t eventOut)
{
    constexpr int components = std::is_same_v<Value, SFRotation> ? 4 : 3;
    if (SameValue(stored, value, components))
        return false;
    // A stored object is reused, so the member pointer changes only on the first value.
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
    SetEventOut(eventOut, value, EventCascade::Current);
    MarkChanged(0);
    return true;
}

// Once a centre or scale orientation was given, even the default one, the long form stays.
void TransformNode::SetCenter(const SFVec3f& value)
{
    m_complex = true;
    Change(m_center, value, kCenterChanged);
}

void TransformNode::SetRotation(const SFRotation& value)
{
    Change(m_rotation, value, kRotationChanged);
}

void TransformNode::SetScale(const SFVec3f& value)
{
    Change(m_scale, value, kScaleChanged);
}

void TransformNode::SetScaleOrientation(const SFRotation& value)
{
    m_complex = true;
    Change(m_scaleOrientation, value, kScaleOrientationChanged);
}

void TransformNode::SetTranslation(const SFVec3f& value)
{
    Change(m_translation, value, kTranslationChanged);
}

} // namespace orbisk
