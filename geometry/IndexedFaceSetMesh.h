#pragma once

#include "geometry/FaceSetMesh.h"

namespace orbisk {

// The mesh of an IndexedFaceSet node: its index lists and the values of the Coordinate, Color,
// Normal and TextureCoordinate nodes in its fields, read at every use. The flags ccw, convex,
// solid, creaseAngle, colorPerVertex and normalPerVertex are read once, at construction.
class IndexedFaceSetMesh : public FaceSetMesh {
public:
    explicit IndexedFaceSetMesh(Node* node);

protected:
    // The list made from the node's list by the last triangulation, when there is one.
    IndexList GetIndexList(IndexKind kind, bool fallback) override;
    FloatList GetColors() override;
    FloatList GetCoordinates() override;
    // The crease normals of the last build, when it made them.
    FloatList GetNormals() override;
    FloatList GetTexCoords() override;
    const char* GetTypeName() const override { return "IndexedFaceSet"; }
};

// The face-set flags of a geometry node's fields; absent fields keep their VRML defaults.
FaceSetOptions ReadFaceSetOptions(Node* node);

} // namespace orbisk
