/*
 * Feeds small PPM files, written as string literals, through the shared Decode helper and checks
 * what comes back. Accepted files are judged by the bytes of their rows and by the partial images
 * collected on the way. Refused files are judged only by the absence of an image.
 */
#include "loading/PpmDecoder.h"

#include "tests/loading/ImageTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::Decode;
using test::Row;

TEST(PpmDecoderTest, SamplesAreScaledToTheirMaximum)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint8_t> pixel;
    };
    // A sample becomes sample * 255 / maximum, rounded to nearest: 500 of 1000 is 127.5 and gives
    // 128, 7 of 15 gives 119. Above 255 a binary sample takes two bytes, high byte first, so 80 00
    // is 32768 and gives 128. Binary cases pass their length because a zero byte among the samples
    // would otherwise end the string.
    for (const Case& c : {
             Case { "text, 255", "P3\n# a comment\n1 1\n255\n1 128 255\n", { 1, 128, 255 } },
             Case { "text, 1000", "P3 1 1 1000 1000 500 0", { 255, 128, 0 } },
             Case { "text, 1", "P3 1 1 1\n1 0 1", { 255, 0, 255 } },
             Case { "binary, 255", std::string("P6 1 1 255\n\x01\x80\xFF", 14), { 1, 128, 255 } },
             Case { "binary, 65535", std::string("P6 1 1 65535\n\xFF\xFF\x80\x00\x00\x01", 19),
                 { 255, 128, 0 } },
             Case { "binary, 15", std::string("P6\n1 1\n15\n\x0F\x00\x07", 13), { 255, 0, 119 } },
         }) {
        SCOPED_TRACE(c.what);
        const auto decoded = Decode(ContentType::Ppm, c.bytes);
        ASSERT_TRUE(decoded.image);
        EXPECT_EQ(decoded.image->depth, 24);
        EXPECT_EQ(decoded.image->redMask, 0xFFu);
        EXPECT_EQ(
            std::vector<uint8_t>(Row(*decoded.image, 0), Row(*decoded.image, 0) + 3), c.pixel);
    }
}

TEST(PpmDecoderTest, SnapshotsEveryFifthOfTheRows)
{
    std::string ten = "P3 1 10 255";
    for (int y = 0; y < 10; ++y)
        ten += " " + std::to_string(y + 1) + " 0 0";
    const auto decoded = Decode(ContentType::Ppm, ten);
    ASSERT_TRUE(decoded.image);
    // The three bytes of the single pixel are padded to four.
    EXPECT_EQ(decoded.image->stride, 4);
    // After rows 0, 2, 4, 6 and 8.
    ASSERT_EQ(decoded.partials.size(), 5u);
    // This partial was taken after row 2, so that row holds its 3 while row 3 is still zero.
    EXPECT_EQ(Row(*decoded.partials[1], 2)[0], 3);
    EXPECT_EQ(Row(*decoded.partials[1], 3)[0], 0);
    EXPECT_EQ(Row(*decoded.image, 9)[0], 10);

    // Four rows are fewer than five, so a fifth of them is no whole row and no partial is made.
    EXPECT_TRUE(Decode(ContentType::Ppm, "P3 1 4 255 1 1 1 2 2 2 3 3 3 4 4 4").partials.empty());
}

TEST(PpmDecoderTest, RefusedFiles)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // 65536 is one above the largest maximum that the scaling test accepts. A 2 x 1 image needs
    // six samples; the two short cases bring four and three.
    for (const Case& c : { Case { "empty", "" }, Case { "P5", "P5 1 1 255 x" },
             Case { "no width", "P3 0 1 255" }, Case { "no maximum", "P3 1 1 0 0 0 0" },
             Case { "maximum too large", "P3 1 1 65536 0 0 0" },
             Case { "letter for a number", "P3 1 x 255 0 0 0" },
             Case { "samples cut short", "P3 2 1 255 1 2 3 4" },
             Case { "binary cut short", "P6 2 1 255\nabc" },
             Case { "huge", "P6 1000000 1000000 255\n" },
             Case { "overflowing width", "P3 99999999999999999999 1 255 0 0 0" } }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(ContentType::Ppm, c.bytes).image);
    }
}

} // namespace
} // namespace orbisk
