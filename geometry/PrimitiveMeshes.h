#pragma once

#include "platform/rm/RmMeshBuilder.h"

namespace orbisk {

class Node;
struct TextureTransformValues;

// The meshes of the four primitive geometry nodes, in renderer coordinates (z pointing into the
// screen), built at unit size and scaled:
//   Sphere: 8 rings of 17 columns, 136 vertices, 192 faces, normals along the positions;
//   Box: 24 vertices, a normal per side, 6 faces;
//   Cone: 153 vertices, apex at y = 1 and base of radius 1 at y = -1, the side and bottom faces
//     as the node asks;
//   Cylinder: 52 vertices from y = -1 to 1, 12 segments, the side, top and bottom faces as the
//     node asks.
// Spheres and boxes are copies of one unit mesh made once per process, scaled once per size:
// copies of a size share their lists until one is changed. Browser thread only.

// The node's mesh, scaled to its size; null when a size that must be greater than 0 is not
// (reported with 20021; a Box is reported and still built) or the node is not a primitive.
RefPtr<RmMeshBuilder> MakePrimitiveMesh(Node* node);

// Writes the node's default texture coordinates into its mesh, then applies the transform when
// there is one. The cone's and cylinder's parts are read from the node again.
void ResetPrimitiveTexCoords(
    Node* node, RmMeshBuilder* builder, const TextureTransformValues* transform);

} // namespace orbisk
