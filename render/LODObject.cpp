/*
 * Shows one of a node's levels at a time, chosen by the squared distance from a position to the
 * node's centre. While the scene is built, AdvanceBuildSlot moves to the next slot and AddChild
 * fills it; afterwards SelectLevel swaps the shown child. Boxes, collisions and near distances
 * concern the shown child alone, while quality changes go to every level. Each slot holds a
 * reference to its child's wrapped object, so the object outlives its time out of the frame.
 */
#include "render/LODObject.h"

#include "core/MFFloat.h"
#include "core/MFNode.h"
#include "core/SFVec3f.h"
#include "platform/rm/RmFrame.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"
#include "render/RenderSceneContext.h"

#include <algorithm>

namespace orbisk {

namespace {

// Closes the range list: squared distances below it find their level before the list ends.
constexpr float kFarRange = 1e38f;

} // namespace

// The ranges are stored squared, with the far range behind them: 10 and 20 become 100, 400 and
// 1e38. Without given ranges, -1 in the first place marks them as still to be set by
// SetAutomaticRanges; with a single level the far range overwrites that mark, as there is nothing
// to choose.
LODObject::LODObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
    , m_context(RenderSceneContext::Current())
{
    if (m_context)
        m_context->AddLOD(this);
    const auto* levels = NodeField<MFNode>(node, { BuiltinType::LOD, "level" });
    const auto* ranges = NodeField<MFFloat>(node, { BuiltinType::LOD, "range" });
    m_levelCount = levels ? levels->GetCount() : 0;
    if (m_levelCount <= 0)
        return;
    int32_t given = ranges ? ranges->GetCount() : 0;
    int32_t n = given > 0 ? given : m_levelCount - 1;
    if (const auto* centre = NodeField<SFVec3f>(node, { BuiltinType::LOD, "center" })) {
        // The camera position comes in the renderer's coordinates: the centre goes there too.
        m_centre[0] = centre->GetX();
        m_centre[1] = centre->GetY();
        m_centre[2] = -centre->GetZ();
    }
    m_ranges.assign(n + 1, 0);
    if (given > 0) {
        for (int32_t i = 0; i < n; ++i)
            m_ranges[i] = ranges->Get1Value(i) * ranges->Get1Value(i);
    } else {
        m_ranges[0] = -1.0f;
    }
    m_ranges[n] = kFarRange;
    m_slots.resize(m_levelCount);
}

LODObject::~LODObject()
{
    if (m_context)
        m_context->RemoveLOD(this);
    for (Slot& slot : m_slots) {
        // A child that has meanwhile been given another parent keeps it.
        if (slot.child && slot.child->GetParent() == this)
            slot.child->SetParent(nullptr);
        D3drmObjectRelease(slot.held);
    }
    m_slots.clear();
}

SceneRenderObject* LODObject::GetSlot(int32_t level) const
{
    return level >= 0 && level < static_cast<int32_t>(m_slots.size()) ? m_slots[level].child
                                                                      : nullptr;
}

// Acts only on the -1 mark, so given ranges stay and a second call changes nothing. With three
// levels and a scene size of 10 the limits are 20 and 40, stored as 400 and 1600.
void LODObject::SetAutomaticRanges(float sceneSize)
{
    if (m_ranges.empty() || !(m_ranges[0] < 0))
        return;
    auto last = static_cast<int32_t>(m_ranges.size()) - 1;
    m_ranges[0] = 2 * sceneSize;
    for (int32_t i = 1; i < last; ++i)
        m_ranges[i] = m_ranges[i - 1] + m_ranges[0];
    // Squared only after all sums are made, because each limit is built from the plain value
    // before it.
    for (int32_t i = 0; i < last; ++i)
        m_ranges[i] *= m_ranges[i];
}

// Starts at the current level and steps towards the matching one. With 400, 1600 and 1e38, a
// squared distance of 900 gives level 1 from either side. The result can exceed the last level
// when there are more ranges than levels; SelectLevel caps it.
int32_t LODObject::LevelForDistance(float squaredDistance) const
{
    if (m_ranges.empty())
        return 0;
    auto count = static_cast<int32_t>(m_ranges.size());
    int32_t level = std::min(std::max(m_currentLevel, 0), count - 1);
    if (squaredDistance < m_ranges[level]) {
        while (level > 0) {
            if (squaredDistance > m_ranges[level - 1])
                return level;
            --level;
        }
        return 0;
    }
    while (level < count) {
        if (squaredDistance < m_ranges[level])
            return level;
        ++level;
    }
    return count;
}

void LODObject::SelectLevel(const RmVector& position)
{
    float dx = position.x - m_centre[0], dy = position.y - m_centre[1];
    float dz = position.z - m_centre[2];
    int32_t level = std::min(LevelForDistance(dx * dx + dy * dy + dz * dz), m_levelCount - 1);
    if (m_slots.empty() || level == m_currentLevel || level < 0)
        return;
    if (m_currentLevel >= 0 && m_currentLevel < m_levelCount)
        DetachSlot(m_slots[m_currentLevel]);
    AttachSlot(m_slots[level]);
    m_currentLevel = level;
    // Comes after the level is set, because InvalidateSubtree goes down to the current child only:
    // the newly shown child may hold boxes from before the frame moved.
    BoundsChanged();
}

void LODObject::DetachSlot(const Slot& slot)
{
    RemoveFromFrame(GetFrame(), slot.child ? slot.child->GetRmObject() : nullptr);
}

void LODObject::AttachSlot(const Slot& slot)
{
    AddToFrame(GetFrame(), slot.child ? slot.child->GetRmObject() : nullptr);
}

// The new reference is taken before the old one is released, so holding the same object again
// cannot destroy it in between.
void LODObject::Hold(Slot& slot, RmObject* object)
{
    if (object)
        D3drmObjectAddRef(object);
    D3drmObjectRelease(slot.held);
    slot.held = object;
}

// Takes the level just built out of the frame before moving on, so the levels do not pile up
// there. At the last level it does nothing.
void LODObject::AdvanceBuildSlot()
{
    if (m_currentLevel >= m_levelCount - 1)
        return;
    if (m_currentLevel >= 0)
        DetachSlot(m_slots[m_currentLevel]);
    ++m_currentLevel;
}

void LODObject::ApplyOptions(int32_t quality)
{
    for (const Slot& slot : m_slots) {
        if (slot.child)
            slot.child->ApplyOptions(quality);
    }
}

// Fills the current slot instead of the inherited child list, which is why the methods that walk
// that list are overridden here.
void LODObject::AddChild(SceneRenderObject* child)
{
    if (!child || m_currentLevel < 0 || m_currentLevel >= m_levelCount)
        return;
    Slot& slot = m_slots[m_currentLevel];
    slot.child = child;
    Hold(slot, child->GetRmObject());
}

// The slot stays, empty, so the other levels keep their numbers.
void LODObject::RemoveChild(SceneRenderObject* child)
{
    for (Slot& slot : m_slots) {
        if (child && slot.child == child) {
            Hold(slot, nullptr);
            slot.child = nullptr;
            return;
        }
    }
}

// The new object enters the frame only if its child is the shown one; otherwise the slot just
// holds it until SelectLevel picks that level.
void LODObject::ReplaceRmObject(SceneRenderObject* child, RmObject* object)
{
    if (!child)
        return;
    bool shown = GetSlot(m_currentLevel) == child;
    Slot* slot = nullptr;
    for (Slot& candidate : m_slots) {
        if (candidate.child == child)
            slot = &candidate;
    }
    if (shown)
        DetachSlot(*slot);
    child->ReleaseRmObject();
    child->AttachRmObject(object);
    if (slot)
        Hold(*slot, child->GetRmObject());
    if (shown)
        AttachSlot(*slot);
}

void LODObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (!GetFrame())
        return;
    if (m_boundsState != kBoundsValid) {
        m_hasBox = false;
        if (SceneRenderObject* child = GetSlot(m_currentLevel)) {
            RmBox childBox;
            child->GetBoundingBox(this, childBox);
            if (child->HasBox())
                UnionBox(childBox);
        }
        m_boundsState = kBoundsValid;
    }
    out = m_box;
}

bool LODObject::Collide(const RmVector& position, const RmVector& previous, float radius)
{
    SceneRenderObject* child = GetSlot(m_currentLevel);
    return child && MayCollide(position, previous, radius)
        && child->Collide(position, previous, radius);
}

bool LODObject::EstimateNearDistance(
    const RmVector& origin, const RmVector& target, double& distance, double floor, double cutoff)
{
    SceneRenderObject* child = GetSlot(m_currentLevel);
    return child && MayBeNear(origin, target, distance, floor, cutoff)
        && child->EstimateNearDistance(origin, target, distance, floor, cutoff);
}

void LODObject::InvalidateSubtree()
{
    m_boundsState = kBoundsInvalid;
    if (SceneRenderObject* child = GetSlot(m_currentLevel))
        child->InvalidateSubtree();
}

} // namespace orbisk
