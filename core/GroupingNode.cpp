/*
 * Keeps a group's children attached once for each place where the group itself is attached.
 * DoAttach gets a new frame from BeginAttach and attaches the children under it; DetachFrom undoes
 * one such attachment. The current render object tells a child which frame is meant, so it is set
 * before the child is called, and Refresh afterwards points it back at the first frame or the
 * bound one. The children events change the stored MFNode along with those attachments.
 */
#include "core/GroupingNode.h"

#include "core/MFNode.h"
#include "core/NodeClass.h"

#include <algorithm>

namespace orbisk {

GroupingNode::GroupingNode(const char* parentText)
    : m_parentText(parentText)
{
}

namespace {

// The fields every grouping node keeps here, whichever class or generic node it is.
constexpr NodeFieldBinding kGroupingFields[] = {
    { "children", kMFNode, &GroupingNode::AccessChildren },
    { "bboxCenter", kSFVec3f, &GroupingNode::AccessBboxCenter },
    { "bboxSize", kSFVec3f, &GroupingNode::AccessBboxSize },
};

} // namespace

GroupingNode::~GroupingNode()
{
    DeleteGroupFieldValues(kGroupingFields);
}

void GroupingNode::DeleteGroupFieldValues(std::span<const NodeFieldBinding> fields)
{
    m_frames.clear();
    // The current render object may be one of the frames just freed, so the pointer is dropped
    // with them.
    SetRenderObject(nullptr);
    DeleteFieldValues(*this, fields);
}

MFNode* GroupingNode::GetChildren() const
{
    return m_children && m_children->GetType() == kMFNode ? static_cast<MFNode*>(m_children)
                                                          : nullptr;
}

// The slot can be filled from outside through AccessChildren, so it may hold a value of another
// type; that value is deleted and an empty MFNode takes its place.
MFNode& GroupingNode::EnsureChildren()
{
    if (MFNode* children = GetChildren())
        return *children;
    delete m_children;
    auto* children = new MFNode();
    m_children = children;
    return *children;
}

RenderObject* GroupingNode::GetRenderObject()
{
    if (m_frames.empty())
        return m_boundFrame;
    return m_frames.size() == 1 ? m_frames.front().get() : nullptr;
}

// Has to follow any step that moved the current render object or freed a frame; the group's own
// frames win over the bound one.
void GroupingNode::Refresh()
{
    SetRenderObject(m_frames.empty() ? m_boundFrame : m_frames.front().get());
}

RenderObject* GroupingNode::BeginAttach(Node* parent)
{
    // Added first and taken out again when the check fails, so a refused attachment leaves no
    // parent behind.
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, m_parentText)) {
        RemoveParent(parent);
        return nullptr;
    }
    // The new frame hangs under the frame that the parent's group has current, so that group must
    // have set it before attaching this node.
    Node* group = parent ? parent->GetEnclosingGroup() : nullptr;
    RenderableNode* renderable = As<RenderableNode>(group);
    std::unique_ptr<RenderObject> frame
        = MakeFrame(renderable ? renderable->GetCurrentRenderObject() : nullptr);
    RenderObject* newFrame = frame.get();
    PushFrame(std::move(frame));
    return newFrame;
}

void GroupingNode::DoAttach(Node* parent, bool hidden)
{
    RenderObject* newFrame = BeginAttach(parent);
    if (!newFrame)
        return;
    // PushFrame has made the new frame current, so a child group attaching here finds it as its
    // parent frame.
    if (MFNode* children = GetChildren()) {
        for (Node* child : children->ToArray()) {
            if (child)
                child->AttachTo(this, hidden);
        }
    }
    newFrame->InvalidateBounds();
    SetModified(0);
    Refresh();
}

std::unique_ptr<RenderObject> GroupingNode::MakeFrame(RenderObject* parentFrame)
{
    return CreateFrameObject(*this, parentFrame);
}

std::vector<std::unique_ptr<RenderObject>> GroupingNode::TakeFrames()
{
    std::vector<std::unique_ptr<RenderObject>> frames = std::move(m_frames);
    m_frames.clear();
    Refresh();
    return frames;
}

void GroupingNode::PushFrame(std::unique_ptr<RenderObject> frame)
{
    RenderObject* newFrame = frame.get();
    m_frames.insert(m_frames.begin(), std::move(frame));
    SetRenderObject(newFrame);
}

void GroupingNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    Node* group = parent->GetEnclosingGroup();
    RenderableNode* renderable = As<RenderableNode>(group);
    RenderObject* parentObject = renderable ? renderable->GetCurrentRenderObject() : nullptr;
    // The parent's current frame picks which attachment ends. With frames F2 and F1 under the
    // parent frames P2 and P1, a call while P1 is current takes F1 and leaves F2.
    auto it = std::find_if(m_frames.begin(), m_frames.end(),
        [parentObject](const auto& frame) { return frame->GetParent() == parentObject; });
    if (it != m_frames.end()) {
        std::unique_ptr<RenderObject> frame = std::move(*it);
        m_frames.erase(it);
        // The frame has left the list but stays alive and current, so that nested groups can match
        // their own frames against it.
        SetRenderObject(frame.get());
        if (MFNode* children = GetChildren()) {
            for (Node* child : children->ToArray()) {
                if (child)
                    child->DetachFrom(this);
            }
        }
        // The frame leaves its parent object before the unique_ptr frees it at the end of this
        // block; Refresh then replaces the pointer to it.
        if (parentObject)
            parentObject->RemoveChildObject(frame.get());
    }
    Refresh();
}

void GroupingNode::Update()
{
    if (GetModified() == 0)
        return;
    for (const auto& frame : m_frames) {
        frame->InvalidateBounds();
        frame->ResetTransform();
    }
    SetModified(0);
}

void GroupingNode::ShowFrom(Node* ancestor)
{
    if (MFNode* children = GetChildren()) {
        for (Node* child : children->ToArray()) {
            if (child)
                child->ShowFrom(this);
        }
    }
}

void GroupingNode::HideFrom(Node* ancestor)
{
    if (MFNode* children = GetChildren()) {
        for (Node* child : children->ToArray()) {
            if (child)
                child->HideFrom(this);
        }
    }
}

// The bound frame becomes current only while the group has no frames of its own; binding attaches
// no children by itself.
void GroupingNode::BindFrame(RenderObject* frame)
{
    m_boundFrame = frame;
    Refresh();
}

void GroupingNode::AddSensor(Node* sensor)
{
    if (sensor)
        m_sensors.insert(m_sensors.begin(), sensor);
}

void GroupingNode::RemoveSensor(Node* sensor)
{
    auto found = std::find(m_sensors.begin(), m_sensors.end(), sensor);
    if (found != m_sensors.end())
        m_sensors.erase(found);
}

void GroupingNode::AddChild(Node* node)
{
    EnsureChildren().Add(node);
}

std::vector<RenderObject*> GroupingNode::FramesAsTheyAre() const
{
    // Attaching or detaching a child may add or remove frames of this group: the callers walk
    // the frames as they were.
    std::vector<RenderObject*> frames;
    frames.reserve(m_frames.size() + 1);
    if (m_frames.empty() && m_boundFrame)
        frames.push_back(m_boundFrame);
    for (const auto& frame : m_frames)
        frames.push_back(frame.get());
    return frames;
}

void GroupingNode::AttachChild(Node* child)
{
    if (!child || (m_frames.empty() && !m_boundFrame))
        return;
    // The child is attached once per frame: a group with two frames calls AttachTo twice, each
    // time with a different frame current.
    for (RenderObject* frame : FramesAsTheyAre()) {
        SetRenderObject(frame);
        child->AttachTo(this, false);
        frame->FlagBoundsStale();
    }
    Refresh();
}

void GroupingNode::DetachChild(Node* child)
{
    if (!child)
        return;
    // Without a frame the child still gets one call, so that it can drop this group as its parent.
    if (m_frames.empty() && !m_boundFrame) {
        child->DetachFrom(this);
        return;
    }
    for (RenderObject* frame : FramesAsTheyAre()) {
        SetRenderObject(frame);
        child->DetachFrom(this);
        frame->FlagBoundsStale();
    }
    Refresh();
}

void GroupingNode::SendChildrenChanged(const MFNode& value)
{
    SetEventOut(m_childrenChangedIndex, value, EventCascade::Current);
}

void GroupingNode::SetChildren(const MFNode& value)
{
    int32_t index = value.GetEditIndex();
    Node* node = value.Get1Value(0);
    MFNode* children = GetChildren();
    int32_t count = children ? children->GetCount() : 0;
    // With three children, indexes 0 to 2 pass; 3 is refused even for an insert, as adding at the
    // end is kAppend's work. A missing list counts as empty, so passing also means that children
    // is not null.
    bool inRange = index >= 0 && index < count;

    switch (value.GetEditOp()) {
    case MultiFieldValue::kAssignAll: {
        if (children) {
            for (Node* child : children->ToArray())
                DetachChild(child);
        }
        MFNode& stored = EnsureChildren();
        stored.Assign(value);
        for (Node* child : stored.ToArray())
            AttachChild(child);
        break;
    }
    case MultiFieldValue::kSetOne:
        if (!inRange)
            return;
        DetachChild(children->Get1Value(index));
        children->Set1Value(index, node);
        AttachChild(node);
        break;
    case MultiFieldValue::kAppend:
        EnsureChildren().Add(node);
        AttachChild(node);
        break;
    case MultiFieldValue::kInsert:
        if (!inRange)
            return;
        children->Insert1Value(index, node);
        AttachChild(node);
        break;
    case MultiFieldValue::kClear: {
        MFNode& stored = EnsureChildren();
        for (Node* child : stored.ToArray())
            DetachChild(child);
        stored.Clear();
        break;
    }
    case MultiFieldValue::kDeleteOne:
        if (!inRange)
            return;
        DetachChild(children->Get1Value(index));
        children->Delete1Value(index);
        break;
    default:
        return;
    }
    Refresh();
    SendChildrenChanged(EnsureChildren());
}

void GroupingNode::AddChildren(const MFNode& value)
{
    int32_t op = value.GetEditOp();
    if ((op != MultiFieldValue::kAssignAll && op != MultiFieldValue::kAppend)
        || value.GetCount() == 0)
        return;
    MFNode& children = EnsureChildren();
    // With no frame to attach under, the nodes are only stored; DoAttach attaches them with the
    // rest once a frame is made.
    if ((m_frames.empty() && !m_boundFrame) || !GetCurrentRenderObject()) {
        children.AddAllUnique(value);
        return;
    }
    for (Node* node : children.AddAllUnique(value))
        AttachChild(node);
    Refresh();
    std::unique_ptr<FieldValue> copy = children.Clone();
    SendChildrenChanged(static_cast<const MFNode&>(*copy));
}

void GroupingNode::RemoveChildren(const MFNode& value)
{
    if (value.GetEditOp() != MultiFieldValue::kAssignAll || value.GetCount() == 0)
        return;
    // The nodes are copied out first because value may be the children field itself, which is
    // deleted below; value must not be read after that.
    std::vector<Node*> nodes = value.ToArray();
    for (Node* node : nodes)
        DetachChild(node);
    Refresh();
    if (&value == m_children) {
        delete m_children;
        m_children = new MFNode();
    } else {
        MFNode& children = EnsureChildren();
        for (Node* node : nodes)
            children.Remove(node);
    }
    // The event carries a copy, so a receiver that edits the children does not change the value
    // being sent.
    std::unique_ptr<FieldValue> copy = EnsureChildren().Clone();
    SendChildrenChanged(static_cast<const MFNode&>(*copy));
}

// Gives the address of the slot, not the value, so that a caller can also fill or replace it; null
// when the node is not a group.
FieldValue** GroupingNode::AccessChildren(Node& node)
{
    auto* group = As<GroupingNode>(&node);
    return group ? &group->m_children : nullptr;
}

FieldValue** GroupingNode::AccessBboxCenter(Node& node)
{
    auto* group = As<GroupingNode>(&node);
    return group ? &group->m_bboxCenter : nullptr;
}

FieldValue** GroupingNode::AccessBboxSize(Node& node)
{
    auto* group = As<GroupingNode>(&node);
    return group ? &group->m_bboxSize : nullptr;
}

// The type check is what makes the cast to MFNode valid; a value of another type, or a node that
// is no group, is ignored.
void GroupingNode::ReceiveSetChildren(Node& node, int32_t eventIn, const FieldValue& value)
{
    if (auto* group = As<GroupingNode>(&node); group && value.GetType() == kMFNode)
        group->SetChildren(static_cast<const MFNode&>(value));
}

void GroupingNode::ReceiveAddChildren(Node& node, int32_t eventIn, const FieldValue& value)
{
    if (auto* group = As<GroupingNode>(&node); group && value.GetType() == kMFNode)
        group->AddChildren(static_cast<const MFNode&>(value));
}

void GroupingNode::ReceiveRemoveChildren(Node& node, int32_t eventIn, const FieldValue& value)
{
    if (auto* group = As<GroupingNode>(&node); group && value.GetType() == kMFNode)
        group->RemoveChildren(static_cast<const MFNode&>(value));
}

} // namespace orbisk
