/*
 * Checks the meshes that text is shown with, first as data and then by rendering them. Bitmap text
 * goes from MakeTextBitmap to a mesh of textured tiles; outline text goes from an outline font
 * through OutlineText and BuildOutlineTextMesh to a mesh builder. Both must be visible from the
 * front and from behind, so the rendering tests turn the frame half round and read the picture
 * again. The fonts come from BrowserTextFonts, so glyph sizes are checked within ranges.
 */
#include "geometry/BrowserFonts.h"
#include "geometry/OutlineText.h"
#include "geometry/OutlineTextMesh.h"
#include "geometry/TextBitmap.h"
#include "geometry/TextMeshes.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/TextureResource.h"
#include "tests/geometry/TextTestSupport.h"
#include "tests/geometry/TextViewTestSupport.h"

#include <algorithm>

namespace orbisk::test {

namespace {

// Walks pixels of four bytes and compares the first three with the colour, each within 24; the
// fourth byte is not looked at.
int CountNear(const std::vector<uint8_t>& pixels, int width, int height, Rgb color)
{
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = (size_t(y) * width + x) * 4;
            count += NearColor({ pixels[i], pixels[i + 1], pixels[i + 2] }, color, 24) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

using TextMeshTest = TextViewTest;

TEST_F(TextMeshTest, BitmapTextTilesOnTwoSidedQuads)
{
    BrowserTextFonts fonts;
    FontStyleNode style;
    style.Size(1.2f).Justify({ "MIDDLE", "MIDDLE" }).Family({ "SANS" });
    TextLayout layout = ReadLayout(Strings({ "Letters", "ABC abc" }), style.Get());
    TextRect rect;
    const TextBitmap text = MakeTextBitmap(layout, fonts, &rect);
    ASSERT_EQ(text.status, TextBitmap::Status::Drawn);
    // 72 points: two lines of 112 pixels and one bitmap wider than one tile.
    EXPECT_GT(text.bitmap.GetWidth(), 256);
    EXPECT_LT(text.bitmap.GetWidth(), 512);

    const float yellow[3] = { 1, 0.8f, 0 };
    std::unique_ptr<TiledTexture> tiles;
    RmMeshBuilder* mesh = MakeBitmapTextMesh(text, rect, yellow, 1, TileLayout(), tiles);
    ASSERT_TRUE(mesh);
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->rows, 1);
    EXPECT_EQ(tiles->columns, 2);
    // Two tiles, each with a front and a back quad, make 4 faces, and 4 vertices for each face
    // make 16.
    EXPECT_EQ(mesh->GetVertexCount(), 16u);
    EXPECT_EQ(mesh->GetFaceCount(), 4u);
    RmBox box;
    ASSERT_TRUE(mesh->GetBox(box));
    EXPECT_NEAR(box.min.x, rect.left, 1e-5);
    EXPECT_NEAR(box.max.x, rect.right, 1e-5);
    // Two lines of size 1.2 are 2.4 high, and MIDDLE puts half of that above the origin.
    EXPECT_NEAR(box.max.y, 1.2, 1e-5);
    EXPECT_NEAR(box.min.y, -1.2, 1e-5);

    m_visuals.push_back(std::make_unique<MeshVisual>(AddFrame(), mesh));
    auto pixels = RenderAndRead("front");
    // The yellow 1, 0.8, 0 in bytes.
    const int lit = CountNear(pixels, kWidth, kHeight, { 255, 204, 0 });
    EXPECT_GT(lit, 300);
    // Nothing but the letters: the tiles' background is see-through.
    EXPECT_EQ(CountNear(pixels, kWidth, kHeight, { 0, 0, 0 }) + lit
            + CountNear(pixels, kWidth, kHeight, { 128, 102, 0 }),
        kWidth * kHeight);

    // From behind the text shows too, mirrored.
    m_frames.back()->AddRotation(0, 1, 0, 3.14159265f);
    pixels = RenderAndRead("back");
    EXPECT_GT(CountNear(pixels, kWidth, kHeight, { 255, 204, 0 }), 300);
}

TEST_F(TextMeshTest, OutlineTextIsATwoSidedMeshOfTheGlyphs)
{
    BrowserTextFonts fonts;
    TextLayout layout = ReadLayout(Strings({ "Hi" }));
    // The last argument asks for an outline font. The result can be null, so it is checked before
    // it is dereferenced.
    Font* font = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, 72, true);
    ASSERT_TRUE(font);
    OutlineText text(layout, *font);
    OutlineTextMesh mesh;
    BuildOutlineTextMesh(text, mesh);
    ASSERT_GT(mesh.faceCount, 4u);
    EXPECT_EQ(mesh.faceCount % 2, 0u);
    EXPECT_FALSE(mesh.truncated);
    // Each triangle twice: once with the front normal, once reversed with the back normal, and
    // the front one clockwise as seen from the default viewer (from -z in the renderer's terms).
    const std::vector<uint32_t>& data = mesh.faceData;
    // A face is 7 numbers: the corner count 3, then three pairs of vertex and normal index. A step
    // of 14 takes a front face and its back face together. The 1 taken off the size leaves out the
    // closing 0: two such pairs are 28 numbers plus that 0, and the loop runs for f = 0 and 14.
    for (size_t f = 0; f + 14 <= data.size() - 1; f += 14) {
        ASSERT_EQ(data[f], 3u);
        ASSERT_EQ(data[f + 7], 3u);
        EXPECT_EQ(data[f + 2], 0u);
        EXPECT_EQ(data[f + 9], 1u);
        EXPECT_EQ(data[f + 1], data[f + 8]);
        // The back face starts at the same corner and has the other two swapped, which reverses
        // its direction.
        EXPECT_EQ(data[f + 3], data[f + 12]);
        EXPECT_EQ(data[f + 5], data[f + 10]);
        const RmVector& a = mesh.vertices[data[f + 1]];
        const RmVector& b = mesh.vertices[data[f + 3]];
        const RmVector& c = mesh.vertices[data[f + 5]];
        // Twice the signed area, negative when clockwise with y upwards: the corners (0,0), (0,1),
        // (1,0) give -1. Zero is allowed for triangles without area.
        EXPECT_LE((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0);
    }
    EXPECT_EQ(data.back(), 0u);
    // The glyphs stand on the baseline at the origin.
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const RmVector& v : mesh.vertices) {
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
        EXPECT_EQ(v.z, 0);
    }
    // Allows a left margin from 0 to 0.2.
    EXPECT_NEAR(minX, 0.1, 0.1);
    EXPECT_GT(maxX, 0.6);
    EXPECT_LT(maxX, 1.4);
    // A capital is about 0.73 of the em, and the size is the cell of 1.16 em.
    EXPECT_NEAR(maxY, 0.63, 0.05);

    RmMeshBuilder* builder = MakeOutlineTextMesh(mesh);
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->GetFaceCount(), mesh.faceCount);
    SetOutlineTextureCoordinates(builder);
    // Starting values outside the valid range, so the checks also fail if the call writes nothing.
    float u = -1, v = -1;
    builder->GetTextureCoordinates(0, u, v);
    EXPECT_GE(u, 0);
    EXPECT_LE(u, 1);
    // This builder is not handed to a MeshVisual as in the other tests, so the test releases it
    // itself.
    D3drmObjectRelease(builder);
}

TEST_F(TextMeshTest, OutlineTextReadsOnTheScreen)
{
    BrowserTextFonts fonts;
    FontStyleNode style;
    style.Justify({ "MIDDLE", "MIDDLE" }).Size(1.6f).Style("BOLD");
    // The second line has a letter outside ASCII, so more than plain Latin glyphs go through the
    // outline path.
    TextLayout layout = ReadLayout(Strings({ "Outline", "Ägypten & Co." }), style.Get());
    Font* font = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, 72, true);
    ASSERT_TRUE(font);
    OutlineText text(layout, *font);
    OutlineTextMesh mesh;
    BuildOutlineTextMesh(text, mesh);
    RmMeshBuilder* builder = MakeOutlineTextMesh(mesh);
    ASSERT_TRUE(builder);
    builder->SetColorRGB(1, 0.6f, 0.2f);
    m_visuals.push_back(std::make_unique<MeshVisual>(AddFrame(), builder));
    auto pixels = RenderAndRead("front");
    int lit = 0;
    // Looks at the first colour byte only, the strongest in this text colour of 1, 0.6, 0.2.
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 100 ? 1 : 0;
    EXPECT_GT(lit, 1500);
    // Seen from behind, the letters are there too.
    m_frames.back()->AddRotation(0, 1, 0, 3.14159265f);
    pixels = RenderAndRead("back");
    int back = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        back += pixels[i] > 40 ? 1 : 0;
    EXPECT_GT(back, 1500);
}

} // namespace orbisk::test
