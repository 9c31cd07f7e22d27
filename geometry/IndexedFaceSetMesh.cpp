#include "geometry/IndexedFaceSetMesh.h"

#include "core/NodeKind.h"
#include "geometry/NodeFields.h"

namespace orbisk {

namespace {

const char* const kIndexFields[] = { "coordIndex", "colorIndex", "texCoordIndex", "normalIndex" };

} // namespace

FaceSetOptions ReadFaceSetOptions(Node* node)
{
    FaceSetOptions options;
    options.ccw = ReadBool(node, "ccw", true);
    options.solid = ReadBool(node, "solid", true);
    options.convex = ReadBool(node, "convex", true);
    options.colorPerVertex = ReadBool(node, "colorPerVertex", true);
    options.normalPerVertex = ReadBool(node, "normalPerVertex", true);
    options.creaseAngle = ReadFloat(node, "creaseAngle", 0);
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
    if (fallback && kind != IndexKind::Coord) {
        IndexList coordList = GetIndexList(IndexKind::Coord, false);
        if (list.size() < coordList.size())
            return coordList;
    }
    return list;
}

FloatList IndexedFaceSetMesh::GetColors()
{
    return ReadFloatList(ReadPropertyNode(GetOwner(), "color", kKindColor), "color", kMFColor);
}

FloatList IndexedFaceSetMesh::GetCoordinates()
{
    return ReadFloatList(ReadPropertyNode(GetOwner(), "coord", kKindCoordinate), "point", kMFVec3f);
}

FloatList IndexedFaceSetMesh::GetNormals()
{
    FloatList crease = GetCreaseNormals();
    if (!crease.empty())
        return crease;
    return ReadFloatList(ReadPropertyNode(GetOwner(), "normal", kKindNormal), "vector", kMFVec3f);
}

FloatList IndexedFaceSetMesh::GetTexCoords()
{
    return ReadFloatList(
        ReadPropertyNode(GetOwner(), "texCoord", kKindTextureCoordinate), "point", kMFVec2f);
}

} // namespace orbisk
