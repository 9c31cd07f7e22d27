#pragma once

#include <memory>

namespace orbisk {

class RmMeshBuilder;
class TileLayout;
class TiledTexture;
struct TextBitmap;
struct TextRect;

// Bitmap text as a mesh: the bitmap cut into tile textures (text pixels in the colour, the rest
// see-through) on two-sided quads over the block's rectangle in the plane z = 0, in the colour
// white with the given alpha. The tiles go to tiles. Null (tiles untouched) when the bitmap
// gives no tiles or no mesh can be made. The builder comes with one reference for the caller.
RmMeshBuilder* MakeBitmapTextMesh(const TextBitmap& text, const TextRect& rect,
    const float color[3], float alpha, const TileLayout& layout,
    std::unique_ptr<TiledTexture>& tiles);

struct OutlineTextMesh;

// Outline text as a mesh: every triangle once each way, with space reserved first. Null when no
// mesh can be made.
RmMeshBuilder* MakeOutlineTextMesh(const OutlineTextMesh& mesh);

// Texture coordinates of outline text: the mesh's box spans the texture, v downwards.
void SetOutlineTextureCoordinates(RmMeshBuilder* builder);

} // namespace orbisk
