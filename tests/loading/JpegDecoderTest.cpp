/*
 * Encodes small pictures as JPEG in memory, decodes them and checks the layout of the record, the
 * snapshots published on the way and the files that are refused. JPEG is lossy, so pixel values
 * are compared within a tolerance. Pictures of one colour keep that loss small and let one pixel
 * stand for the rest.
 */
#include "loading/JpegDecoder.h"

#include "tests/loading/ImageTestSupport.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::Decode;
using test::Row;

std::vector<uint8_t> Solid(int width, int height, std::vector<uint8_t> pixel)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return pixels;
}

TEST(JpegDecoderTest, ColourIsStoredBlueGreenRed)
{
    const auto decoded
        = Decode(ContentType::Jpeg, test::EncodeJpeg(10, 100, 3, Solid(10, 100, { 250, 10, 10 })));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.depth, 24);
    // Rows are padded to multiples of 4 bytes: 10 pixels take 30, so the stride is 32.
    EXPECT_EQ(image.stride, 32);
    EXPECT_EQ(image.redMask, 0xFF0000u);
    EXPECT_EQ(image.blueMask, 0xFFu);
    const uint8_t* pixel = Row(image, 50) + 3 * 5;
    EXPECT_NEAR(pixel[2], 250, 4);
    EXPECT_NEAR(pixel[1], 10, 4);
    EXPECT_NEAR(pixel[0], 10, 4);
    // Snapshots after rows 21, 41, 61 and 81.
    ASSERT_EQ(decoded.partials.size(), 4u);
    // Rows count from 0, so the first snapshot ends with row 20. Row 21 is not decoded yet and
    // reads as 0.
    EXPECT_NE(Row(*decoded.partials[0], 20)[2], 0);
    EXPECT_EQ(Row(*decoded.partials[0], 21)[2], 0);
}

TEST(JpegDecoderTest, GreyIsOneChannel)
{
    const auto decoded = Decode(ContentType::Jpeg, test::EncodeJpeg(7, 3, 1, Solid(7, 3, { 128 })));
    ASSERT_TRUE(decoded.image);
    EXPECT_EQ(decoded.image->depth, 8);
    // One grey channel is stored as true colour, so the byte is the grey itself and not a palette
    // index.
    EXPECT_EQ(decoded.image->trueColor, 1);
    EXPECT_EQ(decoded.image->stride, 8);
    EXPECT_NEAR(Row(*decoded.image, 2)[6], 128, 2);
}

TEST(JpegDecoderTest, AFileCutShortIsCompleted)
{
    // Stripes, so that most of the file is scan data.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            pixels.insert(pixels.end(), { uint8_t(x * 2), uint8_t(200 - (x % 7) * 20), 20 });
    const std::string file = test::EncodeJpeg(128, 128, 3, pixels);
    const auto decoded = Decode(ContentType::Jpeg, file.substr(0, file.size() / 2));
    ASSERT_TRUE(decoded.image);
    // Half of the file still gives a record of full height, and the top row, decoded before the
    // cut, has its proper colour.
    EXPECT_EQ(decoded.image->height, 128);
    EXPECT_NEAR(Row(*decoded.image, 0)[1], 200, 8);
}

TEST(JpegDecoderTest, RefusedFiles)
{
    std::string huge = test::EncodeJpeg(8, 8, 3, Solid(8, 8, { 1, 2, 3 }));
    // The frame header's height and width: 65000 x 65000.
    const std::size_t frame = huge.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // The marker takes 2 bytes, the length 2 and the precision 1, so the height is at frame + 5
    // and the width at frame + 7. The high byte comes first: 0xFD * 256 + 0xE8 = 65000.
    for (std::size_t at : { frame + 5, frame + 7 }) {
        huge[at] = static_cast<char>(0xFD);
        huge[at + 1] = static_cast<char>(0xE8);
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : { Case { "empty", "" }, Case { "not a JPEG", "GIF89a" },
             Case { "CMYK", test::EncodeJpeg(8, 8, 4, Solid(8, 8, { 0, 0, 0, 0 })) },
             Case { "too large", huge } }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(ContentType::Jpeg, c.bytes).image);
    }
}

} // namespace
} // namespace orbisk
