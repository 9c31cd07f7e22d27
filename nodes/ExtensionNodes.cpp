/*
 * Implements three node types that go beyond the standard ones: screen text, viewer-facing text
 * and a line grid. PopupTextNode owns its visuals, one for each parent it is attached to, and
 * redraws them itself, while the other two leave their visuals to AttachVisual and tell their
 * parents to rebuild. PopupTextNode and GridNode keep their fields in an array and take events by
 * index through ReceiveFieldAt; BillboardTextNode has a named member and setter for each field. In
 * all three, an event is stored before anything is redrawn.
 */
#include "nodes/ExtensionNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "geometry/PointLineVisuals.h"
#include "geometry/TextVisuals.h"
#include "nodes/FieldArray.h"
#include "nodes/NodeFieldSupport.h"

#include <algorithm>

namespace orbisk {

namespace {

// The change code given to NotifyParents and ApplyField when the geometry has to be made anew.
constexpr int32_t kRebuild = 0;

using PopupTextBindings
    = FieldArrayBindings<PopupTextNode, BuiltinType::PopupText, PopupTextNode::kFieldCount>;
using GridBindings = FieldArrayBindings<GridNode, BuiltinType::Grid, GridNode::kFieldCount>;

// Stores an event's value: an MF value by its edit, any other by assignment.
void Store(FieldValue*& stored, const FieldValue& value)
{
    // The first event for an empty slot has nothing to assign to, so the slot takes a clone. The
    // node owns that raw pointer, and its destructor frees it through DeleteFieldValues.
    if (stored)
        stored->Assign(value);
    else
        stored = value.Clone().release();
}

RenderObject* FrameOfEnclosingGroup(Node* parent)
{
    // DoAttach and DetachFrom both find the frame this way, and they must agree: the frame is the
    // key by which a visual is found again.
    auto* group = As<RenderableNode>(parent ? parent->GetEnclosingGroup() : nullptr);
    return group ? group->GetCurrentRenderObject() : nullptr;
}

} // namespace

// #PopupText.

const NodeClassDescriptor PopupTextNode::kClass = { "#PopupText", &MakeNode<PopupTextNode>,
    PopupTextBindings::kFields, PopupTextBindings::kEvents };

PopupTextNode::PopupTextNode() = default;

PopupTextNode::~PopupTextNode()
{
    // The render object points into m_visuals, so it is cleared before the visuals are destroyed.
    // The field values go last, after the visuals that were built on this node.
    SetRenderObject(nullptr);
    m_visuals.clear();
    DeleteFieldValues(*this, PopupTextBindings::kFields);
}

void PopupTextNode::DoAttach(Node* parent, bool hidden)
{
    // The parent is added before the check, so a refusal has to take it out again; no visual is
    // made then.
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, "PopupText")) {
        RemoveParent(parent);
        return;
    }
    // Put in front to keep the list newest first; the newest visual is also the node's current
    // render object.
    m_visuals.insert(
        m_visuals.begin(), std::make_unique<PopupTextVisual>(this, FrameOfEnclosingGroup(parent)));
    SetRenderObject(m_visuals.front().get());
    Update();
}

void PopupTextNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    RenderObject* frame = FrameOfEnclosingGroup(parent);
    // A visual is matched by its frame, not by the parent node. With two visuals in the same
    // frame, the newer one goes first.
    auto it = std::find_if(m_visuals.begin(), m_visuals.end(),
        [frame](const auto& visual) { return visual->GetParent() == frame; });
    if (it != m_visuals.end()) {
        // Ownership moves to a local so that the visual outlives its removal from the frame and is
        // destroyed only at the end of this block.
        std::unique_ptr<GeometryVisual> visual = std::move(*it);
        m_visuals.erase(it);
        if (frame)
            frame->RemoveChildObject(visual.get());
    }
    SetRenderObject(m_visuals.empty() ? nullptr : m_visuals.front().get());
}

void PopupTextNode::Update()
{
    for (const auto& visual : m_visuals)
        visual->SafeApply();
    SetModified(0);
}

void PopupTextNode::ReceiveFieldAt(size_t index, const FieldValue& value)
{
    // The index picks both the field slot and the eventOut, so the order of the bindings must
    // match the order of the eventOuts. The value is stored before Update so that the redraw sees
    // it.
    Store(m_values[index], value);
    SetEventOut(static_cast<int32_t>(index), value, EventCascade::Current);
    Update();
}

// #BillboardText.

const NodeFieldBinding BillboardTextNode::kFields[] = {
    BindField<&BillboardTextNode::m_string>("string"),
    BindField<&BillboardTextNode::m_fontStyle>("fontStyle"),
    BindField<&BillboardTextNode::m_length>("length"),
    BindField<&BillboardTextNode::m_maxExtent>("maxExtent"),
};
const NodeEventBinding BillboardTextNode::kEvents[] = {
    BindEventIn<&BillboardTextNode::SetString>("string"),
    BindEventIn<&BillboardTextNode::SetFontStyle>("fontStyle"),
    BindEventIn<&BillboardTextNode::SetLength>("length"),
    BindEventIn<&BillboardTextNode::SetMaxExtent>("maxExtent"),
};
const NodeClassDescriptor BillboardTextNode::kClass
    = { "#BillboardText", &MakeNode<BillboardTextNode>, kFields, kEvents };

BillboardTextNode::~BillboardTextNode()
{
    // The values are raw pointers found through the table, so a new field must also be listed in
    // kFields to be freed.
    DeleteFieldValues(*this, kFields);
}

void BillboardTextNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<BillboardTextVisual>(parent, "BillboardText", hidden);
}

void BillboardTextNode::AttachChildren(bool hidden)
{
    if (Node* fontStyle = ImplementationOf(m_fontStyle))
        fontStyle->AttachTo(this, hidden);
}

void BillboardTextNode::SetString(const MFString& value)
{
    ApplyField(m_string, value, kRebuild);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::BillboardText, "string"), value, EventCascade::Current);
}

void BillboardTextNode::SetFontStyle(const SFNode& value)
{
    // ReplaceNodeField is given the eventOut's index, so no SetEventOut follows here as it does in
    // the other setters; parents are told only when it answers true.
    if (ReplaceNodeField(
            m_fontStyle, value, BuiltinEventOutIndex(BuiltinType::BillboardText, "fontStyle")))
        NotifyParents(kRebuild);
}

void BillboardTextNode::SetLength(const MFFloat& value)
{
    ApplyField(m_length, value, kRebuild);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::BillboardText, "length"), value, EventCascade::Current);
}

void BillboardTextNode::SetMaxExtent(const SFFloat& value)
{
    ApplyField(m_maxExtent, value, kRebuild);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::BillboardText, "maxExtent"), value,
        EventCascade::Current);
}

// #Grid.

const NodeClassDescriptor GridNode::kClass
    = { "#Grid", &MakeNode<GridNode>, GridBindings::kFields, GridBindings::kEvents };

GridNode::~GridNode()
{
    DeleteFieldValues(*this, GridBindings::kFields);
}

void GridNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<GridVisual>(parent, "Grid", hidden);
}

void GridNode::ReceiveFieldAt(size_t index, const FieldValue& value)
{
    // Store leaves the slot filled, even if it was empty before, so it can be dereferenced below.
    Store(m_values[index], value);
    // The whole value after the edit goes out, not the edit.
    SetEventOut(static_cast<int32_t>(index), *m_values[index], EventCascade::Current);
    NotifyParents(kRebuild);
}

} // namespace orbisk
