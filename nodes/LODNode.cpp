/*
 * Connects a list of alternative levels to the render tree, with one frame per attachment to a
 * parent. DoAttach gets a frame from the base class and hangs the levels into it; SetLevel tears
 * down the frames, replaces the list and builds new frames for the present parents. Both fill a
 * frame through AttachLevels, which keeps the frame's build slots in step with the list. Update
 * passes pending changes on to the levels.
 */
#include "nodes/LODNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFFloat.h"
#include "core/MFNode.h"
#include "core/SFVec3f.h"
#include "nodes/GroupNode.h"
#include "render/LODObject.h"
#include "render/RenderSceneContext.h"

namespace orbisk {

namespace {

constexpr int32_t kLevelChanged = BuiltinEventOutIndex(BuiltinType::LOD, "level_changed");

} // namespace

const NodeFieldBinding LODNode::kFields[] = {
    ORBISK_GROUPING_FIELDS("level"),
    BindField<&LODNode::m_center>("center"),
    BindField<&LODNode::m_range>("range"),
};
const NodeEventBinding LODNode::kEvents[] = {
    BindEventIn<&LODNode::SetLevel>("level"),
};
const NodeClassDescriptor LODNode::kClass = { "LOD", &MakeNode<LODNode>, kFields, kEvents };

LODNode::LODNode()
    : GroupingNode("LOD")
{
    // Gives the base class level_changed as the event index for changes to the children, which are
    // called level here.
    SetChildrenChangedIndex(kLevelChanged);
}

LODNode::~LODNode()
{
    DeleteGroupFieldValues(kFields);
}

std::unique_ptr<RenderObject> LODNode::MakeFrame(RenderObject* parentFrame)
{
    // Without a current render scene the plain grouping frame is used, and AttachLevels then has
    // no slots to advance.
    if (!RenderSceneContext::Current())
        return GroupingNode::MakeFrame(parentFrame);
    return std::make_unique<LODObject>(this, parentFrame);
}

void LODNode::AttachLevels(RenderObject& frame, bool hidden)
{
    auto* lod = As<LODObject>(&frame);
    MFNode* levels = GetChildren();
    for (Node* level : levels ? levels->ToArray() : std::vector<Node*>()) {
        if (level)
            level->AttachTo(this, hidden);
        // The slot moves on for a null level too, so that slot and list positions agree: in A,
        // null, B the level B belongs to slot 2.
        if (lod)
            lod->AdvanceBuildSlot();
    }
}

void LODNode::DoAttach(Node* parent, bool hidden)
{
    RenderObject* frame = BeginAttach(parent);
    if (!frame)
        return;
    AttachLevels(*frame, hidden);
    frame->InvalidateBounds();
    Refresh();
}

void LODNode::SetLevel(const MFNode& value)
{
    // Noted before the frames are taken away, since it decides further down whether new ones must
    // be built.
    bool hadFrames = !GetFrames().empty();
    if (hadFrames) {
        if (MFNode* levels = GetChildren()) {
            for (Node* level : levels->ToArray())
                DetachChild(level);
        }
        for (std::unique_ptr<RenderObject>& frame : TakeFrames()) {
            // The frame is unlinked from its parent while it still exists; the parent would
            // otherwise keep a pointer to a destroyed child.
            if (RenderObject* parentFrame = frame->GetParent())
                parentFrame->RemoveChildObject(frame.get());
        }
    }
    EnsureChildren().Assign(value);
    if (hadFrames) {
        // Oldest parent first, so that the newest parent's frame ends up current as after attach.
        std::vector<Node*> parents = GetParents();
        for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
            Node* group = (*it)->GetEnclosingGroup();
            auto* renderable = As<RenderableNode>(group);
            // A parent whose enclosing group is not renderable gets a frame without a parent
            // frame.
            PushFrame(MakeFrame(renderable ? renderable->GetCurrentRenderObject() : nullptr));
            AttachLevels(*GetFrames().front(), false);
        }
        Refresh();
    }
    // The event carries a clone, separate from the list that the node keeps.
    std::unique_ptr<FieldValue> copy = EnsureChildren().Clone();
    SetEventOut(kLevelChanged, *copy, EventCascade::Current);
}

void LODNode::Update()
{
    if (GetModified() == 0)
        return;
    // Cleared before the levels are updated, so a change marked during their update is kept for
    // the next one.
    SetModified(0);
    if (MFNode* levels = GetChildren()) {
        for (Node* level : levels->ToArray()) {
            if (level)
                level->Update();
        }
    }
}

} // namespace orbisk
