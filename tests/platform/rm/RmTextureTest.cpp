/*
 * Checks how client images become RGBA texels and how a texture keeps up with its image. The
 * conversion tests call RmTexture::ConvertImage on tiny images whose texels can be worked out by
 * hand; textures come from a context created without GL, since nothing is drawn. An image just
 * points at its pixels and palette, so each test keeps those buffers alive while it uses the
 * image.
 */
#include "platform/rm/RmTexture.h"

#include "platform/rm/RmContext.h"

#include <gtest/gtest.h>

namespace orbisk {

namespace {

RmImage MakeImage(int width, int height, int depth, void* pixels, int stride)
{
    // Masks, palette and palette count start at zero; a caller sets the ones its layout needs. The
    // stride is in bytes.
    RmImage image {};
    image.width = width, image.height = height, image.aspectX = image.aspectY = 1;
    image.depth = depth, image.trueColor = 1, image.stride = stride, image.pixels = pixels;
    return image;
}

std::vector<uint8_t> Texel(const std::vector<uint8_t>& texels, int i)
{
    // i counts on through the rows: in a 2 x 2 image texel 2 starts the second row.
    return { texels.begin() + i * 4, texels.begin() + i * 4 + 4 };
}

} // namespace

TEST(RmTextureTest, ConvertsTrueColourLayoutsByTheirMasks)
{
    struct Case {
        const char* what;
        int depth;
        std::vector<uint8_t> bytes;
        uint32_t masks[3];
        std::vector<uint8_t> expected;
    };
    // Masks stand in the order red, green, blue and apply to the pixel read low byte first. The
    // bytes 0x10, 0x7C make 0x7C10, so blue is 16, which scales to 16 * 255 / 31 = 132.
    const Case cases[] = {
        { "24-bit red first", 24, { 10, 20, 30 }, { 0xFF, 0xFF00, 0xFF0000 }, { 10, 20, 30, 255 } },
        { "24-bit blue first", 24, { 10, 20, 30 }, { 0xFF0000, 0xFF00, 0xFF },
            { 30, 20, 10, 255 } },
        { "32-bit with alpha ignored", 32, { 1, 2, 3, 0 }, { 0xFF0000, 0xFF00, 0xFF },
            { 3, 2, 1, 255 } },
        // 5-5-5: red 31, green 0, blue 16.
        { "16-bit 5-5-5", 16, { 0x10, 0x7C }, { 0x7C00, 0x3E0, 0x1F }, { 255, 0, 132, 255 } },
        { "8-bit grey", 8, { 77 }, { 0xFF, 0xFF, 0xFF }, { 77, 77, 77, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the cases are const and MakeImage takes a writable pointer.
        std::vector<uint8_t> bytes = c.bytes;
        RmImage image = MakeImage(1, 1, c.depth, bytes.data(), static_cast<int>(bytes.size()));
        image.redMask = c.masks[0], image.greenMask = c.masks[1], image.blueMask = c.masks[2];
        std::vector<uint8_t> texels;
        ASSERT_TRUE(RmTexture::ConvertImage(image, texels));
        EXPECT_EQ(texels, c.expected);
    }
}

TEST(RmTextureTest, PaletteIndicesBeyondThePaletteAreBlack)
{
    std::vector<uint8_t> pixels = { 0, 1, 2, 200 };
    RmPaletteEntry palette[3] = { { 10, 20, 30, 0 }, { 40, 50, 60, 0 }, { 70, 80, 90, 1 } };
    // Rows are padded: stride 3 for 2 pixels.
    std::vector<uint8_t> padded = { pixels[0], pixels[1], 99, pixels[2], pixels[3], 99 };
    // A reader that ignored the stride would take the padding byte 99 as texel 2 and give black
    // instead of 70, 80, 90.
    RmImage image = MakeImage(2, 2, 8, padded.data(), 3);
    image.trueColor = 0, image.paletteCount = 3, image.palette = palette;
    std::vector<uint8_t> texels;
    ASSERT_TRUE(RmTexture::ConvertImage(image, texels));
    EXPECT_EQ(Texel(texels, 1), (std::vector<uint8_t> { 40, 50, 60, 255 }));
    EXPECT_EQ(Texel(texels, 2), (std::vector<uint8_t> { 70, 80, 90, 255 }));
    EXPECT_EQ(Texel(texels, 3), (std::vector<uint8_t> { 0, 0, 0, 255 }));
}

TEST(RmTextureTest, RefusesImagesItCannotTrust)
{
    uint8_t pixels[64] = {};
    RmPaletteEntry palette[1] = {};
    struct Case {
        const char* what;
        RmImage image;
    };
    auto image = [&](auto change) {
        // Each case changes a fresh 4 x 4 image whose rows need 4 * 4 = 16 bytes, so a stride of
        // 15 is one byte short.
        RmImage result = MakeImage(4, 4, 32, pixels, 16);
        change(result);
        return result;
    };
    const Case cases[] = {
        { "no pixels", image([](RmImage& i) { i.pixels = nullptr; }) },
        { "zero width", image([](RmImage& i) { i.width = 0; }) },
        { "negative height", image([](RmImage& i) { i.height = -4; }) },
        { "huge side", image([](RmImage& i) { i.width = 1 << 20; }) },
        { "stride too small", image([](RmImage& i) { i.stride = 15; }) },
        { "odd depth", image([](RmImage& i) { i.depth = 12; }) },
        { "palette missing",
            image([](RmImage& i) { i.depth = 8, i.trueColor = 0, i.stride = 4; }) },
        { "palette too long", image([&](RmImage& i) {
             // An 8-bit index reaches 256 entries, so 257 is one too many. The array holds a
             // single entry, so the count has to be refused before the entries are read.
             i.depth = 8, i.trueColor = 0, i.stride = 4, i.palette = palette, i.paletteCount = 257;
         }) },
        { "palette of 16 bits", image([&](RmImage& i) {
             i.depth = 16, i.trueColor = 0, i.palette = palette, i.paletteCount = 1;
         }) },
    };
    auto context = RmContext::Create(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> texels;
        EXPECT_FALSE(RmTexture::ConvertImage(c.image, texels));
        EXPECT_FALSE(context->CreateTexture(&c.image));
    }
    EXPECT_FALSE(context->CreateTexture(nullptr));
}

TEST(RmTextureTest, KeepsItsOwnTexelsAndRereadsTheImageWhenToldItChanged)
{
    auto context = RmContext::Create(false);
    std::vector<uint8_t> pixels = { 255, 0, 0, 0, 255, 0 };
    RmImage image = MakeImage(2, 1, 24, pixels.data(), 6);
    image.redMask = 0xFF, image.greenMask = 0xFF00, image.blueMask = 0xFF0000;
    auto texture = context->CreateTexture(&image);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetImage(), &image);

    // Turns the first pixel from red to blue in the caller's buffer; the texture shows it after
    // Changed, not before.
    pixels[0] = 0, pixels[2] = 255;
    EXPECT_EQ(Texel(texture->GetTexels(), 0), (std::vector<uint8_t> { 255, 0, 0, 255 }));
    ASSERT_EQ(texture->Changed(true, false), kRmOk);
    EXPECT_EQ(Texel(texture->GetTexels(), 0), (std::vector<uint8_t> { 0, 0, 255, 255 }));

    // Decal transparency marks texels of the transparent colour, now and after changes.
    texture->SetDecalTransparentColor(RmCreateColorRGB(0, 1, 0));
    // Bytes 3 and 7 are the alpha of texels 0 and 1. Setting the colour has no effect while
    // transparency is off.
    EXPECT_EQ(texture->GetTexels()[7], 255);
    texture->SetDecalTransparency(true);
    EXPECT_EQ(texture->GetTexels()[7], 0);
    EXPECT_EQ(texture->GetTexels()[3], 255);
    // Rereading starts from the image again, so the key must be applied anew for byte 7 to stay 0.
    ASSERT_EQ(texture->Changed(true, true), kRmOk);
    EXPECT_EQ(texture->GetTexels()[7], 0);

    // An image that became unreadable keeps the last good texels.
    image.stride = 1;
    EXPECT_EQ(texture->Changed(true, false), kRmErrBadValue);
    EXPECT_EQ(texture->GetWidth(), 2);
}

} // namespace orbisk
