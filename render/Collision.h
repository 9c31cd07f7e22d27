#pragma once

#include "platform/rm/RmTypes.h"

namespace orbisk {

class FrameObject;
class RmMeshBuilder;
class SceneRenderObject;

// Geometry of the viewer's collision and of the near-plane estimate, in the renderer's
// coordinates. The viewer is a sphere of radius r swept from q (its last good position) to p.

// min < x < max on every axis.
bool BoxContainsPoint(const RmBox& box, const RmVector& x);
// Whether the segment from a to b meets the box (a slab clip).
bool BoxHitsSegment(const RmBox& box, const RmVector& a, const RmVector& b);
// Points on the edges count as inside.
bool PointInTriangle(const RmVector& x, const RmVector& t0, const RmVector& t1, const RmVector& t2);
// n is the triangle's unit normal.
bool TriangleHitsSphereSweep(const RmVector& n, const RmVector& t0, const RmVector& t1,
    const RmVector& t2, const RmVector& p, const RmVector& q, float r);
// Every face of the builder as a fan; degenerate faces are skipped.
bool MeshBuilderHitsSphereSweep(
    const RmMeshBuilder& mesh, const RmVector& p, const RmVector& q, float r);

// The near distance a box gives to a camera at origin looking towards target. In descend mode,
// whether the box is worth searching below; otherwise whether it lowered distance. floor and
// cutoff bound the cosine of the angle between the view and the box.
bool BoxNearDistance(const RmBox& box, const RmVector& origin, const RmVector& target,
    double& distance, double floor, double cutoff, bool descend);

// What a visual holding a mesh builder in its parent frame answers to the viewer's collision and
// to the near-plane estimate; the geometry visuals call these.
bool CollideMeshVisual(SceneRenderObject& visual, const RmMeshBuilder* mesh,
    const RmVector& position, const RmVector& previous, float radius);
bool EstimateVisualNearDistance(SceneRenderObject& visual, const RmVector& origin,
    const RmVector& target, double& distance, double floor, double cutoff);

} // namespace orbisk
