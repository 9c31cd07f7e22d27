/*
 * Turns laid-out text into retained-mode mesh builders, by two routes. For bitmap text the
 * coverage map is packed to one bit per pixel, cut into tile textures, and each tile gets a front
 * and a back face whose texture coordinates run over its used part. For outline text the ready
 * vertex, normal and face arrays go into the builder in one call, and texture coordinates are a
 * separate later step taken from the mesh's box. A builder that cannot be filled is released
 * before null is returned.
 */
#include "geometry/TextMeshes.h"

#include "geometry/OutlineTextMesh.h"
#include "geometry/TextBitmap.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"
#include "render/TextureResource.h"

#include <cstdlib>
#include <vector>

namespace orbisk {

namespace {

// The coverage bitmap as one bit per pixel, most significant bit first.
std::vector<uint8_t> PackBits(const FontBitmap& bitmap, int32_t& bytesPerLine)
{
    // Rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2 bytes per line.
    bytesPerLine = (bitmap.GetWidth() + 7) / 8;
    std::vector<uint8_t> bits(size_t(bytesPerLine) * bitmap.GetHeight(), 0);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.Row(y);
        uint8_t* out = &bits[size_t(y) * bytesPerLine];
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            // Coverage of 128 or more counts as text, less as background. Pixel x = 10 lands in
            // byte 10 >> 3 = 1 with mask 0x80 >> 2 = 0x20.
            if (row[x] >= 128)
                out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return bits;
}

} // namespace

RmMeshBuilder* MakeBitmapTextMesh(const TextBitmap& text, const TextRect& rect,
    const float color[3], float alpha, const TileLayout& layout,
    std::unique_ptr<TiledTexture>& tiles)
{
    const FontBitmap& bitmap = text.bitmap;
    if (text.status != TextBitmap::Status::Drawn || bitmap.IsEmpty())
        return nullptr;
    MonoBitmap mono;
    // mono holds a bare pointer into bits, so bits has to stay alive until SplitBitmap returns.
    // PackBits also fills mono.bytesPerLine.
    const std::vector<uint8_t> bits = PackBits(bitmap, mono.bytesPerLine);
    mono.width = bitmap.GetWidth();
    mono.height = bitmap.GetHeight();
    mono.bits = bits.data();
    std::unique_ptr<TiledTexture> made = layout.SplitBitmap(mono, color[0], color[1], color[2]);
    if (!made || made->tiles.empty())
        return nullptr;

    const std::vector<TextTileQuad> quads = MakeTileQuads(
        rect, bitmap.GetWidth(), bitmap.GetHeight(), made->tileWidth, made->tileHeight);
    // The loop below looks up a tile for each quad, so the two cuts of the bitmap must agree in
    // number.
    if (quads.size() != made->tiles.size())
        return nullptr;
    std::vector<RmVector> vertices;
    std::vector<uint32_t> faceData;
    vertices.reserve(quads.size() * 8);
    // Per quad two faces of five entries each (the corner count 4 and four indices), and one 0 at
    // the end that closes the list.
    faceData.reserve(quads.size() * 10 + 1);
    for (const TextTileQuad& q : quads) {
        const auto first = uint32_t(vertices.size());
        // The first quad faces +z, the second -z (towards the default viewer).
        vertices.insert(vertices.end(),
            { { q.left, q.top, 0 }, { q.left, q.bottom, 0 }, { q.right, q.bottom, 0 },
                { q.right, q.top, 0 }, { q.left, q.top, 0 }, { q.right, q.top, 0 },
                { q.right, q.bottom, 0 }, { q.left, q.bottom, 0 } });
        faceData.insert(faceData.end(),
            { 4, first, first + 1, first + 2, first + 3, 4, first + 4, first + 5, first + 6,
                first + 7 });
    }
    faceData.push_back(0);

    RmMeshBuilder* builder = D3drmCreateMeshBuilder();
    if (!builder)
        return nullptr;
    int32_t faceCount = 0;
    RmFace** faces = nullptr;
    // The faces are used below as pairs 2 * i and 2 * i + 1, so a count other than two per quad is
    // treated like a failed call.
    if (RmFailed(D3drmMeshBuilderAddFaces(builder, uint32_t(vertices.size()), vertices.data(), 0,
            nullptr, faceData.data(), &faceCount, &faces))
        || faceCount != int32_t(quads.size() * 2)) {
        D3drmReleaseArray(faces, faceCount);
        D3drmObjectRelease(builder);
        return nullptr;
    }
    D3drmMeshBuilderSetColor(builder, D3drmCreateColorRGBA(1, 1, 1, alpha));
    for (size_t i = 0; i < quads.size(); ++i) {
        const TextTileQuad& q = quads[i];
        // Tiles are stored row by row: with 3 columns, row 1 and column 2 is tile 1 * 3 + 2 = 5.
        RmTexture* texture = made->tiles[size_t(q.row) * made->columns + q.column].texture;
        RmFace* front = faces[2 * i];
        RmFace* back = faces[2 * i + 1];
        // Both tables follow the corner order of the vertices inserted above, with v = 0 at the
        // top edge. The back face winds the other way but keeps u = 0 at the left edge, so the two
        // sides share one mapping.
        const float frontUv[4][2] = { { 0, 0 }, { 0, q.vMax }, { q.uMax, q.vMax }, { q.uMax, 0 } };
        const float backUv[4][2] = { { 0, 0 }, { q.uMax, 0 }, { q.uMax, q.vMax }, { 0, q.vMax } };
        for (uint32_t corner = 0; corner < 4; ++corner) {
            D3drmFaceSetTextureCoordinates(front, corner, frontUv[corner][0], frontUv[corner][1]);
            D3drmFaceSetTextureCoordinates(back, corner, backUv[corner][0], backUv[corner][1]);
        }
        D3drmFaceSetTexture(front, texture);
        D3drmFaceSetTexture(back, texture);
    }
    D3drmReleaseArray(faces, faceCount);
    D3drmMeshBuilderSetTextureTopology(builder, 0, 0);
    D3drmMeshBuilderSetPerspective(builder, 1);
    // Handed over only now that nothing can fail any more; tiles the caller held before are
    // destroyed by this assignment.
    tiles = std::move(made);
    return builder;
}

RmMeshBuilder* MakeOutlineTextMesh(const OutlineTextMesh& mesh)
{
    RmMeshBuilder* builder = D3drmCreateMeshBuilder();
    if (!builder)
        return nullptr;
    // No faces gives an empty builder instead of null, so the caller can tell empty text from a
    // failure.
    if (mesh.faceCount == 0)
        return builder;
    D3drmMeshBuilderReserveSpace(
        builder, uint32_t(mesh.vertices.size()), uint32_t(mesh.normals.size()), mesh.faceCount);
    if (RmFailed(D3drmMeshBuilderAddFaces(builder, uint32_t(mesh.vertices.size()),
            mesh.vertices.data(), uint32_t(mesh.normals.size()), mesh.normals.data(),
            mesh.faceData.data(), nullptr, nullptr))) {
        D3drmObjectRelease(builder);
        return nullptr;
    }
    return builder;
}

void SetOutlineTextureCoordinates(RmMeshBuilder* builder)
{
    if (!builder)
        return;
    RmBox box;
    D3drmMeshBuilderGetBox(builder, &box);
    const float width = box.max.x - box.min.x, height = box.max.y - box.min.y;
    // A box without width or height would divide by zero; the factor 0 puts all its vertices at u
    // = 0 or v = 1 instead. With a width of 4, a vertex 1 from the left edge gets u = 0.25.
    const float fx = width != 0 ? 1 / width : 0, fy = height != 0 ? 1 / height : 0;
    uint32_t count = 0;
    RmVector* vertices = nullptr;
    D3drmMeshBuilderGetVertices(builder, &count, &vertices, nullptr, nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        D3drmMeshBuilderSetTextureCoordinates(
            builder, i, (vertices[i].x - box.min.x) * fx, 1 - (vertices[i].y - box.min.y) * fy);
    }
    // The vertex array belongs to this function after the call and is given back with free.
    std::free(vertices);
}

} // namespace orbisk
