/*
 * Groups children under frames that carry a collide flag, and can hold a proxy whose objects hang
 * under a separate frame. Attaching lets GroupingNode make the frame, then attaches the proxy and
 * sets the flag; detaching takes the proxy off first, while its frame still exists. Around both
 * proxy steps the node's render object is switched to the proxy frame.
 */
#include "nodes/CollisionNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFNode.h"
#include "core/SFTime.h"
#include "core/SceneContext.h"
#include "nodes/GroupNode.h"
#include "render/RenderSceneContext.h"
#include "render/SceneRenderObject.h"

#include <algorithm>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kChildrenChanged = BuiltinEventOutIndex(BuiltinType::Collision, "children_changed"),
    kCollideChanged = BuiltinEventOutIndex(BuiltinType::Collision, "collide_changed"),
    kCollideTime = BuiltinEventOutIndex(BuiltinType::Collision, "collideTime"),
};

} // namespace

const NodeFieldBinding CollisionNode::kFields[] = {
    ORBISK_GROUPING_FIELDS("children"),
    BindField<&CollisionNode::m_collide>("collide"),
    ORBISK_BBOX_FIELDS,
    BindField<&CollisionNode::m_proxy>("proxy"),
};
const NodeEventBinding CollisionNode::kEvents[] = {
    ORBISK_CHILDREN_EVENTS,
    BindEventIn<&CollisionNode::SetCollide>("collide"),
};
const NodeClassDescriptor CollisionNode::kClass
    = { "Collision", &MakeNode<CollisionNode>, kFields, kEvents };

CollisionNode::CollisionNode()
{
    SetChildrenChangedIndex(kChildrenChanged);
}

CollisionNode::~CollisionNode()
{
    DeleteGroupFieldValues(kFields);
}

void CollisionNode::ApplyCollide(RenderObject& frame) const
{
    // An unset collide field counts as TRUE.
    if (auto* object = As<SceneRenderObject>(&frame))
        object->SetCollide(!m_collide || m_collide->GetValue());
}

std::unique_ptr<RenderObject> CollisionNode::MakeFrame(RenderObject* parentFrame)
{
    // With no render scene context the base class makes the frame; the proxy steps run only for a
    // CollisionFrameObject.
    if (!RenderSceneContext::Current())
        return GroupingNode::MakeFrame(parentFrame);
    return std::make_unique<CollisionFrameObject>(this, parentFrame);
}

void CollisionNode::DoAttach(Node* parent, bool hidden)
{
    // The count shows whether the base class made a frame for this parent. If not, there is
    // nothing to fit out; if so, the new frame is taken from the front of the list.
    size_t frames = GetFrames().size();
    GroupingNode::DoAttach(parent, hidden);
    if (GetFrames().size() == frames)
        return;
    RenderObject* frame = GetFrames().front().get();
    auto* collision = dynamic_cast<CollisionFrameObject*>(frame);
    if (Node* proxy = m_proxy ? m_proxy->GetNode() : nullptr; proxy && collision) {
        // The proxy's objects are made under the proxy frame, which is never drawn.
        SetRenderObject(collision->GetProxy());
        proxy->AttachTo(this, hidden);
        // The group's own frame must be current again, or objects made later would land under the
        // undrawn proxy frame.
        SetRenderObject(frame);
        collision->SetProxyPresent(true);
    }
    ApplyCollide(*frame);
}

void CollisionNode::DetachFrom(Node* parent)
{
    Node* proxy = m_proxy ? m_proxy->GetNode() : nullptr;
    Node* group = parent ? parent->GetEnclosingGroup() : nullptr;
    auto* renderable = As<RenderableNode>(group);
    RenderObject* parentFrame = renderable ? renderable->GetCurrentRenderObject() : nullptr;
    // A node used in several places has a frame in each; the one to strip is the one hanging under
    // this parent's frame.
    auto it = std::find_if(GetFrames().begin(), GetFrames().end(),
        [parentFrame](const auto& frame) { return frame->GetParent() == parentFrame; });
    auto* collision
        = it != GetFrames().end() ? dynamic_cast<CollisionFrameObject*>(it->get()) : nullptr;
    // The parent must really be listed, so a detach from a stranger leaves the proxy in place.
    if (proxy && collision && collision->IsProxyPresent()
        && std::find(GetParents().begin(), GetParents().end(), parent) != GetParents().end()) {
        SetRenderObject(collision->GetProxy());
        proxy->DetachFrom(this);
        Refresh();
    }
    GroupingNode::DetachFrom(parent);
}

void CollisionNode::SetCollide(const SFBool& value)
{
    if (!m_collide)
        m_collide = new SFBool(value.GetValue());
    m_collide->SetValue(value.GetValue());
    SetEventOut(kCollideChanged, value, EventCascade::Current);
    // Updates the frames that exist now; those made later get the flag in DoAttach.
    for (const auto& frame : GetFrames())
        ApplyCollide(*frame);
}

void CollisionNode::ReportCollision()
{
    SceneContext* context = SceneContext::Current();
    // With no scene context or event manager there is no time to report, so no event is sent.
    if (EventManager* events = context ? context->GetEventManager() : nullptr)
        SetEventOut(kCollideTime, SFTime(events->GetNow()), EventCascade::Current);
}

} // namespace orbisk
