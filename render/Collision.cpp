/*
 * Decides whether a sphere moving along a segment touches a mesh, and how near a box comes to the
 * camera. CollideMeshVisual brings the path and radius into the mesh's frame, drops misses with a
 * box grown by the radius, then walks the faces as triangles. Each triangle is tried by its plane,
 * then its inside, then its edges. EstimateVisualNearDistance feeds a visual's box to
 * BoxNearDistance and lowers the caller's distance when the box gives less. Nothing is kept
 * between calls.
 */
#include "render/Collision.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/FrameObject.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

float Axis(const RmVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// RmNormalize succeeds on it: well above its lower limit and finite.
bool SurelyNormalises(const RmVector& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    return squared > 1e-30f && squared < 1e30f;
}

double LengthSquaredInDouble(const RmVector& v)
{
    // The product of two squares near 1e30 would overflow a float; a double holds it.
    const double x = v.x, y = v.y, z = v.z;
    return x * x + y * y + z * z;
}

float LengthSquared(const RmVector& v)
{
    return RmDot(v, v);
}

// w is the point relative to e0 and t its place along the edge. The reach is a cylinder lengthened
// by r at both ends: with r = 1 and an edge of 10, t = -0.5 at 0.8 from the line is a hit.
bool PointNearEdge(const RmVector& e0, const RmVector& e1, const RmVector& w, float r)
{
    RmVector edge = e1 - e0;
    float length = RmLength(edge);
    if (length == 0)
        return false;
    RmVector e = edge * (1.0f / length);
    float t = RmDot(e, w);
    return t > -r && t < length + r && LengthSquared(w - e * t) < r * r;
}

// The closest points of the swept segment (from p along u for m) and of the edge's line.
bool SweptSphereNearEdge(const RmVector& e0, const RmVector& e1, const RmVector& w,
    const RmVector& u, float m, bool near, float r)
{
    RmVector edge = e1 - e0;
    float length = RmLength(edge);
    if (length == 0)
        return false;
    // When p is r or more from the plane it cannot be within r of an edge lying in it, so near
    // spares the point test.
    if (near && PointNearEdge(e0, e1, w, r))
        return true;
    RmVector e = edge * (1.0f / length);
    float c = RmDot(u, e);
    // Squared sine of the angle between path and edge; parallel lines have no single closest pair
    // and would divide by zero.
    float parallel = 1 - c * c;
    if (parallel == 0)
        return false;
    float ew = RmDot(e, w);
    // Makes the line joining the two points perpendicular to both u and e. With the edge along x,
    // the path along y and w = (2, -3, 0): c = 0, s = 3, t = 2.
    float s = (c * ew - RmDot(u, w)) / parallel;
    float t = c * s + ew;
    return t > -r && t < length + r && s > -r && s < m + r
        && LengthSquared(e * t - u * s - w) < r * r;
}

bool TriangleEdgeTests(const RmVector& t0, const RmVector& t1, const RmVector& t2,
    const RmVector& p, const RmVector& q, float r, bool crosses, bool near)
{
    const RmVector* edges[3][2] = { { &t0, &t1 }, { &t0, &t2 }, { &t2, &t1 } };
    // A path that stays on one side of the plane is judged by its end p alone.
    if (!crosses) {
        for (auto& edge : edges) {
            if (PointNearEdge(*edge[0], *edge[1], p - *edge[0], r))
                return true;
        }
        return false;
    }
    RmVector u = q - p;
    float m = RmLength(u);
    if (m == 0)
        return false;
    u = u * (1.0f / m);
    for (auto& edge : edges) {
        if (SweptSphereNearEdge(*edge[0], *edge[1], p - *edge[0], u, m, near, r))
            return true;
    }
    return false;
}

} // namespace

bool BoxContainsPoint(const RmBox& box, const RmVector& x)
{
    return box.min.x < x.x && x.x < box.max.x && box.min.y < x.y && x.y < box.max.y
        && box.min.z < x.z && x.z < box.max.z;
}

bool BoxHitsSegment(const RmBox& box, const RmVector& a, const RmVector& b)
{
    for (int axis = 0; axis < 3; ++axis) {
        float lo = Axis(box.min, axis), hi = Axis(box.max, axis);
        float va = Axis(a, axis), vb = Axis(b, axis);
        if ((va > hi && vb > hi) || (va < lo && vb < lo))
            return false;
    }
    // b + t (a - b) for t in [0, 1], clipped face by face.
    float entry = 0, exit = 1;
    for (int axis = 0; axis < 3; ++axis) {
        float d = Axis(a, axis) - Axis(b, axis);
        // The loop above already rejected a segment outside this slab, so one that does not move
        // along the axis lies within it.
        if (d == 0)
            continue;
        float start = Axis(b, axis);
        for (bool maxFace : { true, false }) {
            float face = maxFace ? Axis(box.max, axis) : Axis(box.min, axis);
            float t = (face - start) / d;
            // For a slab 0..1 with b = 3 and a = -1, d is -4: the max face gives entry 0.5, the
            // min face exit 0.75.
            bool inward = maxFace ? d < 0 : d > 0;
            if (inward)
                entry = std::max(entry, t);
            else
                exit = std::min(exit, t);
            if (entry > exit)
                return false;
        }
    }
    return true;
}

bool PointInTriangle(const RmVector& x, const RmVector& t0, const RmVector& t1, const RmVector& t2)
{
    RmVector a = x - t0;
    // Seen from a corner, a point between its two edges has them on opposite sides, so the cross
    // products oppose and their dot product is not positive. x must lie in the triangle's plane.
    if (RmDot(RmCross(a, t1 - t0), RmCross(a, t2 - t0)) > 0)
        return false;
    RmVector c = x - t1;
    return RmDot(RmCross(c, t0 - t1), RmCross(c, t2 - t1)) <= 0;
}

bool TriangleHitsSphereSweep(const RmVector& n, const RmVector& t0, const RmVector& t1,
    const RmVector& t2, const RmVector& p, const RmVector& q, float r)
{
    // Signed distances of both ends from the plane; opposite signs mean the path crosses it.
    float da = RmDot(n, p - t0), db = RmDot(n, q - t0);
    bool crosses = da * db < 0;
    bool near = std::fabs(da) < r;
    if (!crosses && std::fabs(da) > r)
        return false;
    // p - n * da is p dropped onto the plane, the plane's closest point to the sphere's centre.
    if (near && PointInTriangle(p - n * da, t0, t1, t2))
        return true;
    if (TriangleEdgeTests(t0, t1, t2, p, q, r, crosses, near))
        return true;
    if (crosses) {
        // A step that jumps through the plane: where it crosses.
        float t = RmDot(n, p - q);
        if (t == 0)
            return false;
        // With db = 2 and da = -3, t is -5 and x lies 0.4 of the way from q to p.
        RmVector x = q + (p - q) * (-db / t);
        return PointInTriangle(x, t0, t1, t2);
    }
    return false;
}

bool MeshBuilderHitsSphereSweep(
    const RmMeshBuilder& mesh, const RmVector& p, const RmVector& q, float r)
{
    const auto& faces = mesh.GetFaceRecords();
    const auto& corners = mesh.GetCorners();
    const auto& positions = mesh.GetPositions();
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const RmMeshBuilder::Face& face = faces[f];
        if (face.cornerCount < 3)
            continue;
        RmVector n = mesh.GetFaceNormal(f);
        // A unit normal squares to 1 and a zero one to 0, so 0.5 separates them despite rounding.
        if (RmDot(n, n) < 0.5f)
            continue;
        const RmVector& t0 = positions[corners[face.firstCorner].vertex];
        // Five corners give the triangles 0-1-2, 0-2-3 and 0-3-4.
        for (uint32_t k = 2; k < face.cornerCount; ++k) {
            const RmVector& t1 = positions[corners[face.firstCorner + k - 1].vertex];
            const RmVector& t2 = positions[corners[face.firstCorner + k].vertex];
            if (TriangleHitsSphereSweep(n, t0, t1, t2, p, q, r))
                return true;
        }
    }
    return false;
}

bool BoxNearDistance(const RmBox& box, const RmVector& origin, const RmVector& target,
    double& distance, double floor, double cutoff, bool descend)
{
    RmVector centre = (box.min + box.max) * 0.5f;
    RmVector half = box.max - centre;
    float s = 0.1f * std::min({ half.x, half.y, half.z });
    // A flat box has no smallest side to go by: half sizes 2, 1, 0 give 0.03 * 3 = 0.09 instead.
    if (s < 1e-7f)
        s = 0.03f * (half.x + half.y + half.z);
    if (s < 1e-7f)
        return false;
    RmVector direction = target - origin;
    RmVector toCentre = centre - origin;
    float gap[3];
    for (int axis = 0; axis < 3; ++axis)
        gap[axis] = std::fabs(Axis(toCentre, axis)) - Axis(half, axis);
    // The axis with the widest gap between origin and box; a negative gap there means the origin
    // is inside on all three.
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (gap[k] > gap[axis])
            axis = k;
    }
    // A box that certainly gives more than the distance so far gives nothing: neither a lower
    // distance nor a reason to search below. Two cheap tests tell most such boxes without the
    // square roots: the gap at the smallest cosine counted, and the cosine itself from squares
    // in double, which the float steps below differ from by a few parts in ten million, far
    // inside the margin. Only where both vectors surely normalise, as the full test needs.
    if (gap[axis] >= 0 && distance >= 0.0001 && SurelyNormalises(direction)
        && SurelyNormalises(toCentre)) {
        const double g = gap[axis];
        // c is raised to floor below, so with floor 0.5 and a gap of 10 the result cannot be under
        // 3.5.
        if (0.7 * floor * g > distance)
            return false;
        // Compares squares to avoid the roots, hence the sign test first. A zero gap makes least
        // infinite and rejects nothing.
        const double along = static_cast<double>(Axis(toCentre, axis)) * Axis(direction, axis);
        const double least = distance * (1 + 1e-5) / (0.7 * g);
        if (along > 0
            && along * along > least * least * LengthSquaredInDouble(toCentre)
                    * LengthSquaredInDouble(direction))
            return false;
    }
    bool failed = false;
    // Without a usable direction the angle means nothing; failed leaves value at s and fromGap at
    // 0.
    if (!RmNormalize(direction)) {
        direction = { 2, 2, 2 };
        failed = true;
    }
    if (!RmNormalize(toCentre)) {
        toCentre = { 2, 2, 2 };
        failed = true;
    }
    double c = static_cast<double>(Axis(toCentre, axis)) * Axis(direction, axis);
    double fromGap = 0;
    double value = s;
    // The origin inside the box (no axis separates them) gives the box's own small distance.
    if (!failed && gap[axis] >= 0) {
        if (c <= cutoff)
            return false;
        // A gap of 10 at cosine 0.8 gives 0.7 * 0.8 * 10 = 5.6, unless floor is higher.
        c = std::max(c, floor);
        fromGap = 0.7 * c * gap[axis];
        value = fromGap > 0.0001 ? fromGap : s;
    }
    // A descent leaves distance untouched; a box no farther than it may hold something nearer.
    if (descend)
        return fromGap <= distance;
    if (value < distance && value > 0.0001) {
        distance = value;
        return true;
    }
    return false;
}

bool CollideMeshVisual(SceneRenderObject& visual, const RmMeshBuilder* mesh,
    const RmVector& position, const RmVector& previous, float radius)
{
    auto* parent = As<FrameObject>(visual.GetParent());
    RmFrame* frame = parent ? parent->GetFrame() : nullptr;
    RmBox box;
    if (!frame || !mesh || !mesh->GetBox(box))
        return false;
    RmVector p = frame->InverseTransform(position);
    RmVector q = frame->InverseTransform(previous);
    // The offset's length is the radius times the square root of 3, so a third of its square is
    // the radius squared. In a frame scaled by 2, radius 1 gives 0.75 / 3 = 0.25 and r = 0.5.
    RmVector b = frame->InverseTransform(position + RmVector { radius, radius, radius });
    // The radius in the frame's own units, so that a scaled group scales it too.
    float r = std::sqrt(LengthSquared(b - p) * 0.33333f);
    // Growing the box by r lets the sphere be tested as a point.
    RmVector grow { r, r, r };
    box.min = box.min - grow;
    box.max = box.max + grow;
    if (!BoxContainsPoint(box, p) && !BoxHitsSegment(box, p, q))
        return false;
    return MeshBuilderHitsSphereSweep(*mesh, p, q, r);
}

bool EstimateVisualNearDistance(SceneRenderObject& visual, const RmVector& origin,
    const RmVector& target, double& distance, double floor, double cutoff)
{
    auto* parent = As<FrameObject>(visual.GetParent());
    if (!parent || !parent->GetFrame())
        return false;
    RmBox box;
    visual.GetBoundingBox(parent, box);
    if (!visual.HasBox())
        return false;
    // Works on a copy, so the caller's distance changes only when the box lowers it.
    double estimate = distance;
    if (BoxNearDistance(box, origin, target, estimate, floor, cutoff, false)
        && estimate < distance) {
        distance = estimate;
        return true;
    }
    return false;
}

} // namespace orbisk
