/*
 * Keeps the cached boxes of the frame hierarchy and passes word of a change up it. A change turns
 * a valid box stale and climbs from parent to parent until it meets a box that is not valid;
 * invalidation marks the object itself first and then climbs the same way. The box helpers merge
 * boxes and carry a local box into world coordinates.
 */
#include "render/SceneRenderObject.h"

#include "render/D3drm.h"
#include "render/FrameObject.h"

#include <algorithm>

namespace orbisk {

SceneRenderObject::SceneRenderObject(Node* node, RenderObject* parent)
    : RenderObject(node, parent)
{
}

SceneRenderObject::~SceneRenderObject()
{
    // The parent must never walk a child that is gone.
    if (auto* frame = As<FrameObject>(GetParent()))
        frame->RemoveChild(this);
}

void SceneRenderObject::BoundsChanged()
{
    FlagBoundsStale();
}

void SceneRenderObject::FlagBoundsStale()
{
    // Stopping here relies on no ancestor being valid above a box that is not. It also keeps an
    // invalid box from being weakened to stale.
    if (m_boundsState != kBoundsValid)
        return;
    m_boundsState = kBoundsStale;
    FlagParentStale();
}

void SceneRenderObject::InvalidateBounds()
{
    InvalidateSubtree();
    FlagParentStale();
}

void SceneRenderObject::InvalidateSubtree()
{
    m_boundsState = kBoundsInvalid;
}

void SceneRenderObject::FlagParentStale()
{
    if (auto* parent = As<SceneRenderObject>(GetParent()))
        parent->FlagBoundsStale();
}

void SceneRenderObject::UnionBox(const RmBox& box)
{
    if (!m_hasBox) {
        m_box = box;
        m_hasBox = true;
        return;
    }
    m_box.min = { std::min(m_box.min.x, box.min.x), std::min(m_box.min.y, box.min.y),
        std::min(m_box.min.z, box.min.z) };
    m_box.max = { std::max(m_box.max.x, box.max.x), std::max(m_box.max.y, box.max.y),
        std::max(m_box.max.z, box.max.z) };
}

void SceneRenderObject::ExpandBoxByPoint(RmBox& box, const RmVector& point)
{
    if (point.x > box.max.x)
        box.max.x = point.x;
    if (!(point.x > box.min.x))
        box.min.x = point.x;
    if (point.y > box.max.y)
        box.max.y = point.y;
    if (!(point.y > box.min.y))
        box.min.y = point.y;
    if (point.z > box.max.z)
        box.max.z = point.z;
    if (!(point.z > box.min.z))
        box.min.z = point.z;
}

RmBox SceneRenderObject::WorldBoundsOfVisual(RmFrame* frame, const RmBox& local)
{
    // Starts inside out, so the first corner sets both limits.
    RmBox out { { 1e38f, 1e38f, 1e38f }, { -1e38f, -1e38f, -1e38f } };
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: 5 (binary 101) takes max x, min y, max z. A rotated frame
        // can make any of the eight the extreme one.
        RmVector corner { i & 4 ? local.max.x : local.min.x, i & 2 ? local.max.y : local.min.y,
            i & 1 ? local.max.z : local.min.z };
        RmVector world = corner;
        if (frame)
            D3drmFrameTransform(frame, &world, &corner);
        ExpandBoxByPoint(out, world);
    }
    return out;
}

} // namespace orbisk
