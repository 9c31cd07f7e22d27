/*
 * Turns grid dimensions, spacings and heights into triangle indices, points and default texture
 * coordinates for the face-set base class. The constructor lays out a flat grid and then calls
 * ApplyHeights, which fills in the y values and can be called again later. Points run along x
 * first, then z, and the index lists, texture coordinates and heights all rely on that order. A
 * rejected grid leaves the lists empty, which ApplyHeights takes as the sign to do nothing.
 */
#include "geometry/ElevationGridMesh.h"

#include "core/NodeKind.h"
#include "geometry/GeometryReports.h"
#include "geometry/IndexedFaceSetMesh.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/NodeFields.h"

namespace orbisk {

namespace {

// Per cell its number, once for each of its two triangles.
std::vector<int32_t> MakeCellIndex(int32_t x, int32_t z)
{
    std::vector<int32_t> list;
    list.reserve(size_t(x - 1) * size_t(z - 1) * 2);
    // Cells are numbered in the order in which the constructor emits their triangles, x first. A 3
    // x 3 grid has four cells and gives 0 0 1 1 2 2 3 3.
    for (int32_t cell = 0; cell < (x - 1) * (z - 1); ++cell)
        list.insert(list.end(), { cell, cell });
    return list;
}

} // namespace

ElevationGridMesh::ElevationGridMesh(Node* node)
    : FaceSetMesh(node, ReadFaceSetOptions(node))
{
    const int32_t x = ReadInt32(node, { BuiltinType::ElevationGrid, "xDimension" }, 0);
    const int32_t z = ReadInt32(node, { BuiltinType::ElevationGrid, "zDimension" }, 0);
    if (x <= 1 || z <= 1)
        return;
    // Two triangles per cell, and the two sides of a grid that is not solid.
    const int64_t points = int64_t(x) * z;
    // Both counts are formed in 64 bits, since the product of two large dimensions would overflow
    // 32 bits before the limits could refuse it.
    const int64_t triangles = 2 * int64_t(x - 1) * (z - 1);
    if (points > int64_t(RmMeshBuilder::kMaxVertices)
        || triangles > int64_t(RmMeshBuilder::kMaxFaces)) {
        GeometryReporter(node).Warning(
            kMsgGeometryTooLarge, { "ElevationGrid", DecimalText(std::max(points, triangles)) });
        return;
    }
    m_gridX = x;
    m_gridZ = z;
    FaceSetOptions options = GetOptions();
    // Each face made here is a triangle and therefore convex, whatever the node's options say.
    options.convex = true;
    SetOptions(options);

    const float xSpacing = ReadFloat(node, { BuiltinType::ElevationGrid, "xSpacing" }, 1);
    const float zSpacing = ReadFloat(node, { BuiltinType::ElevationGrid, "zSpacing" }, 1);
    m_gridCoordIndex.reserve(size_t(triangles) * 4);
    for (int32_t j = 0; j + 1 < z; ++j) {
        for (int32_t i = 0; i + 1 < x; ++i) {
            // The corners are a at (i, j), b next along x, c diagonally opposite a, and d next
            // along z. With x = 3 the first cell has a = 0, b = 1, c = 4, d = 3, giving 4 1 0 -1 3
            // 4 0 -1; both triangles share the edge from a to c.
            const int32_t a = i + j * x;
            const int32_t b = a + 1;
            const int32_t c = i + (j + 1) * x + 1;
            const int32_t d = c - 1;
            // Counter-clockwise seen from above; ccw FALSE turns the front side down.
            m_gridCoordIndex.insert(m_gridCoordIndex.end(), { c, b, a, -1, d, c, a, -1 });
        }
    }
    if (!options.colorPerVertex)
        m_cellColorIndex = MakeCellIndex(x, z);
    if (!options.normalPerVertex)
        m_cellNormalIndex = MakeCellIndex(x, z);

    m_gridPoints.reserve(size_t(points) * 3);
    m_gridTexCoords.reserve(size_t(points) * 2);
    // The early return for dimensions of 1 or less keeps these divisors above zero.
    const float du = 1.0f / float(x - 1);
    const float dv = 1.0f / float(z - 1);
    float t = 0;
    for (int32_t j = 0; j < z; ++j, t += dv) {
        float s = 0;
        for (int32_t i = 0; i < x; ++i, s += du) {
            m_gridPoints.insert(
                m_gridPoints.end(), { float(i) * xSpacing, 0, float(j) * zSpacing });
            m_gridTexCoords.insert(m_gridTexCoords.end(), { s, t });
        }
    }
    ApplyHeights();
}

void ElevationGridMesh::ApplyHeights()
{
    if (m_gridPoints.empty())
        return;
    Node* node = GetOwner();
    FloatList heights = ReadFloatList<kMFFloat>(node, { BuiltinType::ElevationGrid, "height" });
    // The count is checked before any point is written, so a bad list cannot leave the grid half
    // updated. If the very first list is bad, the grid stays flat at y = 0.
    if (heights.size() != size_t(m_gridX) * size_t(m_gridZ)) {
        GeometryReporter(node).Warning(
            kMsgElevationGridDimension, { DecimalText(m_gridX), DecimalText(m_gridZ) });
        return;
    }
    for (size_t p = 0; p < heights.size(); ++p)
        m_gridPoints[p * 3 + 1] = heights[p];
    UpdateCoordinates();
}

IndexList ElevationGridMesh::GetIndexList(IndexKind kind, bool fallback)
{
    // The per-cell lists exist only when the matching flag was off at construction. Otherwise
    // colours and normals are per point and can use the coordinate indices as a fallback.
    if (kind == IndexKind::Color && !GetOptions().colorPerVertex)
        return m_cellColorIndex;
    if (kind == IndexKind::Normal && !GetOptions().normalPerVertex)
        return m_cellNormalIndex;
    if (kind == IndexKind::Coord || fallback)
        return m_gridCoordIndex;
    return {};
}

FloatList ElevationGridMesh::GetColors()
{
    return ReadFloatList<kMFColor>(
        ReadPropertyNode(GetOwner(), { BuiltinType::ElevationGrid, "color" }, kKindColor),
        { BuiltinType::Color, "color" });
}

FloatList ElevationGridMesh::GetNormals()
{
    return ReadFloatList<kMFVec3f>(
        ReadPropertyNode(GetOwner(), { BuiltinType::ElevationGrid, "normal" }, kKindNormal),
        { BuiltinType::Normal, "vector" });
}

FloatList ElevationGridMesh::GetTexCoords()
{
    FloatList given = ReadFloatList<kMFVec2f>(
        ReadPropertyNode(
            GetOwner(), { BuiltinType::ElevationGrid, "texCoord" }, kKindTextureCoordinate),
        { BuiltinType::TextureCoordinate, "point" });
    return given.empty() ? FloatList(m_gridTexCoords) : given;
}

} // namespace orbisk
