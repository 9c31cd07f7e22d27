/*
 * Keeps the children of every choice but leaves only those of the selected slot in the renderer's
 * frame. SetBuildSlot names the choice being built, AddChild files each child under a slot in
 * m_entries, and SelectChoice swaps one slot's children for another's. Collision, distance and
 * bounds queries go to the selected slot alone, while options reach all children.
 */
#include "geometry/SwitchFrameObject.h"

#include "core/MFNode.h"
#include "core/Node.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"

#include <algorithm>

namespace orbisk {

SwitchFrameObject::SwitchFrameObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
    , m_selected(ReadInt32(node, { BuiltinType::Switch, "whichChoice" }, -1))
{
}

SwitchFrameObject::~SwitchFrameObject() = default;

std::vector<SceneRenderObject*> SwitchFrameObject::GetSlot(int32_t index) const
{
    std::vector<SceneRenderObject*> children;
    for (const Entry& entry : m_entries) {
        if (entry.slot == index)
            children.push_back(entry.child);
    }
    return children;
}

int32_t SwitchFrameObject::SlotOf(SceneRenderObject* child) const
{
    for (const Entry& entry : m_entries) {
        if (entry.child == child)
            return entry.slot;
    }
    return -1;
}

int32_t SwitchFrameObject::SetBuildSlot(int32_t index)
{
    // A negative index leaves the earlier build slot in force.
    if (index < 0)
        return index;
    // One more than the highest slot so far: building slot 4 first makes it 5.
    m_count = std::max(m_count, index + 1);
    m_buildSlot = index;
    return index;
}

// The choice whose subtree holds the child's node: the node itself, or a node above it through
// the parent links (a geometry's Shape, a Shape's group). The build slot's choice is preferred,
// since one node can be used in several choices.
int32_t SwitchFrameObject::SlotByNode(SceneRenderObject* child) const
{
    const auto* field = NodeField<MFNode>(GetNode(), { BuiltinType::Switch, "choice" });
    Node* start = child->GetNode();
    if (!field || !start)
        return m_buildSlot;
    std::vector<Node*> above { start->GetImplementation() };
    // Enough for the nesting of real worlds, and bounded for cyclic or very deep ones.
    constexpr size_t kMaxVisited = 256;
    // above is both the queue and the list of nodes seen, so a cycle adds nothing new and the walk
    // ends. The limit is tested between nodes; a search it cuts short may find no choice and fall
    // back to the build slot.
    for (size_t i = 0; i < above.size() && above.size() < kMaxVisited; ++i) {
        for (Node* parent : above[i]->GetParents()) {
            Node* implementation = parent->GetImplementation();
            if (std::find(above.begin(), above.end(), implementation) == above.end())
                above.push_back(implementation);
        }
    }
    auto holds = [&](int32_t choice) {
        Node* node = field->Get1Value(choice);
        return node
            && std::find(above.begin(), above.end(), node->GetImplementation()) != above.end();
    };
    if (holds(m_buildSlot))
        return m_buildSlot;
    // Choices at or beyond m_count have not been built yet and are not considered.
    for (int32_t choice = 0; choice < field->GetCount() && choice < m_count; ++choice) {
        if (holds(choice))
            return choice;
    }
    return m_buildSlot;
}

void SwitchFrameObject::AddChild(SceneRenderObject* child)
{
    if (!child || SlotOf(child) >= 0)
        return;
    FrameObject::AddChild(child);
    const int32_t slot = SlotByNode(child);
    m_count = std::max(m_count, slot + 1);
    m_entries.push_back({ child, slot });
    // The base class has already taken the child, so one outside the selected slot is taken out of
    // the renderer's frame again.
    if (slot != m_selected)
        Hide(child);
}

void SwitchFrameObject::RemoveChild(SceneRenderObject* child)
{
    auto found = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.child == child; });
    if (found != m_entries.end())
        m_entries.erase(found);
    FrameObject::RemoveChild(child);
}

void SwitchFrameObject::Show(SceneRenderObject* child)
{
    // Child frames attach themselves to their parent; other children are visuals that this frame
    // must add, which is skipped while either renderer object is missing.
    if (auto* frame = As<FrameObject>(child))
        frame->AttachToParent();
    else if (GetFrame() && child->GetRmObject())
        D3drmFrameAddVisual(GetFrame(), child->GetRmObject());
}

void SwitchFrameObject::Hide(SceneRenderObject* child)
{
    if (auto* frame = As<FrameObject>(child))
        frame->DetachFromParent();
    else if (GetFrame() && child->GetRmObject())
        D3drmFrameDeleteVisual(GetFrame(), child->GetRmObject());
}

void SwitchFrameObject::SelectChoice(int32_t index)
{
    if (index == m_selected)
        return;
    // Copies: showing a frame has its node commit its state, which may add children.
    for (SceneRenderObject* child : GetSlot(m_selected))
        Hide(child);
    // Set before showing, so that children added meanwhile are compared with the new choice. An
    // index without children is kept too: after selecting 7, a child later added to slot 7 stays
    // visible.
    m_selected = index;
    if (index >= 0 && index < m_count) {
        for (SceneRenderObject* child : GetSlot(index))
            Show(child);
    }
    BoundsChanged();
}

void SwitchFrameObject::ReplaceRmObject(SceneRenderObject* child, RmObject* object)
{
    if (!child)
        return;
    // SlotOf gives -1 for an unknown child, which would equal a selection of -1; the second test
    // keeps that from counting as shown.
    const bool shown = SlotOf(child) == m_selected && m_selected >= 0;
    // Hiding needs the old renderer object, so it comes before the release, and showing waits for
    // the new one.
    if (shown)
        Hide(child);
    child->ReleaseRmObject();
    child->AttachRmObject(object);
    if (shown)
        Show(child);
}

void SwitchFrameObject::ApplyOptions(int32_t quality)
{
    // Works on a copy, so a child that changes m_entries meanwhile does not upset the loop.
    for (const Entry& entry : std::vector<Entry>(m_entries))
        entry.child->ApplyOptions(quality);
}

bool SwitchFrameObject::Collide(const RmVector& position, const RmVector& previous, float radius)
{
    if (!MayCollide(position, previous, radius))
        return false;
    for (SceneRenderObject* child : GetSlot(m_selected)) {
        if (child->Collide(position, previous, radius))
            return true;
    }
    return false;
}

bool SwitchFrameObject::EstimateNearDistance(
    const RmVector& origin, const RmVector& target, double& distance, double floor, double cutoff)
{
    if (!MayBeNear(origin, target, distance, floor, cutoff))
        return false;
    bool used = false;
    for (SceneRenderObject* child : GetSlot(m_selected))
        used |= child->EstimateNearDistance(origin, target, distance, floor, cutoff);
    return used;
}

void SwitchFrameObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (!GetFrame())
        return;
    if (m_boundsState != kBoundsValid) {
        // If no selected child has a box, m_hasBox stays false and m_box keeps its old values, so
        // callers must ask HasBox before using out, as this loop does.
        m_hasBox = false;
        RmBox childBox;
        for (SceneRenderObject* child : GetSlot(m_selected)) {
            child->GetBoundingBox(this, childBox);
            if (child->HasBox())
                UnionBox(childBox);
        }
        m_boundsState = kBoundsValid;
    }
    out = m_box;
}

} // namespace orbisk
