/*
 * Gives a geometry its place in a frame, its bounds and its look, all through the Direct3D
 * Retained Mode object it holds. The methods that style a mesh ask GetBuilder first and do nothing
 * without one. SetMaterial decides whether the visual is lit and finishes with ApplyQuality, which
 * weighs this against the mesh's colours and the view's setting. ReplaceBuilder swaps the object
 * and invalidates the cached box, which GetBoundingBox measures when next asked.
 */
#include "geometry/GeometryVisual.h"

#include "geometry/TextureTransformValues.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/Collision.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/MaterialObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"

namespace orbisk {

GeometryVisual::GeometryVisual(Node* node, RenderObject* parent)
    : SceneRenderObject(node, parent)
{
}

GeometryVisual::~GeometryVisual()
{
    // A visual that goes is never drawn again, whether or not its owner took it out of the
    // frame first: a user visual's drawing callback would reach freed memory.
    DetachFromFrame();
}

RmMeshBuilder* GeometryVisual::GetBuilder() const
{
    RmObject* object = GetRmObject();
    // The object held need not be a mesh builder, so its kind is checked before the cast; callers
    // must expect null.
    return object && D3drmIsMeshBuilder(object) ? static_cast<RmMeshBuilder*>(object) : nullptr;
}

FrameObject* GeometryVisual::GetParentFrame() const
{
    return As<FrameObject>(GetParent());
}

void GeometryVisual::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    RmMeshBuilder* builder = GetBuilder();
    if (!builder)
        return;
    // A failed measurement is remembered too, in m_hasBox, so a mesh without a box is not measured
    // again until its bounds are invalidated. In that case out keeps what the caller put there.
    if (m_boundsState != kBoundsValid) {
        m_hasBox = builder->GetBox(m_box);
        m_boundsState = kBoundsValid;
    }
    if (!m_hasBox)
        return;
    FrameObject* frame = caller ? caller : GetParentFrame();
    // The cached box is the builder's own, and the frame is applied on each call, so the same box
    // serves whichever frame the caller names.
    out = WorldBoundsOfVisual(frame ? frame->GetFrame() : nullptr, m_box);
}

bool GeometryVisual::Collide(const RmVector& position, const RmVector& previous, float radius)
{
    RmMeshBuilder* builder = GetBuilder();
    return builder && CollideMeshVisual(*this, builder, position, previous, radius);
}

bool GeometryVisual::EstimateNearDistance(
    const RmVector& origin, const RmVector& target, double& distance, double floor, double cutoff)
{
    return GetRmObject()
        && EstimateVisualNearDistance(*this, origin, target, distance, floor, cutoff);
}

const std::vector<Node*>* GeometryVisual::FindEnabledSensors(FrameObject*& frame)
{
    FrameObject* parent = GetParentFrame();
    return parent ? parent->FindEnabledSensors(frame) : nullptr;
}

void GeometryVisual::AttachToFrame()
{
    FrameObject* parent = GetParentFrame();
    if (parent && parent->GetFrame() && GetRmObject())
        D3drmFrameAddVisual(parent->GetFrame(), GetRmObject());
}

void GeometryVisual::DetachFromFrame()
{
    FrameObject* parent = GetParentFrame();
    if (parent && parent->GetFrame() && GetRmObject())
        D3drmFrameDeleteVisual(parent->GetFrame(), GetRmObject());
}

void GeometryVisual::ApplyTextureTransform(const TextureTransformValues* transform)
{
    if (RmMeshBuilder* builder = GetBuilder(); builder && transform)
        orbisk::ApplyTextureTransform(builder, *transform);
}

void GeometryVisual::SetMaterial(MaterialObject* material)
{
    m_lit = true;
    RmMeshBuilder* builder = GetBuilder();
    if (!builder)
        return;
    if (!material) {
        m_lit = false;
        // Without a material the mesh is white and unlit, but colours from a colour node are left
        // alone.
        if (!m_usesColorNode)
            D3drmMeshBuilderSetColorRGB(builder, 1, 1, 1);
    } else {
        // Transparency 0.25 gives alpha 0.75. At transparency 1 the colour written below is plain
        // 0, without the diffuse part.
        const float alpha = 1 - material->GetTransparency();
        if (!m_usesColorNode) {
            const float* diffuse = material->GetDiffuseColor();
            D3drmMeshBuilderSetColor(builder,
                alpha < 1e-6f ? 0
                              : D3drmCreateColorRGBA(diffuse[0], diffuse[1], diffuse[2], alpha));
        } else if (alpha != m_colorAlpha) {
            // Follows the material both ways, so colours become opaque again when the
            // transparency returns to 0.
            m_colorAlpha = alpha;
            // FaceSetVisual's override reads m_colorAlpha, so the new value is stored before this
            // call.
            ColorsChanged();
            // Fetched again because ColorsChanged is virtual and an override may change the object
            // held.
            builder = GetBuilder();
            if (!builder)
                return;
        }
        if (RmMaterial* rmMaterial = material->GetMaterial())
            D3drmMeshBuilderSetMaterial(builder, rmMaterial);
    }
    ApplyQuality();
}

void GeometryVisual::ApplyQuality()
{
    RmMeshBuilder* builder = GetBuilder();
    if (!builder)
        return;
    bool fullColor = false;
    if (RenderSceneContext* context = RenderSceneContext::Current()) {
        if (RenderView* view = context->GetView())
            fullColor = view->GetSettings().fullColor != 0;
    }
    // Unlit in two cases: there is no material, or the colours vary and the view is in full
    // colour. A mesh with a material and uniform colours stays lit in either mode.
    const uint32_t code
        = m_lit && !(m_hasVaryingColors && fullColor) ? kRmRenderGouraud : kRmRenderUnlitGouraud;
    D3drmMeshBuilderSetQuality(builder, code);
    m_qualityCode = code;
}

void GeometryVisual::SetTexture(TextureResource* resource)
{
    RmMeshBuilder* builder = GetBuilder();
    if (!builder)
        return;
    RmTexture* texture = resource ? resource->GetTexture() : nullptr;
    // No texture is wanted and none was set, so the builder is left untouched.
    if (!texture && !m_textured)
        return;
    m_textured = texture != nullptr;
    if (texture) {
        if ((D3drmMeshBuilderGetQuality(builder) & kRmFillMask) != kRmFillWireframe)
            D3drmMeshBuilderSetPerspective(builder, 1);
        // White keeps the mesh colour from tinting a texture that has its own colours; an
        // intensity texture keeps the mesh colour. SetMaterial may write the diffuse colour again,
        // so the texture has to be set after the material.
        if (!resource->IsIntensity())
            D3drmMeshBuilderSetColorRGB(builder, 1, 1, 1);
    }
    D3drmMeshBuilderSetTexture(builder, texture);
}

void GeometryVisual::ReplaceBuilder(RmObject* builder, bool attached)
{
    // The cached box is kept here as well, so a caller that refilled the same builder must report
    // the new bounds itself, as FaceSetVisual::Apply does.
    if (builder == GetRmObject())
        return;
    // Taken before the old object is released, so the new one stays alive throughout the swap.
    if (builder)
        D3drmObjectAddRef(builder);
    FrameObject* parent = GetParentFrame();
    if (attached && parent) {
        // The parent decides whether the new object shows (a Switch keeps unchosen ones off).
        parent->ReplaceRmObject(this, builder);
    } else {
        // Not in a frame yet: the object is only exchanged, and no frame is told.
        ReleaseRmObject();
        if (builder)
            AttachRmObject(builder);
    }
    InvalidateBounds();
}

} // namespace orbisk
