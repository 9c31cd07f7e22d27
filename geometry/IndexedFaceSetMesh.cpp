/*
 * Supplies the indices and vertex values of an IndexedFaceSet to the FaceSetMesh base. The getters
 * go back to the node's fields, but what the base produced during a build takes precedence:
 * expanded index lists over the node's lists, crease normals over its Normal node.
 * ReadFaceSetOptions gathers the flags before the base is constructed and also serves
 * ElevationGrid and Extrusion nodes.
 */
#include "geometry/IndexedFaceSetMesh.h"

#include "core/NodeKind.h"
#include "render/NodeFields.h"

namespace orbisk {

namespace {

// The field lists differ because ElevationGrid has no convex field and Extrusion has no
// colorPerVertex or normalPerVertex.
constexpr BuiltinType kFaceSets[] = { BuiltinType::IndexedFaceSet, BuiltinType::ElevationGrid };
constexpr BuiltinType kSolids[]
    = { BuiltinType::IndexedFaceSet, BuiltinType::ElevationGrid, BuiltinType::Extrusion };
constexpr BuiltinType kConvex[] = { BuiltinType::IndexedFaceSet, BuiltinType::Extrusion };

// Picked by the numeric value of IndexKind, so the rows must keep that enumeration's order.
constexpr BuiltinFieldOf<kMFInt32> kIndexFields[] = {
    { BuiltinType::IndexedFaceSet, "coordIndex" },
    { BuiltinType::IndexedFaceSet, "colorIndex" },
    { BuiltinType::IndexedFaceSet, "texCoordIndex" },
    { BuiltinType::IndexedFaceSet, "normalIndex" },
};

} // namespace

FaceSetOptions ReadFaceSetOptions(Node* node)
{
    FaceSetOptions options;
    options.ccw = ReadBool(node, { kSolids, "ccw" }, true);
    options.solid = ReadBool(node, { kSolids, "solid" }, true);
    options.convex = ReadBool(node, { kConvex, "convex" }, true);
    options.colorPerVertex = ReadBool(node, { kFaceSets, "colorPerVertex" }, true);
    options.normalPerVertex = ReadBool(node, { kFaceSets, "normalPerVertex" }, true);
    options.creaseAngle = ReadFloat(node, { kSolids, "creaseAngle" }, 0);
    return options;
}

IndexedFaceSetMesh::IndexedFaceSetMesh(Node* node)
    : FaceSetMesh(node, ReadFaceSetOptions(node))
{
}

IndexList IndexedFaceSetMesh::GetIndexList(IndexKind kind, bool fallback)
{
    IndexList list = GetExpandedList(kind);
    if (list.empty())
        list = ReadInt32List(GetOwner(), kIndexFields[int(kind)]);
    // A list shorter than the coordinate list cannot cover its entries, so the coordinate list
    // stands in: an empty colorIndex beside 8 coordinate indices yields those 8. A list of equal
    // or greater length is kept. The inner call asks for Coord without fallback, so the recursion
    // stops after one level.
    if (fallback && kind != IndexKind::Coord) {
        IndexList coordList = GetIndexList(IndexKind::Coord, false);
        if (list.size() < coordList.size())
            return coordList;
    }
    return list;
}

FloatList IndexedFaceSetMesh::GetColors()
{
    return ReadFloatList<kMFColor>(
        ReadPropertyNode(GetOwner(), { BuiltinType::IndexedFaceSet, "color" }, kKindColor),
        { BuiltinType::Color, "color" });
}

FloatList IndexedFaceSetMesh::GetCoordinates()
{
    return ReadFloatList<kMFVec3f>(
        ReadPropertyNode(GetOwner(), { BuiltinType::IndexedFaceSet, "coord" }, kKindCoordinate),
        { BuiltinType::Coordinate, "point" });
}

FloatList IndexedFaceSetMesh::GetNormals()
{
    FloatList crease = GetCreaseNormals();
    if (!crease.empty())
        return crease;
    return ReadFloatList<kMFVec3f>(
        ReadPropertyNode(GetOwner(), { BuiltinType::IndexedFaceSet, "normal" }, kKindNormal),
        { BuiltinType::Normal, "vector" });
}

FloatList IndexedFaceSetMesh::GetTexCoords()
{
    return ReadFloatList<kMFVec2f>(
        ReadPropertyNode(
            GetOwner(), { BuiltinType::IndexedFaceSet, "texCoord" }, kKindTextureCoordinate),
        { BuiltinType::TextureCoordinate, "point" });
}

} // namespace orbisk
