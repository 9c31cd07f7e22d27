#include "geometry/BrowserFonts.h"
#include "geometry/TextBitmap.h"
#include "geometry/TextMeshes.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/TextureResource.h"
#include "tests/geometry/TextTestSupport.h"
#include "tests/geometry/TextViewTestSupport.h"

namespace orbisk::test {

namespace {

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
    EXPECT_EQ(mesh->GetVertexCount(), 16u);
    EXPECT_EQ(mesh->GetFaceCount(), 4u);
    RmBox box;
    ASSERT_TRUE(mesh->GetBox(box));
    EXPECT_NEAR(box.min.x, rect.left, 1e-5);
    EXPECT_NEAR(box.max.x, rect.right, 1e-5);
    EXPECT_NEAR(box.max.y, 1.2, 1e-5);
    EXPECT_NEAR(box.min.y, -1.2, 1e-5);

    m_visuals.push_back(std::make_unique<MeshVisual>(AddFrame(), mesh));
    auto pixels = RenderAndRead("front");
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

} // namespace orbisk::test
