#pragma once

#include "geometry/PointLineVisuals.h"
#include "geometry/TextLayout.h"
#include "render/TextureResource.h"

#include <memory>

namespace orbisk {

class BillboardTextBlock;
class PopupTextUserVisual;
class RmFrame;

// The visual of a Text node. Every Apply lays the strings out again and builds a new mesh in
// the form the view asks for: glyph outlines as a two-sided mesh (polygonal text on), or one
// bitmap cut into texture tiles on two-sided quads. Outline text takes the material and texture
// as any mesh does; bitmap text is drawn in the material's diffuse colour and opacity and takes
// no texture. Browser thread.
class TextVisual final : public GeometryVisual {
public:
    TextVisual(Node* node, RenderObject* parent);
    ~TextVisual() override;

    void Apply() override;
    // Outline text only: the mesh's box spans the texture, then the transform.
    void ResetTextureCoordinates(const TextureTransformValues* transform) override;
    void SetTexture(TextureResource* texture) override;
    void SetMaterial(MaterialObject* material) override;

    bool IsOutline() const { return m_outline; }
    const TiledTexture* GetTiles() const { return m_tiles.get(); }

private:
    // The new mesh builder (one reference for the caller), or null to keep the current one.
    RmMeshBuilder* BuildOutline(const TextLayout& layout);
    RmMeshBuilder* BuildBitmap(const TextLayout& layout);
    void Install(RmMeshBuilder* builder);

    std::unique_ptr<TiledTexture> m_tiles;
    TileLayout m_tileLayout;
    float m_color[3] = { 1, 1, 1 };
    float m_alpha = 1;
    bool m_outline = false;
    bool m_attached = false;
};

// The visual of a #PopupText node: the user visual that draws its box on the screen, in the
// parent frame. Each Apply draws the box again. It has no bounding box, never collides, and
// takes no material or texture.
class PopupTextVisual final : public UserGeometryVisual {
public:
    PopupTextVisual(Node* node, RenderObject* parent);

    void Apply() override;
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    void SetMaterial(MaterialObject* material) override { }
    PopupTextUserVisual& GetUserVisual() const;
};

// The visual of a #BillboardText node: a frame of its own under the parent frame, turned to the
// viewer at every render, whose only visual draws the text block. Its box is the block's
// rectangle in the plane z = 0; it never collides and takes the material's diffuse colour (white
// without a material), no texture.
class BillboardTextVisual final : public GeometryVisual {
public:
    BillboardTextVisual(Node* node, RenderObject* parent);
    ~BillboardTextVisual() override;

    void Apply() override;
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    void AttachToFrame() override;
    void DetachFromFrame() override;
    void SetTexture(TextureResource* texture) override { }
    void SetMaterial(MaterialObject* material) override;

    BillboardTextBlock& GetBlock() const { return *m_block; }
    RmFrame* GetOwnFrame() const;

private:
    std::unique_ptr<BillboardTextBlock> m_block;
};

} // namespace orbisk
