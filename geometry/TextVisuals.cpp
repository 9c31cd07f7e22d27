/*
 * Connects three kinds of text node to the render tree. Plain text is read and laid out again on
 * each Apply, which builds an outline or bitmap mesh and swaps it in only when building succeeded;
 * m_outline then decides how material, texture and texture coordinates are treated. Popup text
 * hands its drawing to a user visual and only invalidates it. Billboard text owns a frame holding
 * the user visual of its block, and that frame is added to and removed from the parent's frame.
 */
#include "geometry/TextVisuals.h"

#include "core/MessageIds.h"
#include "geometry/BillboardTextBlock.h"
#include "geometry/BrowserFonts.h"
#include "geometry/OutlineText.h"
#include "geometry/OutlineTextMesh.h"
#include "geometry/PopupTextUserVisual.h"
#include "geometry/TextBitmap.h"
#include "geometry/TextMeshes.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/MaterialObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"

namespace orbisk {

namespace {

bool PolygonalTextWanted()
{
    // Without a current context or view the setting comes from a default-made RenderSettings.
    RenderSceneContext* context = RenderSceneContext::Current();
    RenderView* view = context ? context->GetView() : nullptr;
    return view ? view->GetSettings().polygonalText != 0 : RenderSettings {}.polygonalText != 0;
}

} // namespace

// The mesh is prepared before the visual joins the parent frame. m_attached is still false during
// SafeApply, so a ReplaceBuilder call made under it is told that the visual is not in a frame yet.
TextVisual::TextVisual(Node* node, RenderObject* parent)
    : GeometryVisual(node, parent)
{
    SafeApply();
    m_attached = true;
    if (FrameObject* frame = GetParentFrame())
        frame->AddVisualObject(this);
}

TextVisual::~TextVisual() = default;

void TextVisual::Apply()
{
    TextLayout layout;
    ReadTextNode(layout, GetNode());
    const bool outline = PolygonalTextWanted();
    RmMeshBuilder* builder = outline ? BuildOutline(layout) : BuildBitmap(layout);
    // On failure the former mesh stays, and m_outline with it: the flag has to describe the
    // installed mesh, not the form that was asked for.
    if (!builder)
        return;
    m_outline = outline;
    ReplaceBuilder(builder, m_attached);
    // Build methods return a reference for the caller; it is dropped here once ReplaceBuilder has
    // the mesh.
    D3drmObjectRelease(builder);
    BoundsChanged();
}

RmMeshBuilder* TextVisual::BuildOutline(const TextLayout& layout)
{
    BrowserTextFonts fonts;
    Font* font = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, 72, true);
    if (!font)
        return nullptr;
    OutlineText text(layout, *font);
    OutlineTextMesh mesh;
    BuildOutlineTextMesh(text, mesh);
    return MakeOutlineTextMesh(mesh);
}

RmMeshBuilder* TextVisual::BuildBitmap(const TextLayout& layout)
{
    BrowserTextFonts fonts;
    // MakeTextBitmap works on a copy, so the layout Apply read stays unchanged.
    TextLayout bitmapLayout = layout;
    TextRect rect;
    const TextBitmap bitmap = MakeTextBitmap(bitmapLayout, fonts, &rect);
    // Text emptied by the world shows nothing; it is not a failure.
    if (bitmap.status == TextBitmap::Status::Empty)
        return D3drmCreateMeshBuilder();
    // When this gives null, m_tiles still holds the former tiles, matching the mesh that Apply
    // keeps.
    RmMeshBuilder* builder = bitmap.status == TextBitmap::Status::Drawn
        ? MakeBitmapTextMesh(bitmap, rect, m_color, m_alpha, m_tileLayout, m_tiles)
        : nullptr;
    // Text over the size limit has a message of its own; other failures, in drawing or in making
    // the mesh, are reported as failed allocation.
    if (!builder) {
        const TextReport report = TextReportFor(GetNode());
        ReportError(report.browser, report.sourceUrl, kSeverityWarning,
            bitmap.status == TextBitmap::Status::TooLarge ? kMsgTextTooLarge : kMsgTextAllocation);
    }
    return builder;
}

// Bitmap text is skipped because its coordinates pick out parts of tiles. For outlines the box
// mapping is written first: the transform changes the coordinates the builder holds, so without
// this fresh start repeated calls would pile up.
void TextVisual::ResetTextureCoordinates(const TextureTransformValues* transform)
{
    RmMeshBuilder* builder = GetBuilder();
    if (!m_outline || !builder)
        return;
    SetOutlineTextureCoordinates(builder);
    if (transform)
        ApplyTextureTransform(transform);
}

void TextVisual::SetTexture(TextureResource* texture)
{
    if (m_outline)
        GeometryVisual::SetTexture(texture);
}

// Colour and alpha are kept for both forms, so a later Apply that switches to bitmap text finds
// them. A transparency of 0.25 gives an alpha of 0.75; no material gives opaque white.
void TextVisual::SetMaterial(MaterialObject* material)
{
    const float* diffuse = material ? material->GetDiffuseColor() : nullptr;
    for (int i = 0; i < 3; ++i)
        m_color[i] = diffuse ? diffuse[i] : 1;
    m_alpha = material ? 1 - material->GetTransparency() : 1;
    // Bitmap text has its colour worked into the tile textures and its alpha into the mesh, so a
    // new material means building both again.
    if (m_outline)
        GeometryVisual::SetMaterial(material);
    else
        Apply();
}

PopupTextVisual::PopupTextVisual(Node* node, RenderObject* parent)
    : UserGeometryVisual(node, parent, std::make_unique<PopupTextUserVisual>(node))
{
    Start();
}

void PopupTextVisual::Apply()
{
    m_userVisual->Invalidate();
    BoundsChanged();
}

void PopupTextVisual::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    // The bounds count as valid although there is no box; out is left as the caller passed it.
    m_hasBox = false;
    m_boundsState = kBoundsValid;
}

PopupTextUserVisual& PopupTextVisual::GetUserVisual() const
{
    // The cast holds because the constructor gives the base a PopupTextUserVisual.
    return static_cast<PopupTextUserVisual&>(*m_userVisual);
}

BillboardTextVisual::BillboardTextVisual(Node* node, RenderObject* parent)
    : GeometryVisual(node, parent)
    , m_block(std::make_unique<BillboardTextBlock>(node))
{
    RmFrame* frame = D3drmCreateFrame(nullptr);
    if (!frame)
        return;
    AttachRmObject(frame);
    RmUserVisual* visual = m_block->GetUserVisual().GetRmVisual();
    D3drmFrameAddVisual(frame, visual);
    // GetRmVisual hands out a reference, which is released once the frame has been given the
    // visual.
    D3drmObjectRelease(visual);
    if (FrameObject* parentFrame = GetParentFrame()) {
        AttachToFrame();
        parentFrame->AddChild(this);
    }
}

BillboardTextVisual::~BillboardTextVisual()
{
    // The user visual calls back into the block until it leaves the frames.
    DetachFromFrame();
    // The visual is taken out while the own frame still exists, so ReleaseRmObject has to come
    // after this. m_block is destroyed later still, as a member, after the body has ended.
    if (RmFrame* frame = GetOwnFrame()) {
        RmUserVisual* visual = m_block->GetUserVisual().GetRmVisual();
        D3drmFrameDeleteVisual(frame, visual);
        D3drmObjectRelease(visual);
    }
    ReleaseRmObject();
}

// Null when the constructor got no frame; attaching, detaching and the destructor rely on this
// check.
RmFrame* BillboardTextVisual::GetOwnFrame() const
{
    RmObject* object = GetRmObject();
    return object && D3drmIsFrame(object) ? static_cast<RmFrame*>(object) : nullptr;
}

void BillboardTextVisual::AttachToFrame()
{
    FrameObject* parent = GetParentFrame();
    if (parent && parent->GetFrame() && GetOwnFrame())
        D3drmFrameAddChild(parent->GetFrame(), GetOwnFrame());
}

void BillboardTextVisual::DetachFromFrame()
{
    FrameObject* parent = GetParentFrame();
    if (parent && parent->GetFrame() && GetOwnFrame())
        D3drmFrameDeleteChild(parent->GetFrame(), GetOwnFrame());
}

void BillboardTextVisual::Apply()
{
    m_block->Apply();
    BoundsChanged();
}

void BillboardTextVisual::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    const TextRect rect = m_block->GetExtents();
    // Extent in one direction is enough: a block with width but no height still has a box. top is
    // the larger y, so it goes into max below. Without a box, out is not written.
    m_hasBox = rect.right > rect.left || rect.top > rect.bottom;
    m_boundsState = kBoundsValid;
    if (!m_hasBox)
        return;
    m_box.min = { float(rect.left), float(rect.bottom), 0 };
    m_box.max = { float(rect.right), float(rect.top), 0 };
    FrameObject* frame = caller ? caller : GetParentFrame();
    out = WorldBoundsOfVisual(frame ? frame->GetFrame() : nullptr, m_box);
}

void BillboardTextVisual::SetMaterial(MaterialObject* material)
{
    // The block needs the new colour before Apply has it redone; null stands for no material.
    m_block->SetColor(material ? material->GetDiffuseColor() : nullptr);
    Apply();
}

} // namespace orbisk
