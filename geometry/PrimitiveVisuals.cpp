/*
 * Makes the primitive's mesh once, at construction, and puts it in the parent frame; texture
 * changes later rewrite that same mesh.
 */
#include "geometry/PrimitiveVisuals.h"

#include "geometry/PrimitiveMeshes.h"
#include "render/FrameObject.h"

namespace orbisk {

PrimitiveVisual::PrimitiveVisual(Node* node, RenderObject* parent)
    : GeometryVisual(node, parent)
{
    RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(node);
    if (!mesh)
        return;
    // Detach gives up this reference, so mesh is empty afterwards.
    AttachRmObject(mesh.Detach());
    if (FrameObject* frame = GetParentFrame())
        frame->AddVisualObject(this);
}

void PrimitiveVisual::ResetTextureCoordinates(const TextureTransformValues* transform)
{
    ResetPrimitiveTexCoords(GetNode(), GetBuilder(), transform);
}

} // namespace orbisk
