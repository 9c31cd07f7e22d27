/*
 * Joins a face set's mesh, which turns node data into a mesh builder, to the visual that shows
 * this builder in a frame. Each concrete constructor creates its mesh and then calls Start, which
 * builds it and joins the parent frame. After that, Apply rebuilds and swaps the builder, while
 * coordinate, normal and colour changes go to the mesh already held. Apply and ColorsChanged both
 * refresh the colour state, on which the registration with the render-scene context depends.
 */
#include "geometry/FaceSetVisuals.h"

#include "geometry/ElevationGridMesh.h"
#include "geometry/ExtrusionMesh.h"
#include "geometry/IndexedFaceSetMesh.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/FrameObject.h"
#include "render/RenderSceneContext.h"

namespace orbisk {

FaceSetVisual::FaceSetVisual(Node* node, RenderObject* parent, std::unique_ptr<FaceSetMesh> mesh)
    : GeometryVisual(node, parent)
    , m_mesh(std::move(mesh))
{
}

FaceSetVisual::~FaceSetVisual()
{
    // The context it registered with: another browser's may be selected when it goes.
    if (m_colourContext)
        m_colourContext->RemoveColourShape(this);
}

void FaceSetVisual::Start()
{
    SafeApply();
    // Still false during the first Apply, so ReplaceBuilder only stores the builder and
    // AddVisualObject brings it into the frame. Later calls swap through the parent instead.
    m_attached = true;
    if (FrameObject* frame = GetParentFrame())
        frame->AddVisualObject(this);
}

void FaceSetVisual::Apply()
{
    m_mesh->SetColorAlpha(m_colorAlpha);
    m_mesh->Apply();
    ReplaceBuilder(m_mesh->GetBuilder(), m_attached);
    TakeMeshState();
    BoundsChanged();
}

void FaceSetVisual::TakeMeshState()
{
    m_faceted = m_mesh->IsFaceted();
    m_usesColorNode = m_mesh->UsesColorNode();
    m_hasVaryingColors = m_mesh->HasVaryingColors();
    // Equal means the registration already fits: varying and listed, or neither. Without a current
    // context the pointer stays null, so the next call tries again.
    if (m_hasVaryingColors == (m_colourContext != nullptr))
        return;
    if (m_colourContext) {
        m_colourContext->RemoveColourShape(this);
        m_colourContext = nullptr;
    } else if (RenderSceneContext* context = RenderSceneContext::Current()) {
        context->AddColourShape(this, m_faceted);
        m_colourContext = context;
    }
}

void FaceSetVisual::ResetTextureCoordinates(const TextureTransformValues* transform)
{
    m_mesh->ResetTextureCoordinates(transform);
}

void FaceSetVisual::CoordinatesChanged()
{
    m_mesh->UpdateCoordinates();
    InvalidateBounds();
}

void FaceSetVisual::NormalsChanged()
{
    m_mesh->ApplyNormals();
}

void FaceSetVisual::ColorsChanged()
{
    // GeometryVisual::SetMaterial stores a new alpha and then calls this, so the alpha must reach
    // the mesh before its colours are built.
    m_mesh->SetColorAlpha(m_colorAlpha);
    m_mesh->BuildColors();
    TakeMeshState();
}

IndexedFaceSetVisual::IndexedFaceSetVisual(Node* node, RenderObject* parent)
    : FaceSetVisual(node, parent, std::make_unique<IndexedFaceSetMesh>(node))
{
    Start();
}

ExtrusionVisual::ExtrusionVisual(Node* node, RenderObject* parent)
    : FaceSetVisual(node, parent, std::make_unique<ExtrusionMesh>(node))
{
    Start();
}

ExtrusionMesh& ExtrusionVisual::GetExtrusion() const
{
    return static_cast<ExtrusionMesh&>(GetMesh());
}

ElevationGridVisual::ElevationGridVisual(Node* node, RenderObject* parent)
    : FaceSetVisual(node, parent, std::make_unique<ElevationGridMesh>(node))
{
    // Virtual calls made from here reach this class's overrides; from the base constructor they
    // would not.
    Start();
}

void ElevationGridVisual::CoordinatesChanged()
{
    GetGrid().ApplyHeights();
    InvalidateBounds();
}

ElevationGridMesh& ElevationGridVisual::GetGrid() const
{
    return static_cast<ElevationGridMesh&>(GetMesh());
}

} // namespace orbisk
