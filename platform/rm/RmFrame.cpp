/*
 * Keeps a tree of frames, each with its own transform and with lists of visuals and lights held by
 * reference. World matrices are multiplied up to the root at each request and not cached. Boxes
 * are cached: a change marks the frame's box and those of its ancestors stale, and RefreshBounds
 * later redoes the stale ones from the leaves up. This rests on one rule: above a stale frame
 * there are only stale frames. A parent's list holds references to its children, while a child
 * points back with a plain pointer and its slot in that list, which must stay in step.
 */
#include "platform/rm/RmFrame.h"

#include "platform/rm/RmLight.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmSceneChanges.h"
#include "platform/rm/RmTexture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace orbisk {

namespace {

template <typename T> bool Contains(const std::vector<RefPtr<T>>& list, const T* item)
{
    return std::any_of(
        list.begin(), list.end(), [item](const RefPtr<T>& ref) { return ref == item; });
}

// Takes out the first match and keeps the order of the rest. AddVisual and AddLight refuse
// duplicates, so one removal is enough.
template <typename T> bool Remove(std::vector<RefPtr<T>>& list, const T* item)
{
    auto found = std::find_if(
        list.begin(), list.end(), [item](const RefPtr<T>& ref) { return ref == item; });
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// A null frame stands for the world itself. This covers both a null reference passed by a caller
// and the missing parent of a root.
RmMatrix WorldOf(const RmFrame* frame)
{
    return frame ? frame->GetWorldMatrix() : RmIdentity();
}

bool Finite(RmVector v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

constexpr float kHuge = std::numeric_limits<float>::infinity();
// Turned inside out, so that enclosing it changes nothing and enclosing a first real box in it
// gives exactly that box.
constexpr RmBox kEmptyBox { { kHuge, kHuge, kHuge }, { -kHuge, -kHuge, -kHuge } };

bool IsEmpty(const RmBox& box)
{
    return box.min.x > box.max.x;
}

void Enclose(RmBox& box, const RmBox& more)
{
    box.min = { std::min(box.min.x, more.min.x), std::min(box.min.y, more.min.y),
        std::min(box.min.z, more.min.z) };
    box.max = { std::max(box.max.x, more.max.x), std::max(box.max.y, more.max.y),
        std::max(box.max.z, more.max.z) };
}

// The box around a box's corners taken through a transform, a little larger, so that the ray
// of a pick taken into other coordinates never misses by rounding what it hits.
RmBox TransformedBox(const RmBox& box, const RmMatrix& transform)
{
    // The infinite corners of an empty box must not reach the arithmetic below: they would come
    // out as the unlimited box, and a frame with nothing in it would seem to fill all space.
    if (IsEmpty(box))
        return kEmptyBox;
    RmBox out = kEmptyBox;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the number picks one axis: corner 5 (binary 101) is max x, min y, max z.
        RmVector p { corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
            corner & 4 ? box.max.z : box.min.z };
        RmVector q = RmTransformPoint(p, transform);
        Enclose(out, { q, q });
    }
    // With a bound that is not finite the box becomes unlimited, so that its contents are not
    // missed.
    if (!Finite(out.min) || !Finite(out.max))
        return { { -kHuge, -kHuge, -kHuge }, { kHuge, kHuge, kHuge } };
    // The size takes in the distance from the origin as well as the extent, since float rounding
    // grows with the coordinates. A box from 1000 to 1001 along x, and smaller elsewhere, has size
    // 1001 and is padded by about 0.1 on each side.
    float size = std::max({ out.max.x - out.min.x, out.max.y - out.min.y, out.max.z - out.min.z,
        std::fabs(out.min.x), std::fabs(out.min.y), std::fabs(out.min.z), std::fabs(out.max.x),
        std::fabs(out.max.y), std::fabs(out.max.z) });
    float pad = 1e-4f * size + 1e-6f;
    out.min = out.min - RmVector { pad, pad, pad };
    out.max = out.max + RmVector { pad, pad, pad };
    return out;
}

} // namespace

RmFrame::RmFrame()
    : RmObject(RmKind::Frame)
{
}

// The int only tells this apart from a copy constructor. The world matrix becomes the copy's own
// transform, so that it stands in the same place without the original's parents. Visuals and
// lights are shared, not duplicated, and children are not taken over.
RmFrame::RmFrame(const RmFrame& other, int)
    : RmObject(RmKind::Frame, other)
    , m_transform(other.GetWorldMatrix())
    , m_visuals(other.m_visuals)
    , m_lights(other.m_lights)
    , m_userVisualCount(other.m_userVisualCount)
    , m_zbufferMode(other.m_zbufferMode)
    , m_background(other.m_background)
    , m_backgroundImage(other.m_backgroundImage)
    , m_fog(other.m_fog)
{
    for (const RefPtr<RmObject>& visual : m_visuals)
        HoldVisual(visual.Get(), true);
}

// Children may live on through other references, so their plain parent pointers are cleared here.
// Holes left by Unparent are null and skipped. Mesh builders may outlive the frame too and must
// forget it as a holder.
RmFrame::~RmFrame()
{
    RmNoteSceneChange();
    for (const RefPtr<RmFrame>& child : m_children) {
        if (child)
            child->m_parent = nullptr;
    }
    for (const RefPtr<RmObject>& visual : m_visuals)
        HoldVisual(visual.Get(), false);
}

// Calls must pair up: true when a visual enters the list, false when it leaves or the frame dies.
// The check of the kind is what makes the cast valid.
void RmFrame::HoldVisual(RmObject* visual, bool hold)
{
    if (visual->GetKind() != RmKind::MeshBuilder)
        return;
    auto* builder = static_cast<RmMeshBuilder*>(visual);
    if (hold)
        builder->AddHolder(this);
    else
        builder->RemoveHolder(this);
}

// Stops at the first stale frame, because everything above it is stale already. Many changes
// between two refreshes therefore walk the path to the root only once.
void RmFrame::InvalidateBounds()
{
    for (RmFrame* frame = this; frame && frame->m_boundsValid; frame = frame->m_parent)
        frame->m_boundsValid = false;
}

// Holes count as children here: a frame whose last child was just removed still notes a full scene
// change until a refresh closes the hole.
void RmFrame::TransformChanged()
{
    // The subtree's own box stays; the parent's box of it does not. A stale child is how the
    // parent's refresh finds which of its boxes to redo.
    if (m_visuals.empty() && m_children.empty())
        RmNoteLeafMove();
    else
        RmNoteSceneChange();
    m_boundsValid = false;
    if (m_parent)
        m_parent->InvalidateBounds();
}

// Moves the children together in their order: A, hole, C becomes A, C. The boxes need no such
// move, as Unparent cleared them when it made the hole.
void RmFrame::CloseChildHoles() const
{
    size_t kept = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (!m_children[i])
            continue;
        if (kept != i)
            m_children[kept] = std::move(m_children[i]);
        // Unparent finds a frame by this slot, so it has to follow each move.
        m_children[kept]->m_childSlot = static_cast<uint32_t>(kept);
        ++kept;
    }
    m_children.resize(kept);
    m_childHoles = 0;
}

void RmFrame::RefreshBounds()
{
    if (m_boundsValid)
        return;
    // Depth first without recursion: each entry is a stale frame and the next child to look at.
    std::vector<std::pair<RmFrame*, size_t>> stack;
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& [frame, next] = stack.back();
        if (frame->m_childHoles)
            frame->CloseChildHoles();
        if (frame->m_childBounds.size() != frame->m_children.size()) {
            // The boxes no longer line up with the children: every one is redone.
            frame->m_childBounds.assign(frame->m_children.size(), kEmptyBox);
            // Only direct children are made stale, which is enough for each to be visited and
            // write its box again. Valid boxes further down are reused.
            for (const RefPtr<RmFrame>& child : frame->m_children)
                child->m_boundsValid = false;
        }
        while (next < frame->m_children.size() && frame->m_children[next]->m_boundsValid)
            ++next;
        if (next < frame->m_children.size()) {
            // Growing the stack may move its entries, so the references frame and next must not be
            // used after this; the loop takes them afresh.
            stack.emplace_back(frame->m_children[next].Get(), 0);
            continue;
        }
        RmBox bounds = kEmptyBox;
        // Only mesh builders that can give a box count; other visuals add nothing to the bounds.
        for (const RefPtr<RmObject>& visual : frame->m_visuals) {
            RmBox box;
            if (visual->GetKind() == RmKind::MeshBuilder
                && static_cast<const RmMeshBuilder*>(visual.Get())->GetBox(box))
                Enclose(bounds, box);
        }
        for (const RmBox& box : frame->m_childBounds)
            Enclose(bounds, box);
        frame->m_bounds = bounds;
        frame->m_boundsValid = true;
        // The pop destroys the entry that frame refers to, so the pointer is copied first.
        RmFrame* done = frame;
        stack.pop_back();
        if (!stack.empty()) {
            auto& [parent, index] = stack.back();
            // A frame's box is in its own space, before its transform; the parent keeps it in the
            // parent's space. That is why a moved frame needs only this step redone and not its
            // whole subtree.
            parent->m_childBounds[index] = TransformedBox(done->m_bounds, done->m_transform);
            ++index;
        }
    }
}

RmObject* RmFrame::Clone() const
{
    auto* copy = new RmFrame(*this, 0);
    // This reference belongs to the caller, who has to release it.
    copy->AddRef();
    return copy;
}

// Strict: a frame is not its own ancestor, which is why AddChild compares the two separately. Null
// gives false.
bool RmFrame::IsAncestorOf(const RmFrame* frame) const
{
    for (const RmFrame* f = frame ? frame->m_parent : nullptr; f; f = f->m_parent) {
        if (f == this)
            return true;
    }
    return false;
}

RmResult RmFrame::AddChild(RmFrame* child)
{
    if (!child)
        return kRmErrBadObject;
    // A cycle would make every walk up the parents endless.
    if (child == this || child->IsAncestorOf(this))
        return kRmErrBadValue;
    if (child->m_parent == this)
        return kRmOk;
    // The old parent's list may hold the last reference, which Unparent drops.
    RefPtr<RmFrame> keep(child);
    child->Unparent();
    child->m_childSlot = static_cast<uint32_t>(m_children.size());
    m_children.push_back(keep);
    // A box is added only while boxes and children line up. Otherwise the sizes stay different,
    // and that tells RefreshBounds to redo them all. The empty box is a placeholder, since the
    // child is marked stale below.
    if (m_childBounds.size() + 1 == m_children.size())
        m_childBounds.push_back(kEmptyBox);
    child->m_parent = this;
    // Noted here as well, because TransformChanged reports only a leaf move for a child without
    // visuals or children.
    RmNoteSceneChange();
    child->TransformChanged();
    return kRmOk;
}

// Leaves a hole instead of closing the gap, so the siblings' slots stay right and a removal costs
// no search. The frame's own transform is untouched, so it loses whatever placement its parents
// gave it.
void RmFrame::Unparent()
{
    if (!m_parent)
        return;
    RmFrame* parent = std::exchange(m_parent, nullptr);
    RmNoteSceneChange();
    // The parent's list may hold the last reference: keep this frame alive until we return.
    RefPtr<RmFrame> keep(this);
    assert(parent->m_children[m_childSlot] == this && "child slot out of step");
    parent->m_children[m_childSlot] = nullptr;
    ++parent->m_childHoles;
    // Redone in full at the next refresh: a scene taken down child by child would otherwise
    // move every box at each removal.
    parent->m_childBounds.clear();
    parent->InvalidateBounds();
}

RmResult RmFrame::DeleteChild(RmFrame* child)
{
    if (!child)
        return kRmErrBadObject;
    if (child->m_parent != this)
        return kRmErrNotFound;
    child->Unparent();
    return kRmOk;
}

RmFrame* RmFrame::GetScene()
{
    RmFrame* frame = this;
    while (frame->m_parent)
        frame = frame->m_parent;
    return frame;
}

RmResult RmFrame::AddVisual(RmObject* visual)
{
    if (!visual)
        return kRmErrBadObject;
    if (!visual->IsVisual())
        return kRmErrBadType;
    // Adding a visual twice succeeds without effect, which keeps the count and the holders in step
    // with the list.
    if (!Contains(m_visuals, static_cast<const RmObject*>(visual))) {
        m_visuals.emplace_back(visual);
        m_userVisualCount += visual->GetKind() == RmKind::UserVisual;
        HoldVisual(visual, true);
        InvalidateBounds();
        RmNoteSceneChange();
    }
    return kRmOk;
}

RmResult RmFrame::DeleteVisual(RmObject* visual)
{
    if (!visual)
        return kRmErrBadObject;
    // The list may hold the last reference.
    RefPtr<RmObject> keep(visual);
    if (!Remove(m_visuals, static_cast<const RmObject*>(visual)))
        return kRmErrNotFound;
    // The kind is read after the visual has left the list, which is why keep must still hold it.
    m_userVisualCount -= visual->GetKind() == RmKind::UserVisual;
    HoldVisual(visual, false);
    InvalidateBounds();
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmFrame::AddLight(RmLight* light)
{
    if (!light)
        return kRmErrBadObject;
    if (!Contains(m_lights, static_cast<const RmLight*>(light))) {
        m_lights.emplace_back(light);
        RmNoteSceneChange();
    }
    return kRmOk;
}

RmResult RmFrame::DeleteLight(RmLight* light)
{
    if (!light)
        return kRmErrBadObject;
    if (!Remove(m_lights, static_cast<const RmLight*>(light)))
        return kRmErrNotFound;
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmFrame::AddTransform(RmCombine combine, const RmMatrix& matrix)
{
    if (combine != RmCombine::Replace && combine != RmCombine::Before
        && combine != RmCombine::After)
        return kRmErrBadValue;
    // Refused before anything is stored, as a NaN or infinity would spread through every later
    // product.
    if (!RmIsFinite(matrix))
        return kRmErrBadValue;
    m_transform = RmCombineMatrix(m_transform, matrix, combine);
    TransformChanged();
    return kRmOk;
}

RmResult RmFrame::AddTranslation(RmCombine combine, float x, float y, float z)
{
    return AddTransform(combine, RmTranslation(x, y, z));
}

RmResult RmFrame::AddScale(RmCombine combine, float x, float y, float z)
{
    return AddTransform(combine, RmScaling(x, y, z));
}

RmResult RmFrame::AddRotation(RmCombine combine, float x, float y, float z, float angle)
{
    RmVector axis { x, y, z };
    if (!Finite(axis) || !std::isfinite(angle))
        return kRmErrBadValue;
    return AddTransform(combine, RmRotation(axis, angle));
}

// A point goes through the frame's own transform first and then through each parent's: a child
// moved by 1 along x under a root scaled by 2 stands at x = 2. The cost grows with the depth of
// the frame.
RmMatrix RmFrame::GetWorldMatrix() const
{
    RmMatrix world = m_transform;
    for (const RmFrame* f = m_parent; f; f = f->m_parent)
        world = RmMultiply(world, f->m_transform);
    return world;
}

RmVector RmFrame::Transform(RmVector local) const
{
    return RmTransformPoint(local, GetWorldMatrix());
}

RmVector RmFrame::InverseTransform(RmVector world) const
{
    RmMatrix inverse;
    RmInvert(GetWorldMatrix(), inverse);
    return RmTransformPoint(world, inverse);
}

// World is local times the parent's world, so local is world times the inverse of the parent's
// world.
void RmFrame::SetLocalFromWorld(const RmMatrix& world)
{
    RmMatrix parentInverse;
    RmInvert(WorldOf(m_parent), parentInverse);
    m_transform = RmMultiply(world, parentInverse);
    TransformChanged();
}

// Takes the point from the reference to the world and then into the parent's space. With the
// reference at x = 10 and the parent at x = 4, neither turned nor scaled, position 1 is 11 in the
// world and 7 locally. Only the translation row is replaced, so turn and scale stay.
RmResult RmFrame::SetPosition(const RmFrame* reference, float x, float y, float z)
{
    RmVector position { x, y, z };
    if (!Finite(position))
        return kRmErrBadValue;
    RmVector target = RmTransformPoint(position, WorldOf(reference));
    RmMatrix parentInverse;
    RmInvert(WorldOf(m_parent), parentInverse);
    RmVector local = RmTransformPoint(target, parentInverse);
    m_transform.m[3][0] = local.x;
    m_transform.m[3][1] = local.y;
    m_transform.m[3][2] = local.z;
    TransformChanged();
    return kRmOk;
}

RmResult RmFrame::GetPosition(const RmFrame* reference, RmVector& position) const
{
    RmMatrix world = GetWorldMatrix();
    RmVector origin { world.m[3][0], world.m[3][1], world.m[3][2] };
    RmMatrix referenceInverse;
    RmInvert(WorldOf(reference), referenceInverse);
    position = RmTransformPoint(origin, referenceInverse);
    return kRmOk;
}

RmResult RmFrame::SetOrientation(const RmFrame* reference, RmVector direction, RmVector up)
{
    if (!Finite(direction) || !Finite(up))
        return kRmErrBadValue;
    RmVector z = direction;
    if (!RmNormalize(z))
        return kRmErrBadValue;
    // Up need not be at right angles to the direction: x is square to both, and y is then rebuilt
    // from z and x. Direction (0, 0, 1) with up (0, 1, 1) gives x = (1, 0, 0) and y = (0, 1, 0).
    RmVector x = RmCross(up, z);
    // An up along the direction leaves no cross product to normalise, and an up shorter than 1e-6
    // names no side.
    if (!RmNormalize(x) || RmLength(up) < 1e-6f)
        return kRmErrBadValue;
    RmVector y = RmCross(z, x);

    // The axes in the reference frame, taken to world and then into the parent frame.
    RmMatrix axes;
    axes.m[0][0] = x.x, axes.m[0][1] = x.y, axes.m[0][2] = x.z;
    axes.m[1][0] = y.x, axes.m[1][1] = y.y, axes.m[1][2] = y.z;
    axes.m[2][0] = z.x, axes.m[2][1] = z.y, axes.m[2][2] = z.z;
    RmMatrix referenceWorld = WorldOf(reference);
    RmMatrix parentWorld = WorldOf(m_parent);
    for (int i = 0; i < 3; ++i) {
        // Axes are directions, so the places of the reference and the parent must not enter the
        // product.
        referenceWorld.m[3][i] = 0;
        parentWorld.m[3][i] = 0;
    }
    RmMatrix parentInverse;
    RmInvert(parentWorld, parentInverse);
    RmMatrix local = RmMultiply(RmMultiply(axes, referenceWorld), parentInverse);
    // Replaces the whole turning part, so a scale the frame had of its own is not kept. The
    // translation in row 3 stays.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m_transform.m[row][col] = local.m[row][col];
        m_transform.m[row][3] = 0;
    }
    m_transform.m[3][3] = 1;
    TransformChanged();
    return kRmOk;
}

// Reads back the rows SetOrientation fills: row 2 is the direction and row 1 the up. Normalising
// takes out the scale of the frames involved.
RmResult RmFrame::GetOrientation(const RmFrame* reference, RmVector& direction, RmVector& up) const
{
    RmMatrix world = GetWorldMatrix();
    RmMatrix referenceWorld = WorldOf(reference);
    for (int i = 0; i < 3; ++i)
        referenceWorld.m[3][i] = 0;
    RmMatrix referenceInverse;
    RmInvert(referenceWorld, referenceInverse);
    direction
        = RmTransformDirection({ world.m[2][0], world.m[2][1], world.m[2][2] }, referenceInverse);
    up = RmTransformDirection({ world.m[1][0], world.m[1][1], world.m[1][2] }, referenceInverse);
    RmNormalize(direction);
    RmNormalize(up);
    return kRmOk;
}

RmResult RmFrame::SetSceneBackgroundRGB(float red, float green, float blue)
{
    m_background = RmCreateColorRGB(red, green, blue);
    return kRmOk;
}

RmResult RmFrame::SetSceneBackground(RmColor color)
{
    m_background = color;
    return kRmOk;
}

RmResult RmFrame::SetSceneBackgroundImage(RmTexture* texture)
{
    m_backgroundImage = texture;
    return kRmOk;
}

RmResult RmFrame::SetSceneFogEnable(bool enabled)
{
    m_fog.enabled = enabled;
    return kRmOk;
}

RmResult RmFrame::SetSceneFogMode(RmFogMode mode)
{
    if (mode != RmFogMode::Linear && mode != RmFogMode::Exponential)
        return kRmErrBadValue;
    m_fog.mode = mode;
    return kRmOk;
}

RmResult RmFrame::SetSceneFogParams(float start, float end, float density)
{
    // All three are checked before any is stored, so a refused call leaves the fog as it was.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(density))
        return kRmErrBadValue;
    m_fog.start = start;
    m_fog.end = end;
    m_fog.density = density;
    return kRmOk;
}

RmResult RmFrame::SetSceneFogColor(RmColor color)
{
    m_fog.color = color;
    return kRmOk;
}

RmResult RmFrame::SetZbufferMode(RmZBufferMode mode)
{
    if (mode != RmZBufferMode::FromParent && mode != RmZBufferMode::Enable
        && mode != RmZBufferMode::Disable)
        return kRmErrBadValue;
    m_zbufferMode = mode;
    RmNoteSceneChange();
    return kRmOk;
}

} // namespace orbisk
