/*
 * Decodes small bitmaps built in memory and checks the image record that comes out: its size,
 * depth, masks and palette, and single pixels read back as colours. The accepted ones cover
 * palette, 24-bit and bit-field pixels, with rows stored from the bottom and from the top. The
 * last test goes through malformed or unsupported bitmaps and expects no image from any of them.
 */
#include "loading/BmpDecoder.h"

#include "tests/loading/ImageTestSupport.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::Decode;
using test::MakeBmp;
using test::PixelRgb;

TEST(BmpDecoderTest, PalettisedBitmapBecomesASquareRecord)
{
    // 100 x 50, bottom-up: the stored first row (the picture's bottom) is index 1.
    std::string rows(100 * 50, '\2');
    std::fill(rows.begin(), rows.begin() + 100, '\1');
    // Each entry takes four bytes in the order blue, green, red, unused, so 4 + 2 is the red byte
    // of entry 1 and 8 + 0 the blue byte of entry 2.
    std::vector<uint8_t> table(256 * 4);
    table[4 + 2] = 0xC0; // entry 1: red
    table[8 + 0] = 0x30; // entry 2: blue
    const auto decoded = Decode(ContentType::Bmp, MakeBmp(100, 50, 8, rows, table));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(image.trueColor, 0);
    EXPECT_EQ(image.paletteCount, 256);
    // The record's row 0 is the top of the picture, so the stored first row, in red, has to turn
    // up in row 63.
    EXPECT_EQ(PixelRgb(image, 0, 63), (test::Rgb { 0xC0, 0, 0 }));
    EXPECT_EQ(PixelRgb(image, 0, 0), (test::Rgb { 0, 0, 0x30 }));
}

TEST(BmpDecoderTest, TrueColourLayouts)
{
    // Top-down 24 bits: blue, green, red bytes, rows padded to 4.
    std::string rows = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8)
        + std::string("\x07\x08\x09\x0A\x0B\x0C\0\0", 8);
    // The negative height says that the top row is stored first. Two pixels take 6 bytes, padded
    // to 8; the first pixel's bytes 1, 2, 3 read as red 3, green 2, blue 1.
    const auto top = Decode(ContentType::Bmp, MakeBmp(2, -2, 24, rows));
    ASSERT_TRUE(top.image);
    EXPECT_EQ(top.image->redMask, 0xFF0000u);
    EXPECT_EQ(PixelRgb(*top.image, 0, 0), (test::Rgb { 3, 2, 1 }));
    EXPECT_EQ(PixelRgb(*top.image, 15, 15), (test::Rgb { 12, 11, 10 }));

    // 16 bits with 5-6-5 bit fields after the info header.
    std::string masks;
    test::PutLittle32(masks, 0xF800);
    test::PutLittle32(masks, 0x07E0);
    test::PutLittle32(masks, 0x001F);
    const auto fields
        = Decode(ContentType::Bmp, MakeBmp(1, 1, 16, std::string("\xE0\x07\0\0", 4), {}, 3, masks));
    // The pixel bytes E0 07 are 0x07E0 in little-endian order: all six green bits set, and 63 of
    // 63 widens to 255.
    ASSERT_TRUE(fields.image);
    EXPECT_EQ(fields.image->greenMask, 0x07E0u);
    EXPECT_EQ(PixelRgb(*fields.image, 0, 0), (test::Rgb { 0, 255, 0 }));
}

TEST(BmpDecoderTest, RefusedBitmaps)
{
    // Eight bytes are two padded rows, enough for 2 x 2 pixels at 1, 4 or 8 bits, so those cases
    // do not lack pixel data. At 24 bits, 4 x 4 pixels need four rows of 12 bytes, 48 in all.
    const std::string rows(8, '\0');
    std::string shortInfo = MakeBmp(1, 1, 24, rows);
    // The file header takes 14 bytes, so this is the low byte of the info header's own size, now
    // below the 40 bytes of the standard one.
    shortInfo[14] = 12;
    std::string farPixels = MakeBmp(1, 1, 24, rows);
    farPixels[11] = 0x10; // pixels 1 MB after the header
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c :
        { Case { "empty", "" }, Case { "not BM", "XM" + MakeBmp(1, 1, 24, rows).substr(2) },
            Case { "4 bits", MakeBmp(2, 2, 4, rows) }, Case { "1 bit", MakeBmp(2, 2, 1, rows) },
            Case { "run lengths", MakeBmp(2, 2, 8, rows, {}, 1) },
            Case { "bit fields at 24 bits", MakeBmp(1, 1, 24, rows, {}, 3, std::string(12, '\0')) },
            Case { "no width", MakeBmp(0, 1, 24, rows) },
            Case { "no height", MakeBmp(1, 0, 24, rows) },
            Case { "negative width", MakeBmp(-4, 1, 24, rows) },
            Case { "huge", MakeBmp(1000000000, 1000000000, 32, rows) },
            Case { "pixels cut short", MakeBmp(4, 4, 24, rows) },
            Case { "info header too short", shortInfo }, Case { "header too long", farPixels } }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(ContentType::Bmp, c.bytes).image);
    }
}

} // namespace
} // namespace orbisk
