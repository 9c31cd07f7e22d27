/*
 * Converts the fields of point, line and grid nodes into plain records that can be drawn. Points
 * and lines share helpers for reading coordinates and colours, and both fall back to a packed
 * default colour. Lines are also reindexed so that a vertex stands for one point in one colour.
 * Grids check their parallel lists against each other before building levels.
 */
#include "geometry/PointLineRecords.h"

#include "core/NodeKind.h"
#include "core/SFString.h"
#include "geometry/FaceSetMesh.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"

namespace orbisk {

namespace {

// Naming both types lets one helper read the field from either kind of node.
constexpr BuiltinType kPointsAndLines[] = { BuiltinType::PointSet, BuiltinType::IndexedLineSet };

FloatList PointsOf(Node* node)
{
    return ReadFloatList<kMFVec3f>(
        ReadPropertyNode(node, { kPointsAndLines, "coord" }, kKindCoordinate),
        { BuiltinType::Coordinate, "point" });
}

FloatList ColorsOf(Node* node)
{
    return ReadFloatList<kMFColor>(ReadPropertyNode(node, { kPointsAndLines, "color" }, kKindColor),
        { BuiltinType::Color, "color" });
}

// Reads three floats, so callers check the colour's index against the colour count first.
RmColor Pack(const float* color)
{
    return D3drmCreateColorRGB(color[0], color[1], color[2]);
}

} // namespace

std::vector<ColoredPoint> MakePointRecords(Node* node, const float defaultColor[3])
{
    FloatList points = PointsOf(node);
    FloatList colors = ColorsOf(node);
    const size_t colorCount = colors.size() / 3;
    const RmColor fallback = Pack(defaultColor);
    // Colours are matched by position: with 3 points and 2 colours the third point takes the
    // default.
    std::vector<ColoredPoint> records(points.size() / 3);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = { points[i * 3], points[i * 3 + 1], points[i * 3 + 2],
            i < colorCount ? Pack(&colors[i * 3]) : fallback };
    return records;
}

LineSetRecords MakeLineSetRecords(Node* node, const float defaultColor[3])
{
    LineSetRecords records;
    FloatList points = PointsOf(node);
    const size_t pointCount = points.size() / 3;
    // Indices outside the range fall back to point 0 further down, so at least one point must
    // exist from here on.
    if (pointCount == 0)
        return records;
    FloatList colors = ColorsOf(node);
    const size_t colorCount = colors.size() / 3;
    const RmColor fallback = Pack(defaultColor);
    IndexList coordIndex = ReadInt32List(node, { BuiltinType::IndexedLineSet, "coordIndex" });
    IndexList colorIndex = ReadInt32List(node, { BuiltinType::IndexedLineSet, "colorIndex" });
    const bool perVertex = ReadBool(node, { BuiltinType::IndexedLineSet, "colorPerVertex" }, true);
    // A colour index list too short to cover the coordinate indices is replaced as a whole, so
    // point i then takes colour i.
    IndexList colorList
        = perVertex && colorIndex.size() < coordIndex.size() ? coordIndex : colorIndex;

    // One chain of (colour, vertex) cells per point, the cells handed out in order: a point used
    // in several polylines with one colour is one vertex.
    struct Cell {
        int32_t next;
        RmColor color;
        int32_t vertex;
    };
    // Holds the newest cell of each point, or -1 while the point is unused.
    std::vector<int32_t> chains(pointCount, -1);
    std::vector<Cell> cells;
    // An entry adds at most one cell, so this is an upper limit.
    cells.reserve(coordIndex.size());
    records.indices.reserve(coordIndex.size());
    size_t polyline = 0;
    for (size_t k = 0; k < coordIndex.size(); ++k) {
        const int32_t entry = coordIndex[k];
        // Only -1 ends a polyline; other negative values are drawn as point 0. An empty polyline
        // still counts, and so uses up its place in the colour order.
        if (entry == -1) {
            records.indices.push_back(-1);
            ++polyline;
            continue;
        }
        const size_t point = entry >= 0 && size_t(entry) < pointCount ? size_t(entry) : 0;
        // Per vertex, k also counts the -1 separators, so the colour list must line up with
        // coordIndex entry by entry. Per polyline, one beyond the end of colorIndex uses its own
        // number: without colour indices, polyline 2 takes colour 2.
        int64_t colorAt;
        if (perVertex)
            colorAt = k < colorList.size() ? colorList[k] : -1;
        else
            colorAt = polyline < colorIndex.size() ? colorIndex[polyline] : int64_t(polyline);
        const RmColor color = colorAt >= 0 && size_t(colorAt) < colorCount
            ? Pack(&colors[size_t(colorAt) * 3])
            : fallback;
        int32_t cell = chains[point];
        // Packed colours are compared. For coordIndex 0 1 -1 1 2 -1 in one colour this gives 3
        // vertices; with a different colour for each polyline, point 1 becomes two vertices and
        // the indices are 0 1 -1 2 3 -1.
        while (cell >= 0 && cells[size_t(cell)].color != color)
            cell = cells[size_t(cell)].next;
        if (cell >= 0) {
            records.indices.push_back(cells[size_t(cell)].vertex);
            continue;
        }
        const auto vertex = static_cast<int32_t>(records.vertices.size());
        // The new cell goes to the head of the chain and links to the former head.
        cells.push_back({ chains[point], color, vertex });
        chains[point] = static_cast<int32_t>(cells.size() - 1);
        records.vertices.push_back(
            { points[point * 3], points[point * 3 + 1], points[point * 3 + 2], color });
        records.indices.push_back(vertex);
    }
    records.colorPerVertex = colorCount > 1 && perVertex;
    return records;
}

GridRecords MakeGridRecords(Node* node)
{
    GridRecords grid;
    IndexList divisions = ReadInt32List(node, { BuiltinType::Grid, "divisions" });
    FloatList colors = ReadFloatList<kMFColor>(node, { BuiltinType::Grid, "color" });
    FloatList limits = ReadFloatList<kMFFloat>(node, { BuiltinType::Grid, "visibilityLimit" });
    const float spacing = ReadFloat(node, { BuiltinType::Grid, "spacing" }, 0);
    // The loop below reads all three lists at the same i, so their lengths must agree: 2 divisions
    // need 6 colour floats and 2 limits.
    if (divisions.size() != colors.size() / 3 || divisions.size() != limits.size() || spacing == 0)
        return grid;
    grid.xDimension = ReadInt32(node, { BuiltinType::Grid, "xDimension" }, 0);
    grid.zDimension = ReadInt32(node, { BuiltinType::Grid, "zDimension" }, 0);
    grid.spacing = spacing;
    for (size_t i = 0; i < divisions.size(); ++i) {
        // A step of no cells would never reach the next line.
        if (divisions[i] <= 0)
            continue;
        // Reading by i keeps colour and limit with their own step even after an earlier level was
        // left out.
        grid.levels.push_back(
            { divisions[i], colors[i * 3], colors[i * 3 + 1], colors[i * 3 + 2], limits[i] });
    }
    const SFString* type = NodeField<SFString>(node, { BuiltinType::Grid, "type" });
    grid.crosses = type && type->GetValue().View() == "CROSSES";
    return grid;
}

} // namespace orbisk
