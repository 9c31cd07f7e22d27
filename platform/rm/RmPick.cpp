/*
 * Finds the meshes under one pixel of a viewport. The pixel becomes a world segment from the front
 * plane to the back plane, the frame tree is walked depth first with an explicit stack, and each
 * mesh builder met is tested in its frame's own coordinates for its nearest front face. A visual
 * in a frame thus gives at most one hit, which is carried back to world and screen coordinates.
 * Bounds must be refreshed before boxes are asked, and the hits are sorted by screen depth at the
 * end.
 */
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmFrameTree.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmViewport.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// t is a fraction of the segment, 0 at its start and 1 at its end. Affine transforms keep such
// fractions, so a t found in local coordinates can be compared along the world segment too. The
// normal is in the builder's coordinates and not normalised.
struct RayHit {
    float t;
    uint32_t face;
    RmVector normal;
    float u, v;
};

// Nearest front face of a mesh builder along the local segment origin + t * direction,
// t in [0, 1].
bool IntersectBuilder(
    const RmMeshBuilder& builder, RmVector origin, RmVector direction, RayHit& best)
{
    RmBox box;
    if (!builder.GetBox(box))
        return false;
    // t0 and t1 bound the part of the segment inside the slabs looked at so far. From 0 along a
    // direction of 10, a slab from 2 to 4 leaves 0.2 to 0.4; once t0 passes t1 the box is missed.
    float t0 = 0, t1 = 1;
    const float o[3] = { origin.x, origin.y, origin.z };
    const float d[3] = { direction.x, direction.y, direction.z };
    const float lo[3] = { box.min.x, box.min.y, box.min.z };
    const float hi[3] = { box.max.x, box.max.y, box.max.z };
    for (int axis = 0; axis < 3; ++axis) {
        // A segment parallel to the slab lies within it for its whole length or not at all;
        // dividing by so small a number would give infinities or NaN.
        if (std::fabs(d[axis]) < 1e-30f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float a = (lo[axis] - o[axis]) / d[axis], b = (hi[axis] - o[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        // The slack lets through a segment that only grazes the box, where rounding may put t0 a
        // hair above t1. The triangles then decide.
        if (t0 > t1 * (1 + 1e-6f) + 1e-12f)
            return false;
    }

    const auto& faces = builder.GetFaceRecords();
    const auto& corners = builder.GetCorners();
    const auto& positions = builder.GetPositions();
    const auto& uvs = builder.GetTextureCoordinateList();
    bool found = false;
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const RmMeshBuilder::Face& face = faces[f];
        if (face.cornerCount < 3)
            continue;
        // A face is cut into a fan around its first corner: five corners give the triangles 0-1-2,
        // 0-2-3 and 0-3-4.
        const RmVector& a = positions[corners[face.firstCorner].vertex];
        for (uint32_t c = 1; c + 1 < face.cornerCount; ++c) {
            const RmVector& b = positions[corners[face.firstCorner + c].vertex];
            const RmVector& cc = positions[corners[face.firstCorner + c + 1].vertex];
            RmVector e1 = b - a, e2 = cc - a;
            RmVector n = RmCross(e1, e2);
            // Only faces whose front is turned to the viewer are drawn, so only they are hit.
            if (RmDot(n, direction) >= 0)
                continue;
            // Moeller-Trumbore: solves origin + t * direction = a + bu * e1 + bv * e2 by Cramer's
            // rule. A point is inside when bu, bv and 1 - bu - bv are all at least 0.
            RmVector p = RmCross(direction, e2);
            float det = RmDot(e1, p);
            // det is minus the dot product of n and direction, so it is positive here up to
            // rounding; slivers and faces seen edge-on are left out before the division.
            if (std::fabs(det) < 1e-30f)
                continue;
            float inverse = 1.0f / det;
            RmVector s = origin - a;
            float bu = RmDot(s, p) * inverse;
            if (bu < 0 || bu > 1)
                continue;
            RmVector q = RmCross(s, e1);
            float bv = RmDot(direction, q) * inverse;
            if (bv < 0 || bu + bv > 1)
                continue;
            float t = RmDot(e2, q) * inverse;
            // At equal t the face met first keeps the hit.
            if (t < 0 || t > 1 || (found && t >= best.t))
                continue;
            found = true;
            best.t = t;
            best.face = f;
            // The three weights add up to 1: bu 0.25 and bv 0.25 leave 0.5 for the fan's first
            // corner. Normals are taken by face corner, texture coordinates by vertex, two floats
            // each.
            float bw = 1 - bu - bv;
            uint32_t ia = corners[face.firstCorner].vertex;
            uint32_t ib = corners[face.firstCorner + c].vertex;
            uint32_t ic = corners[face.firstCorner + c + 1].vertex;
            RmVector na = builder.GetCornerNormal(f, 0);
            RmVector nb = builder.GetCornerNormal(f, c);
            RmVector nc = builder.GetCornerNormal(f, c + 1);
            best.normal = na * bw + nb * bu + nc * bv;
            best.u = uvs[ia * 2] * bw + uvs[ib * 2] * bu + uvs[ic * 2] * bv;
            best.v = uvs[ia * 2 + 1] * bw + uvs[ib * 2 + 1] * bu + uvs[ic * 2 + 1] * bv;
        }
    }
    return found;
}

// Whether the segment origin + t * direction, t in [0, 1], meets the box.
bool SegmentMeetsBox(const RmBox& box, RmVector origin, RmVector direction)
{
    const float o[3] = { origin.x, origin.y, origin.z };
    const float d[3] = { direction.x, direction.y, direction.z };
    const float lo[3] = { box.min.x, box.min.y, box.min.z };
    const float hi[3] = { box.max.x, box.max.y, box.max.z };
    float t0 = 0, t1 = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // Written as a negation so that a NaN bound is refused along with an inverted box, which
        // holds no point.
        if (!(lo[axis] <= hi[axis]))
            return false;
        if (std::fabs(d[axis]) < 1e-30f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float a = (lo[axis] - o[axis]) / d[axis], b = (hi[axis] - o[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

// The same for a box in the coordinates of a frame whose transform is given, the segment
// running from one world point to the other.
bool SegmentMeetsBox(const RmMatrix& transform, const RmBox& box, RmVector from, RmVector to)
{
    RmMatrix local;
    // A transform that cannot be inverted gives no local segment to test, so the answer is yes:
    // the subtree is entered rather than lost.
    if (!RmInvert(transform, local))
        return true;
    RmVector origin = RmTransformPoint(from, local);
    return SegmentMeetsBox(box, origin, RmTransformPoint(to, local) - origin);
}

} // namespace

// pending is the stack of frames still to visit, each with the index of its parent's visit; those
// indices and the parent links in visits stay good when the vectors grow.
struct RmPickScratch {
    std::vector<RmFrameVisit> visits;
    std::vector<std::pair<RmFrame*, uint32_t>> pending;
};

// Defined where the scratch is a complete type, which delete needs; a viewport can own one knowing
// only its name.
void RmPickScratchDeleter::operator()(RmPickScratch* scratch) const
{
    delete scratch;
}

// A miss is kRmOk with an empty list; the errors mean that there is no view or that its matrix
// cannot be inverted. Though const, this writes the viewport's scratch, so two picks on one
// viewport must not overlap.
RmResult RmViewport::Pick(int x, int y, std::vector<RmPickHit>& hits) const
{
    hits.clear();
    RmMatrix view, projection, inverse;
    if (!GetViewProjection(view, projection))
        return kRmErrBadObject;
    RmMatrix viewProjection = RmMultiply(view, projection);
    if (!RmInvert(viewProjection, inverse))
        return kRmErrBadValue;
    // Through the centre of the pixel, from the front plane to the back plane.
    float ndcX = 2 * (x + 0.5f - m_x) / m_width - 1;
    // Pixel rows count downwards and clip space upwards: with m_y 0 and a height of 4, row 0 gives
    // 0.75 and row 3 gives -0.75.
    float ndcY = 1 - 2 * (y + 0.5f - m_y) / m_height;
    auto unproject = [&](float z) {
        RmVector4 p = RmTransform4({ ndcX, ndcY, z, 1 }, inverse);
        return RmVector { p.x / p.w, p.y / p.w, p.z / p.w };
    };
    RmVector nearPoint = unproject(0), farPoint = unproject(1);

    if (!m_pickScratch)
        m_pickScratch.reset(new RmPickScratch);
    std::vector<RmFrameVisit>& visits = m_pickScratch->visits;
    auto& pending = m_pickScratch->pending;
    visits.clear();
    pending.clear();
    RmFrame* root = m_camera->GetScene();
    root->RefreshBounds();
    // The root has no parent: its own box is in world coordinates.
    if (!SegmentMeetsBox(root->GetTransform(), root->GetBounds(), nearPoint, farPoint))
        return kRmOk;
    // Depth first in the order of the children, as the render walks, so that hits at one depth
    // keep their order; a subtree whose box the ray misses is not entered.
    pending.emplace_back(root, kRmNoVisit);
    while (!pending.empty()) {
        auto [frame, parent] = pending.back();
        pending.pop_back();
        auto visitIndex = static_cast<uint32_t>(visits.size());
        const RmMatrix world = parent == kRmNoVisit
            ? frame->GetTransform()
            : RmMultiplyAffine(frame->GetTransform(), visits[parent].world);
        // A frame is noted before its children are, so a parent's index is below its children's
        // and its world matrix is ready for them. This walk reads only the frame, world and parent
        // of a visit.
        visits.push_back({ frame, world, parent, visitIndex + 1, true });
        RmMatrix local;
        if (!RmInvert(world, local)) {
            // Without local coordinates the boxes cannot be asked: every child is looked at.
            const auto& children = frame->GetChildren();
            // Pushed last to first, so that the first child is popped first.
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.emplace_back(child->Get(), visitIndex);
            // The frame's own visuals are passed over as well, since the segment cannot be brought
            // into their coordinates.
            continue;
        }
        RmVector origin = RmTransformPoint(nearPoint, local);
        RmVector direction = RmTransformPoint(farPoint, local) - origin;
        const auto& children = frame->GetChildren();
        const auto& childBounds = frame->GetChildBounds();
        for (size_t i = children.size(); i-- > 0;) {
            // Child boxes are in this frame's coordinates, like the segment. A child without a box
            // in the list is entered untested.
            if (i >= childBounds.size() || SegmentMeetsBox(childBounds[i], origin, direction))
                pending.emplace_back(children[i].Get(), visitIndex);
        }
        for (const RefPtr<RmObject>& visual : frame->GetVisuals()) {
            if (visual->GetKind() != RmKind::MeshBuilder)
                continue;
            auto* builder = static_cast<RmMeshBuilder*>(visual.Get());
            RayHit hit {};
            if (!IntersectBuilder(*builder, origin, direction, hit))
                continue;
            RmPickHit result;
            result.visual = visual;
            // The parent links lead from the frame up to the root, hence the reversal: the path is
            // handed out root first.
            for (uint32_t v = visitIndex; v != kRmNoVisit; v = visits[v].parent)
                result.framePath.emplace_back(visits[v].frame);
            std::reverse(result.framePath.begin(), result.framePath.end());
            result.faceIndex = hit.face;
            result.position = RmTransformPoint(origin + direction * hit.t, world);
            // Normals take the inverse transpose: row-vector normal times the transposed inverse.
            RmVector n = hit.normal;
            // In a frame stretched by 2 along x, local.m[0][0] is 0.5: the normal (1, 1, 0)
            // becomes (0.5, 1, 0) and stays square to the stretched surface.
            result.normal = { n.x * local.m[0][0] + n.y * local.m[0][1] + n.z * local.m[0][2],
                n.x * local.m[1][0] + n.y * local.m[1][1] + n.z * local.m[1][2],
                n.x * local.m[2][0] + n.y * local.m[2][1] + n.z * local.m[2][2] };
            RmNormalize(result.normal);
            result.u = hit.u;
            result.v = hit.v;
            RmVector4 screen;
            Transform(screen, result.position);
            // A point at or behind the eye has no screen position, and the division by w would
            // mirror it or fail.
            if (screen.w <= 0)
                continue;
            result.screenPosition
                = { screen.x / screen.w, screen.y / screen.w, screen.z / screen.w };
            // The tolerance keeps hits that lie on the front or back plane and were rounded just
            // past it.
            if (result.screenPosition.z < -1e-4f || result.screenPosition.z > 1 + 1e-4f)
                continue;
            hits.push_back(std::move(result));
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const RmPickHit& a, const RmPickHit& b) {
        return a.screenPosition.z < b.screenPosition.z;
    });
    return kRmOk;
}

} // namespace orbisk
