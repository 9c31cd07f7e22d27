/*
 * Builds PNG files in memory from a PngPicture, decodes them and checks the pixels, the record's
 * flags and the key colour that stands for transparency. Further tests count the snapshots
 * published while a tall picture is decoded, and damage a good file byte by byte at known places
 * to see it refused. Tests whose key colour is random seed the generator first.
 */
#include "loading/PngDecoder.h"

#include "core/Random15.h"
#include "tests/loading/ImageTestSupport.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace orbisk {
namespace {

using test::Decode;
using test::PngPicture;
using test::Row;

// The first channel is the row number plus one, so a decoded row can be told from one that is
// still zero. That holds for up to 255 rows.
PngPicture Rgb(int width, int height)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.rows.insert(picture.rows.end(), { uint8_t(y + 1), uint8_t(x), 7 });
    return picture;
}

TEST(PngDecoderTest, GreyOfFourBitsSpreadsOverTheFullRange)
{
    PngPicture picture;
    picture.width = 16;
    picture.height = 1;
    picture.colorType = PNG_COLOR_TYPE_GRAY;
    picture.bitDepth = 4;
    // Two pixels share a byte, the left one in the high half: i = 3 gives 0x67. The 16 pixels run
    // through all the greys from 0 to 15.
    for (int i = 0; i < 8; ++i)
        picture.rows.push_back(uint8_t((2 * i) << 4 | (2 * i + 1)));
    picture.hasKey = true;
    picture.key.gray = 15;
    const auto decoded = Decode(ContentType::Png, test::EncodePng(picture));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.depth, 24);
    EXPECT_EQ(image.trueColor, 1);
    // The decoder stores grey as three equal channels, and the flag keeps the fact that there is
    // no colour.
    EXPECT_EQ(image.flags, uint32_t(ImageRecord::kGreyOnly | ImageRecord::kTransparentKey));
    for (int x = 0; x < 16; ++x) {
        const uint8_t* pixel = Row(image, 0) + 3 * x;
        // Four bits widen to eight by a factor of 17, so that 15 becomes exactly 255.
        EXPECT_EQ(pixel[0], 17 * x);
        EXPECT_EQ(pixel[1], 17 * x);
        EXPECT_EQ(pixel[2], 17 * x);
    }
    // The key is the transparent grey as the pixels have it: white.
    EXPECT_EQ(image.keyColor.red, 255);
    EXPECT_EQ(image.keyColor.blue, 255);
}

TEST(PngDecoderTest, PaletteTransparencyBecomesAKeyColor)
{
    SeedRandom15(5);
    PngPicture picture;
    picture.width = 4;
    picture.height = 2;
    picture.colorType = PNG_COLOR_TYPE_PALETTE;
    picture.palette = { { 10, 10, 10 }, { 200, 0, 0 }, { 0, 200, 0 }, { 0, 0, 200 } };
    // One opacity per palette entry. Half is 128, so 200 stays opaque, while 127 and 0 become
    // transparent.
    picture.transparency = { 255, 200, 127, 0 };
    picture.rows = { 0, 1, 2, 3, 3, 2, 1, 0 };
    const auto decoded = Decode(ContentType::Png, test::EncodePng(picture));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(image.trueColor, 0);
    EXPECT_EQ(image.paletteCount, 4);
    EXPECT_EQ(image.alphaMask, 0xFFu);
    EXPECT_EQ(image.flags, uint32_t(ImageRecord::kTransparentKey));
    // The pixels keep their indices; only the palette entries are changed to the key.
    EXPECT_EQ(Row(image, 1)[0], 3);
    // Entries below half opacity take the key; the others keep their colour.
    EXPECT_EQ(image.palette[1].red, 200);
    for (int i : { 2, 3 }) {
        EXPECT_EQ(image.palette[i].red, image.keyColor.red);
        EXPECT_EQ(image.palette[i].green, image.keyColor.green);
        EXPECT_EQ(image.palette[i].blue, image.keyColor.blue);
    }
    EXPECT_EQ(image.keyColor.flags, 1);

    // A palette of greys marks the picture grey.
    picture.palette = { { 0, 0, 0 }, { 9, 9, 9 }, { 80, 80, 80 }, { 255, 255, 255 } };
    // With no opacities left the key flag must be gone too, which leaves only the grey flag.
    picture.transparency.clear();
    const auto grey = Decode(ContentType::Png, test::EncodePng(picture));
    ASSERT_TRUE(grey.image);
    EXPECT_EQ(grey.image->flags, uint32_t(ImageRecord::kGreyOnly));
}

TEST(PngDecoderTest, SixteenBitSamplesKeepTheirHighByte)
{
    PngPicture picture;
    picture.width = 1;
    picture.height = 1;
    picture.bitDepth = 16;
    picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // The samples are given low byte first, so 0x34, 0x12 is the value 0x1234, and its high byte
    // 0x12 is what remains.
    picture.rows = { 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF, 0xFF };
    const auto decoded = Decode(ContentType::Png, test::EncodePng(picture));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.depth, 32);
    EXPECT_EQ(image.alphaMask, 0xFF000000u);
    const uint8_t* pixel = Row(image, 0);
    EXPECT_EQ(pixel[0], 0x12);
    EXPECT_EQ(pixel[1], 0x56);
    EXPECT_EQ(pixel[2], 0x9A);
    EXPECT_EQ(pixel[3], 0xFF);
}

TEST(PngDecoderTest, TallPicturesPublishSnapshotsPerPass)
{
    // A picture of 64 rows publishes nothing; the first height that does is 65.
    EXPECT_TRUE(Decode(ContentType::Png, test::EncodePng(Rgb(3, 64))).partials.empty());

    const auto decoded = Decode(ContentType::Png, test::EncodePng(Rgb(3, 65)));
    ASSERT_TRUE(decoded.image);
    // The snapshots are 65 / 5 = 13 rows apart, starting with row 0.
    ASSERT_EQ(decoded.partials.size(), 5u);
    // After rows 0, 13, 26, 39 and 52.
    const ImageRecord& second = *decoded.partials[1];
    // The second snapshot is taken after row 13, whose first channel is 13 + 1. Row 14 is still
    // empty.
    EXPECT_EQ(Row(second, 13)[0], 14);
    EXPECT_EQ(Row(second, 14)[0], 0);
    EXPECT_EQ(Row(*decoded.image, 64)[0], 65);

    PngPicture interlaced = Rgb(3, 65);
    interlaced.interlaced = true;
    const auto passes = Decode(ContentType::Png, test::EncodePng(interlaced));
    ASSERT_TRUE(passes.image);
    // An interlaced PNG is sent in 7 passes, and 5 snapshots in each make 35.
    EXPECT_EQ(passes.partials.size(), 35u);
    for (int y = 0; y < 65; ++y)
        ASSERT_EQ(Row(*passes.image, y)[0], y + 1);
}

TEST(PngDecoderTest, BrokenFilesGiveNoImage)
{
    const std::string good = test::EncodePng(Rgb(5, 5));
    ASSERT_TRUE(Decode(ContentType::Png, good).image);
    std::string badCrc = good;
    badCrc[29] ^= 1; // the header chunk's CRC
    // A header asking for 100000 x 100000 pixels, with its CRC made right.
    std::string huge = good;
    // After the 8-byte signature come the chunk's length and type, 4 bytes each, so the width is
    // at 16 and the height at 20, high byte first. 0x000186A0 is 100000.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = (char)0x86, huge[19] = (char)0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = (char)0x86, huge[23] = (char)0xA0;
    // The CRC covers the 4-byte type and the 13 bytes of header data, 17 from offset 12. With the
    // old CRC the file would be refused for that and the size would never be tested.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
    // The CRC is stored high byte first, so the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : { Case { "empty", "" }, Case { "signature only", good.substr(0, 8) },
             Case { "cut in the data", good.substr(0, good.size() - 20) },
             Case { "bad header CRC", badCrc }, Case { "too large", huge } }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(ContentType::Png, c.bytes).image);
    }
}

} // namespace
} // namespace orbisk
