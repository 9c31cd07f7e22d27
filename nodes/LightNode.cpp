/*
 * Keeps the render lights of a light node in step with its parents and its fields. Attaching
 * creates a light object in the frame of the parent's group, and detaching finds it again through
 * that frame. The setters store a value, mark the node as changed and send the event; Update later
 * applies the collected changes to every light object.
 */
#include "nodes/LightNode.h"

#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"
#include "geometry/LightObjects.h"
#include "render/FrameObject.h"

#include <algorithm>

namespace orbisk {

namespace {

bool Same(const SFBool& a, const SFBool& b)
{
    return a.GetValue() == b.GetValue();
}
bool Same(const SFFloat& a, const SFFloat& b)
{
    return a.GetValue() == b.GetValue();
}
template <typename Vector> bool Same(const Vector& a, const Vector& b)
{
    // Compares three components exactly, which serves vectors and colours alike; the overloads
    // above take the single-valued types.
    return std::equal(a.GetValue(), a.GetValue() + 3, b.GetValue());
}

// The frame of a parent's group: where the light object for that parent lives.
RenderObject* GroupFrameOf(Node* parent)
{
    Node* group = parent ? parent->GetEnclosingGroup() : nullptr;
    auto* renderable = As<RenderableNode>(group);
    return renderable ? renderable->GetCurrentRenderObject() : nullptr;
}

} // namespace

LightNode::LightNode(
    int32_t onIndex, int32_t intensityIndex, int32_t ambientIndex, int32_t colorIndex)
    : m_onIndex(onIndex)
    , m_intensityIndex(intensityIndex)
    , m_ambientIndex(ambientIndex)
    , m_colorIndex(colorIndex)
{
}

LightNode::~LightNode()
{
    // The derived destructor has already deleted the field values by now, so destroying a light
    // object must not read them from the node.
    m_lights.clear();
}

RenderObject* LightNode::GetRenderObject()
{
    return m_lights.empty() ? nullptr : m_lights.front().get();
}

void LightNode::DoAttach(Node* parent, bool hidden)
{
    // The parent is added first because CheckParentKind is not told which one to check; a refused
    // parent is taken out again.
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, "Light")) {
        RemoveParent(parent);
        return;
    }
    // Without a renderer there is nothing to light.
    auto* frame = As<FrameObject>(GroupFrameOf(GetParent()));
    // The parent stays registered even though no light object was made for it.
    if (!frame)
        return;
    // Inserting at the front keeps the newest light where GetRenderObject looks for it.
    if (std::unique_ptr<LightObject> light = CreateLightObject(frame))
        m_lights.insert(m_lights.begin(), std::move(light));
}

void LightNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    RenderObject* frame = GroupFrameOf(parent);
    // Lights carry no reference to the parent node in this list, so the match is made on the
    // frame; the first hit, the newest, is removed.
    auto it = std::find_if(m_lights.begin(), m_lights.end(),
        [frame](const auto& light) { return light->GetParent() == frame; });
    if (it != m_lights.end())
        m_lights.erase(it);
}

void LightNode::Update()
{
    if (GetModified() != 0) {
        for (const auto& light : m_lights)
            light->SafeApply();
    }
    SetModified(0);
}

template <typename Value>
void LightNode::Change(Value*& stored, const Value& value, int32_t eventOut)
{
    // A field without a stored value counts as different, so its first set is stored and sent
    // whatever the value.
    if (stored && Same(*stored, value))
        return;
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
    MarkChanged(1);
    SetEventOut(eventOut, value, EventCascade::Current);
}

// The template body is visible only here, so the types that the derived light classes pass to
// Change are instantiated explicitly.
template void LightNode::Change(SFFloat*&, const SFFloat&, int32_t);
template void LightNode::Change(SFVec3f*&, const SFVec3f&, int32_t);

void LightNode::SetOn(const SFBool& value)
{
    // Follows the steps of Change, but stores through SetValue and passes code 0 to MarkChanged.
    if (m_on && Same(*m_on, value))
        return;
    if (m_on)
        m_on->SetValue(value.GetValue());
    else
        m_on = new SFBool(value.GetValue());
    MarkChanged(0);
    SetEventOut(m_onIndex, value, EventCascade::Current);
}

void LightNode::SetIntensity(const SFFloat& value)
{
    Change(m_intensity, value, m_intensityIndex);
}

void LightNode::SetAmbientIntensity(const SFFloat& value)
{
    Change(m_ambientIntensity, value, m_ambientIndex);
}

void LightNode::SetColor(const SFColor& value)
{
    Change(m_color, value, m_colorIndex);
}

} // namespace orbisk
