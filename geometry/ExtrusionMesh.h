#pragma once

#include "geometry/FaceSetMesh.h"

namespace orbisk {

// The mesh of an Extrusion node: the cross-section swept along the spine, scaled and turned at
// each spine point, with caps at open ends. The sweep makes triangles, a coordinate list and
// texture coordinates; the face-set build turns them into the mesh, with crease-angle normals.
// ccw, solid, convex and creaseAngle are read at construction, the rest at every build.
class ExtrusionMesh : public FaceSetMesh {
public:
    explicit ExtrusionMesh(Node* node);

    // Sweeps, then builds the mesh.
    void Apply() override;

    // What the last sweep found and made.
    bool IsSpineClosed() const { return m_spineClosed; }
    bool IsCrossSectionClosed() const { return m_crossSectionClosed; }
    int32_t GetRingSize() const { return m_ringSize; }
    IndexList GetSweepCoordIndex() const { return m_sweepCoordIndex; }
    IndexList GetSweepTexCoordIndex() const { return m_sweepTexCoordIndex; }
    FloatList GetSweepPoints() const { return m_sweepPoints; }
    FloatList GetSweepTexCoords() const { return m_sweepTexCoords; }

protected:
    IndexList GetIndexList(IndexKind kind, bool fallback) override;
    FloatList GetColors() override { return {}; }
    FloatList GetCoordinates() override { return m_sweepPoints; }
    FloatList GetNormals() override { return {}; }
    FloatList GetTexCoords() override { return m_sweepTexCoords; }
    const char* GetTypeName() const override { return "Extrusion"; }

private:
    class Sweep;

    // The node's own ccw, which orders the triangles the sweep makes.
    bool m_nodeCcw;
    bool m_spineClosed = false;
    bool m_crossSectionClosed = false;
    int32_t m_ringSize = 0;
    std::vector<int32_t> m_sweepCoordIndex;
    std::vector<int32_t> m_sweepTexCoordIndex;
    std::vector<float> m_sweepPoints;
    std::vector<float> m_sweepTexCoords;
};

} // namespace orbisk
