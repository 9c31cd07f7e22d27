/*
 * Encodes small GIF files in memory, decodes them through test::Decode and compares the pixel
 * rows, the palette and the record's fields. Frame and MakeGif produce well-formed files, while
 * GifWithImageData and GifWithCodes place chosen compressed data behind a valid header to reach
 * cases that an ordinary encoder would not write. Decode returns the final image, which is null
 * when the file is refused, and the partial copies published on the way. Pixels are compared as
 * palette indices, not as colours.
 */
#include "loading/GifDecoder.h"

#include "core/Random15.h"
#include "tests/loading/ImageTestSupport.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbisk {
namespace {

using test::Decode;
using test::GifFrame;
using test::MakeGif;
using test::Row;

// Four entries of red, green and blue: black, red, green and blue. Valid indices are therefore 0
// to 3.
const std::vector<uint8_t> kColors = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };

// Fills the indices row by row from the top, the order in which a plain GIF stores them. The
// callback is a plain function pointer, so a lambda passed here cannot capture.
GifFrame Frame(int width, int height, uint8_t (*index)(int x, int y))
{
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(index(x, y));
    return frame;
}

// Gives 1, 2, 3, 1 and so on down the image. It avoids 0, which the tests take as the mark of a
// pixel not decoded yet.
uint8_t ByRow(int, int y)
{
    return static_cast<uint8_t>(1 + y % 3);
}

TEST(GifDecoderTest, PlainImagePublishesCopiesEveryFifthOfItsRows)
{
    const auto decoded
        = Decode(ContentType::Gif, MakeGif(10, 100, kColors, { Frame(10, 100, ByRow) }, "87a"));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 100);
    // Rows are padded to a multiple of four bytes, so 10 pixels take 12.
    EXPECT_EQ(image.stride, 12);
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(image.trueColor, 0);
    EXPECT_EQ(image.paletteCount, 4);
    EXPECT_EQ(image.palette[1].red, 255);
    EXPECT_EQ(image.palette[1].flags, 1);
    EXPECT_EQ(image.frameCount, 1);
    // Stands for no delay: the file has no graphic control extension. A stored delay of 0 is a
    // different value.
    EXPECT_EQ(image.delay, -1);
    EXPECT_EQ(image.flags, 0u);
    for (int y = 0; y < 100; ++y)
        ASSERT_EQ(Row(image, y)[9], 1 + y % 3) << y;

    // Snapshots after rows 20, 40, 60 and 80, each holding the rows decoded by then and kept
    // as they were while decoding went on.
    ASSERT_EQ(decoded.partials.size(), 4u);
    // The first copy has 20 rows: row 19 holds 1 + 19 % 3 = 2 and row 20 is still 0. These checks
    // run after decoding has ended, so a copy that shared its pixels with the final image would
    // show row 20 filled.
    for (std::size_t k = 0; k < 4; ++k) {
        const ImageRecord& partial = *decoded.partials[k];
        const int rows = 20 * static_cast<int>(k + 1);
        EXPECT_EQ(Row(partial, rows - 1)[0], 1 + (rows - 1) % 3);
        EXPECT_EQ(Row(partial, rows)[0], 0) << "row " << rows << " not decoded yet";
        EXPECT_NE(partial.pixels, image.pixels);
    }
}

TEST(GifDecoderTest, InterlacedRowsArriveInPassOrder)
{
    for (int height : { 16, 3, 1, 9 }) {
        SCOPED_TRACE(height);
        // Rows in the order the file stores them; each row holds its own number.
        std::vector<int> order;
        // The passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. Nine rows are stored
        // as 0, 8, 4, 2, 6, 1, 3, 5, 7. With a height of 3 the second pass is empty, and the
        // decoder must move on to the next pass without using up a row.
        for (int start : { 0, 4, 2, 1 })
            for (int y = start; y < height; y += start == 0 ? 8 : start == 4 ? 8 : start * 2)
                order.push_back(y);
        GifFrame frame;
        frame.width = 2;
        frame.height = height;
        frame.interlaced = true;
        // Row numbers go up to 16 and so beyond the four colours, which is harmless here because
        // only indices are compared.
        for (int y : order)
            frame.indices.insert(frame.indices.end(), 2, static_cast<uint8_t>(y + 1));
        const auto decoded = Decode(ContentType::Gif, MakeGif(2, height, kColors, { frame }));
        ASSERT_TRUE(decoded.image);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(Row(*decoded.image, y)[1], y + 1) << "row " << y;
    }
}

TEST(GifDecoderTest, TransparentIndexBecomesAKeyColorFarFromThePalette)
{
    // Fixes the random sequence, so that the test gives the same result on every run.
    SeedRandom15(3);
    // Has 100 rows like the plain image, which did publish partial copies. Their absence below is
    // therefore due to the extension and not to the size.
    GifFrame frame = Frame(8, 100, ByRow);
    frame.transparentIndex = 2;
    frame.delay = 0;
    const auto decoded = Decode(ContentType::Gif, MakeGif(8, 100, kColors, { frame }));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.flags, uint32_t(ImageRecord::kTransparentKey));
    EXPECT_EQ(image.frameCount, 1);
    EXPECT_TRUE(decoded.partials.empty()) << "a graphic control extension stops snapshots";
    const RmPaletteEntry& key = image.keyColor;
    EXPECT_EQ(image.palette[2].red, key.red);
    EXPECT_EQ(image.palette[2].green, key.green);
    EXPECT_EQ(image.palette[2].blue, key.blue);
    // Leaves out index 2, which has just been shown to hold the key colour itself. The sum of the
    // differences only has to be above 0, meaning that the key equals none of the other entries.
    for (int i : { 0, 1, 3 }) {
        const RmPaletteEntry& entry = image.palette[i];
        EXPECT_GT(std::abs(key.red - entry.red) + std::abs(key.green - entry.green)
                + std::abs(key.blue - entry.blue),
            0);
    }
}

TEST(GifDecoderTest, AnimationStacksItsFrames)
{
    std::vector<GifFrame> frames;
    for (int k = 0; k < 3; ++k) {
        GifFrame frame;
        frame.width = 4;
        frame.height = 5;
        frame.delay = 10;
        frame.indices.assign(20, static_cast<uint8_t>(k + 1));
        frames.push_back(frame);
    }
    const auto decoded = Decode(ContentType::Gif, MakeGif(4, 5, kColors, frames));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.frameCount, 3);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.delay, 10);
    EXPECT_EQ(image.flags, uint32_t(ImageRecord::kAnimated));
    // The frames lie below each other in one pixel block, while height stays that of a single
    // frame. The last row of frame k is k * 5 + 4, so the third frame is read at row 14, beyond
    // image.height.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Row(image, k * 5 + 4)[3], k + 1);

    // A delay of 400 is read as 16 bits; a smaller second frame ends the animation.
    frames[0].delay = 400;
    frames[1].delay = -1;
    frames[1].width = 2;
    const auto shorter = Decode(ContentType::Gif, MakeGif(4, 5, kColors, frames));
    ASSERT_TRUE(shorter.image);
    EXPECT_EQ(shorter.image->frameCount, 1);
    EXPECT_EQ(shorter.image->delay, 400);
    EXPECT_EQ(shorter.image->flags, 0u);
}

// The source row is 5 pixels wide and the screen 3, so two pixels of each row must be decoded and
// thrown away. Column 2 of row 1 is then 2 + 1 = 3; if the surplus were kept in the stream, that
// place would get the sixth pixel, which is 1.
TEST(GifDecoderTest, FirstImageIsCutToTheScreen)
{
    const auto decoded = Decode(ContentType::Gif,
        MakeGif(3, 2, kColors, { Frame(5, 4, [](int x, int y) { return uint8_t(x + y); }) }));
    ASSERT_TRUE(decoded.image);
    EXPECT_EQ(decoded.image->width, 3);
    EXPECT_EQ(decoded.image->height, 2);
    EXPECT_EQ(Row(*decoded.image, 1)[2], 3);
}

// A file of one image of the given size whose image data (minimum code size and sub-blocks) is
// given as it stands.
std::string GifWithImageData(int width, int height, const std::string& data)
{
    // With no frames the file consists of the header, the colour table and the trailer, which is
    // taken off and added again behind the image.
    std::string file = MakeGif(width, height, kColors, {});
    file.pop_back(); // the trailer
    file += ",";
    test::PutLittle16(file, 0);
    test::PutLittle16(file, 0);
    test::PutLittle16(file, width);
    test::PutLittle16(file, height);
    // Zero flags mean no colour table of its own and no interlacing. It is appended as a character
    // because the string "\0" would add nothing.
    file += '\0';
    return file + data + ";";
}

TEST(GifDecoderTest, CodesRunAcrossTinySubBlocks)
{
    // Neighbouring pixels differ, so a code put together wrongly at a block border shows up in the
    // comparison.
    GifFrame frame = Frame(7, 3, [](int x, int y) { return uint8_t((x * 3 + y) % 4); });
    const auto decoded
        = Decode(ContentType::Gif, GifWithImageData(7, 3, test::GifImageData(frame.indices, 2, 1)));
    ASSERT_TRUE(decoded.image);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(Row(*decoded.image, y)[x], (x * 3 + y) % 4);
}

TEST(GifDecoderTest, DataThatEndsEarlyKeepsWhatWasDecoded)
{
    GifFrame frame = Frame(4, 4, ByRow);
    // Six of the sixteen pixels remain: the whole first row and two pixels of the second. The
    // image is still delivered, with the rest left at 0.
    frame.indices.resize(6);
    const auto decoded = Decode(ContentType::Gif, MakeGif(4, 4, kColors, { frame }));
    ASSERT_TRUE(decoded.image);
    EXPECT_EQ(Row(*decoded.image, 1)[1], 2);
    EXPECT_EQ(Row(*decoded.image, 1)[2], 0);
}

// An image whose data is the given codes of 3 bits (minimum code size 2: clear 4, end 5).
std::string GifWithCodes(std::initializer_list<int> codes)
{
    // After a clear the next free code is 6, and 3 bits reach up to 7. The short lists used here
    // end before the code width would grow, so a fixed width of 3 is correct.
    test::GifCodeWriter writer;
    for (int code : codes)
        writer.Put(code, 3);
    return GifWithImageData(4, 1, "\x02" + writer.Finish());
}

TEST(GifDecoderTest, BrokenFilesGiveNoImage)
{
    // Proves that the unchanged file decodes, so that the failures below come from the damage done
    // to copies of it.
    const std::string good = MakeGif(4, 4, kColors, { Frame(4, 4, ByRow) });
    ASSERT_TRUE(Decode(ContentType::Gif, good).image);
    // A code that repeats the previous string and its first byte is valid.
    ASSERT_TRUE(Decode(ContentType::Gif, GifWithCodes({ 4, 1, 6, 5 })).image);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badVersion = good;
    // Replaces the second digit of the version, which makes it "88a".
    badVersion[4] = '8';
    std::string largeCodeSize = good;
    // Skips 13 bytes of signature and screen descriptor, 12 of colour table and 10 of image
    // descriptor to reach the minimum code size. A change to the size of kColors or an extension
    // before the image would move this position.
    largeCodeSize[13 + 12 + 10] = 12;
    // The cut at 10 bytes falls inside the screen descriptor, which ends at 13, and the cut at 20
    // inside the colour table, which ends at 25. Pixel data may end early, but a missing trailer
    // makes the whole file fail.
    for (const Case& c : { Case { "empty", "" }, Case { "signature", "GIF" },
             Case { "version", badVersion }, Case { "no trailer", good.substr(0, good.size() - 1) },
             Case { "cut in the screen descriptor", good.substr(0, 10) },
             Case { "cut in the colour table", good.substr(0, 20) },
             Case { "minimum code size above 11", largeCodeSize },
             Case { "code above the next free code", GifWithCodes({ 4, 1, 7, 5 }) },
             Case { "first code not a literal", GifWithCodes({ 4, 6, 5 }) },
             Case { "first code after a clear not a literal", GifWithCodes({ 4, 1, 4, 7, 5 }) },
             Case { "screen of no size", MakeGif(0, 0, kColors, { Frame(4, 4, ByRow) }) } }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(ContentType::Gif, c.bytes).image);
    }
}

} // namespace
} // namespace orbisk
