#pragma once

#include "geometry/FaceSetMesh.h"

namespace orbisk {

// The mesh of an ElevationGrid node: a height field over a regular grid in the xz plane, two
// triangles per cell, with colours and normals per cell or per point and default texture
// coordinates over the grid. Dimensions, spacings and the face-set flags are read once, at
// construction; new heights move the existing vertices without a rebuild.
class ElevationGridMesh : public FaceSetMesh {
public:
    // Takes the first heights; a grid of one row or column, or one too large to show, makes
    // nothing.
    explicit ElevationGridMesh(Node* node);

    // Puts the node's heights into the grid and moves the vertices. A height count other than
    // xDimension x zDimension is reported and the grid keeps its last good heights.
    void ApplyHeights();

    IndexList GetGridCoordIndex() const { return m_gridCoordIndex; }
    IndexList GetCellColorIndex() const { return m_cellColorIndex; }
    IndexList GetCellNormalIndex() const { return m_cellNormalIndex; }
    FloatList GetGridPoints() const { return m_gridPoints; }
    FloatList GetGridTexCoords() const { return m_gridTexCoords; }

protected:
    IndexList GetIndexList(IndexKind kind, bool fallback) override;
    FloatList GetColors() override;
    FloatList GetCoordinates() override { return m_gridPoints; }
    FloatList GetNormals() override;
    FloatList GetTexCoords() override;
    const char* GetTypeName() const override { return "ElevationGrid"; }

private:
    int32_t m_gridX = 0;
    int32_t m_gridZ = 0;
    std::vector<float> m_gridPoints;
    std::vector<int32_t> m_cellColorIndex;
    std::vector<int32_t> m_gridCoordIndex;
    std::vector<float> m_gridTexCoords;
    std::vector<int32_t> m_cellNormalIndex;
};

} // namespace orbisk
