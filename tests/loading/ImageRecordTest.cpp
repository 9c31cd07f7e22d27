/*
 * Checks the operations on ImageRecord, the block that holds a picture's header, palette and
 * pixels, and the functions that build one from bitmap or SFImage data. Palettised and Rgba make
 * small records with known contents; a test runs one operation on them and reads pixels back by
 * row and column. Frames of an animation lie one under another in the pixels, so a row number can
 * reach into a later frame. Operations that return an ImagePtr may take over their input, so a
 * test reads what it needs before the move.
 */
#include "loading/ImageRecord.h"

#include "core/Random15.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orbisk {
namespace {

// An 8-bit palettised record whose pixel (x, y) of every frame is pixelOf(x, y, frame).
template <typename PixelOf>
ImagePtr Palettised(int32_t width, int32_t height, int32_t frames, int32_t colors, PixelOf pixelOf)
{
    // The first factor is widened so that the whole product is computed as size_t.
    const std::size_t pixelBytes = std::size_t(width) * height * frames;
    // Room for 256 palette entries of 4 bytes is kept before the pixels however many colours are
    // used, so the pixels start at offset 1024.
    ImagePtr record = ImageRecord::Allocate(1024 + pixelBytes);
    record->width = width;
    record->height = height;
    record->depth = 8;
    record->stride = width;
    record->frameCount = frames;
    record->palette = reinterpret_cast<RmPaletteEntry*>(record->Data());
    record->paletteCount = colors;
    record->pixels = record->Data() + 1024;
    // Entry 5 becomes red 50, green 100, blue 5. The values wrap at 256: entry 13 has green 260 -
    // 256 = 4.
    for (int32_t i = 0; i < colors; ++i)
        record->palette[i] = RmPaletteEntry { uint8_t(i * 10), uint8_t(i * 20), uint8_t(i), 1 };
    auto* pixels = static_cast<uint8_t*>(record->pixels);
    // Row y of a frame is row frame * height + y of the buffer. With a height of 4, row 3 of frame
    // 1 is row 7.
    for (int32_t frame = 0; frame < frames; ++frame)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                pixels[(frame * height + y) * width + x] = uint8_t(pixelOf(x, y, frame));
    return record;
}

// The row counts through the frames. The column counts bytes, so it is a pixel index only for
// 8-bit records.
uint8_t PixelAt(const ImageRecord& record, int32_t x, int64_t row)
{
    return static_cast<const uint8_t*>(record.pixels)[row * record.stride + x];
}

TEST(ImageRecordTest, SquarePowerOfTwoSize)
{
    struct Case {
        int32_t width, height, side;
    };
    // The side stays within 16 and 256, even for an empty picture. The product of 100000 x 100000
    // does not fit in 32 bits, so that case also tests the arithmetic.
    for (const Case& c : { Case { 1, 1, 16 }, { 64, 64, 64 }, { 256, 64, 128 }, { 300, 300, 256 },
             { 8, 5, 16 }, { 100000, 100000, 256 }, { 0, 0, 16 } }) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(ImageRecord::SquarePowerOfTwoSize(c.width, c.height), c.side);
    }
}

TEST(ImageRecordTest, ResampleRowsRepeatsAndDropsNearestPixels)
{
    // Enlarging 2 x 2 to 4 x 4 repeats each pixel twice each way.
    const uint8_t small[] = { 1, 2, 3, 4 };
    uint8_t large[16] = {};
    // The arguments are the source with its width, height and stride, then the target with its
    // width and height, then the bytes per pixel.
    ImageRecord::ResampleRows(small, 2, 2, 2, large, 4, 4, 1);
    const uint8_t expectedLarge[] = { 1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4 };
    EXPECT_EQ(std::memcmp(large, expectedLarge, 16), 0);

    // Shrinking 4 x 4 back keeps one of each pair.
    uint8_t shrunk[4] = {};
    // Both pixels of a pair are equal here, so the test does not settle which of them is kept.
    ImageRecord::ResampleRows(large, 4, 4, 4, shrunk, 2, 2, 1);
    EXPECT_EQ(std::memcmp(shrunk, small, 4), 0);

    // A negative stride reads a bottom-up bitmap top row first; 3-byte pixels move whole.
    const uint8_t bottomUp[] = { 7, 8, 9, 1, 2, 3 };
    uint8_t topDown[6] = {};
    // The pointer is at the last row in memory and a stride of -3 steps back from it: 1, 2, 3 is
    // read first, then 7, 8, 9.
    ImageRecord::ResampleRows(bottomUp + 3, 1, 2, -3, topDown, 1, 2, 3);
    const uint8_t expectedTopDown[] = { 1, 2, 3, 7, 8, 9 };
    EXPECT_EQ(std::memcmp(topDown, expectedTopDown, 6), 0);
}

TEST(ImageRecordTest, ResampleKeepsEveryFrame)
{
    // Each frame has one value of its own, so a pixel taken from the wrong frame shows at once.
    ImagePtr animation = Palettised(32, 32, 3, 4, [](int, int, int frame) { return frame + 1; });
    ImagePtr resampled = ImageRecord::Resample(std::move(animation), 64, 64);
    ASSERT_TRUE(resampled);
    EXPECT_EQ(resampled->width, 64);
    EXPECT_EQ(resampled->height, 64);
    EXPECT_EQ(resampled->frameCount, 3);
    EXPECT_EQ(resampled->stride, 64);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(PixelAt(*resampled, 0, frame * 64), frame + 1);
        EXPECT_EQ(PixelAt(*resampled, 63, frame * 64 + 63), frame + 1);
    }
    // The palette moved with it: only the entries the old record had are copied.
    EXPECT_EQ(resampled->paletteCount, 4);
    // Entry 3 has red 3 * 10 = 30. Entry 4 is past the count but still within the reserved slots,
    // where it reads as 0.
    EXPECT_EQ(resampled->palette[3].red, 30);
    EXPECT_EQ(resampled->palette[4].red, 0);

    // Nothing to do gives the record back.
    ImageRecord* same = resampled.get();
    EXPECT_EQ(ImageRecord::Resample(std::move(resampled), 64, 64).get(), same);
}

TEST(ImageRecordTest, ResizeToSquarePowerOfTwo)
{
    // The left half is 0 and the right half 1. The columns halve and the rows double, so the
    // border moves from column 128 to 64, and columns 10 and 120 lie clearly on either side.
    ImagePtr wide = Palettised(256, 64, 1, 2, [](int x, int, int) { return x < 128 ? 0 : 1; });
    ImagePtr square = ImageRecord::ResizeToSquarePowerOfTwo(std::move(wide));
    EXPECT_EQ(square->width, 128);
    EXPECT_EQ(square->height, 128);
    EXPECT_EQ(PixelAt(*square, 10, 100), 0);
    EXPECT_EQ(PixelAt(*square, 120, 5), 1);
}

TEST(ImageRecordTest, MoveKeyColorToIndexZeroSwapsSlots)
{
    // Static, so that the lambda can read it without a capture. The key is entry 5: pixels 5 and 0
    // trade values along with their palette slots, and 2 stays.
    static constexpr int kRow[] = { 5, 0, 2 };
    ImagePtr record = Palettised(3, 1, 1, 8, [](int x, int, int) { return kRow[x]; });
    record->flags |= ImageRecord::kTransparentKey;
    const RmPaletteEntry zero = record->palette[0];
    record->keyColor = record->palette[5];
    // The entries made by Palettised have flags 1, so a 9 in slot 0 shows two things: the match
    // goes by colour alone, and the slot takes the key colour together with its flags.
    record->keyColor.flags = 9;
    record->MoveKeyColorToIndexZero();
    EXPECT_EQ(PixelAt(*record, 0, 0), 0);
    EXPECT_EQ(PixelAt(*record, 1, 0), 5);
    EXPECT_EQ(PixelAt(*record, 2, 0), 2);
    EXPECT_EQ(record->palette[0].red, 50);
    EXPECT_EQ(record->palette[0].flags, 9);
    EXPECT_EQ(record->palette[5].red, zero.red);
    EXPECT_EQ(record->palette[5].green, zero.green);

    // A key colour in no entry changes nothing.
    ImagePtr other = Palettised(2, 1, 1, 4, [](int x, int, int) { return x; });
    // No entry has these values; entry 1, for one, is 10, 20, 1.
    other->flags |= ImageRecord::kTransparentKey;
    other->keyColor = RmPaletteEntry { 1, 2, 3, 0 };
    other->MoveKeyColorToIndexZero();
    EXPECT_EQ(PixelAt(*other, 0, 0), 0);
    EXPECT_EQ(PixelAt(*other, 1, 0), 1);
}

// Makes a one-row picture from values with red in the lowest byte and alpha in the highest, so
// 0xFF112233 is an opaque pixel with red 0x33.
ImagePtr Rgba(const std::vector<uint32_t>& pixels)
{
    ImagePtr record = ImageRecord::Allocate(pixels.size() * 4);
    record->width = static_cast<int32_t>(pixels.size());
    record->height = 1;
    record->depth = 32;
    record->trueColor = 1;
    record->stride = record->width * 4;
    record->pixels = record->Data();
    std::memcpy(record->Data(), pixels.data(), pixels.size() * 4);
    return record;
}

TEST(ImageRecordTest, SetRandomKeyColorKeysThePixelsLessThanHalfOpaque)
{
    // An alpha of 0x80, or 128, still counts as opaque. With no pixel below that, the key flag
    // stays off and the pixels keep their values.
    ImagePtr opaque = Rgba({ 0xFF112233, 0x80445566 });
    opaque->SetRandomKeyColor();
    EXPECT_EQ(opaque->flags & ImageRecord::kTransparentKey, 0u);
    EXPECT_EQ(static_cast<const uint32_t*>(opaque->pixels)[0], 0xFF112233u);

    SeedRandom15(7);
    ImagePtr keyed = Rgba({ 0xFF112233, 0x7F445566 });
    keyed->SetRandomKeyColor();
    ASSERT_NE(keyed->flags & ImageRecord::kTransparentKey, 0u);
    // The key is put together in the order of the pixels with a top byte of 0, so a keyed pixel
    // also ends with alpha 0.
    const uint32_t key = keyed->keyColor.red | uint32_t(keyed->keyColor.green) << 8
        | uint32_t(keyed->keyColor.blue) << 16;
    EXPECT_EQ(static_cast<const uint32_t*>(keyed->pixels)[0], 0xFF112233u);
    EXPECT_EQ(static_cast<const uint32_t*>(keyed->pixels)[1], key);

    // The thread's generator is seedable: the same seed gives the same key.
    SeedRandom15(7);
    // The seed is set again just before. This picture differs from the one above and still gets
    // the same key, so here the key follows from the seed and not from the pixels.
    ImagePtr again = Rgba({ 0x00000000 });
    again->SetRandomKeyColor();
    EXPECT_EQ(again->keyColor.red, keyed->keyColor.red);
    EXPECT_EQ(again->keyColor.blue, keyed->keyColor.blue);
}

TEST(ImageRecordTest, ChooseKeyReplacementStaysAwayFromThePalette)
{
    SeedRandom15(1);
    ImagePtr record = Palettised(1, 1, 1, 16, [](int, int, int) { return 0; });
    const RmPaletteEntry key = record->ChooseKeyReplacement();
    EXPECT_EQ(key.flags, 1);
    // The distance is the sum of the three channel differences. A key of 100, 100, 100 is 50 + 0 +
    // 95 = 145 away from entry 5. The channels widen to int before the subtraction, so a negative
    // difference does not wrap.
    for (int32_t i = 0; i < record->paletteCount; ++i) {
        const RmPaletteEntry& entry = record->palette[i];
        EXPECT_GT(std::abs(key.red - entry.red) + std::abs(key.green - entry.green)
                + std::abs(key.blue - entry.blue),
            40);
    }
}

TEST(ImageRecordTest, CopyIsIndependentAndComplete)
{
    // Fewer palette entries than the slots reserved before the pixels: the copy still has every
    // row.
    ImagePtr record = Palettised(4, 4, 2, 3, [](int x, int y, int f) { return x + y + f; });
    ImagePtr copy = record->Copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ByteSize(), record->ByteSize());
    EXPECT_NE(copy->pixels, record->pixels);
    // The pixels must lie at the same offset in both blocks. With 3 entries that is still 1024,
    // not the 12 bytes the used entries fill.
    EXPECT_EQ(static_cast<uint8_t*>(copy->pixels) - copy->Data(),
        static_cast<uint8_t*>(record->pixels) - record->Data());
    EXPECT_EQ(PixelAt(*copy, 3, 7), 3 + 3 + 1);
    // The original is changed only after the copy was made; the copy must keep its old pixel and
    // palette values.
    static_cast<uint8_t*>(record->pixels)[0] = 99;
    record->palette[1].red = 99;
    EXPECT_EQ(PixelAt(*copy, 0, 0), 0);
    EXPECT_EQ(copy->palette[1].red, 10);
}

TEST(ImageRecordTest, CopyRowsKeepsTheFirstRowsAndBothPalettePlaces)
{
    // A leading palette.
    ImagePtr gif = Palettised(3, 4, 1, 3, [](int, int y, int) { return y + 1; });
    // Rows 0 and 1 keep their values 1 and 2, while the later rows are cleared and not cut off.
    ImagePtr top = gif->CopyRows(2);
    EXPECT_EQ(PixelAt(*top, 2, 1), 2);
    EXPECT_EQ(PixelAt(*top, 2, 2), 0);
    EXPECT_EQ(top->palette[2].red, 20);

    // A trailing palette, as bitmaps have it.
    std::vector<uint8_t> bits(16 * 16, 7);
    std::vector<uint8_t> table(256 * 4, 0x55);
    DibInfo info;
    info.width = 16;
    // A negative height means that the rows come top row first.
    info.height = -16;
    info.bitCount = 8;
    info.colorTable = table.data();
    info.colorCount = 256;
    ImagePtr bitmap = ImageRecord::FromDib(info, bits.data(), bits.size());
    ASSERT_TRUE(bitmap);
    // With no rows kept the pixels are cleared, but the palette behind them must survive, so a
    // copy that stopped after the kept rows would lose it.
    ImagePtr none = bitmap->CopyRows(0);
    EXPECT_EQ(PixelAt(*none, 0, 0), 0);
    EXPECT_EQ(none->palette[255].blue, 0x55);
    // A count beyond the height copies the whole picture.
    EXPECT_EQ(PixelAt(*bitmap->CopyRows(99), 15, 15), 7);
}

TEST(ImageRecordTest, ToRgb24ExpandsEveryFrame)
{
    // Column 0 always uses entry 4 and column 1 the entry numbered like the frame, so the expected
    // colour tells which frame was read.
    ImagePtr gif = Palettised(2, 2, 4, 5, [](int x, int, int frame) { return x ? frame : 4; });
    gif->flags = ImageRecord::kAnimated;
    gif->delay = 10;
    ImagePtr rgb = gif->ToRgb24();
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->depth, 24);
    EXPECT_EQ(rgb->trueColor, 1);
    EXPECT_EQ(rgb->frameCount, 4);
    EXPECT_EQ(rgb->height, 2);
    // Two pixels of 3 bytes with no padding, unlike the rows of the JPEG decoder.
    EXPECT_EQ(rgb->stride, 6);
    EXPECT_EQ(rgb->delay, 10);
    EXPECT_EQ(rgb->flags, uint32_t(ImageRecord::kAnimated));
    // Red is the first byte here. Records made from 24-bit bitmaps have blue first and a red mask
    // of 0xFF0000.
    EXPECT_EQ(rgb->redMask, 0xFFu);
    EXPECT_EQ(rgb->palette, nullptr);
    const auto* pixels = static_cast<const uint8_t*>(rgb->pixels);
    // Frame 3, row 1, column 1: palette entry 3 as red, green, blue.
    const uint8_t* pixel = pixels + (3 * 2 + 1) * 6 + 3;
    EXPECT_EQ(pixel[0], 30);
    EXPECT_EQ(pixel[1], 60);
    EXPECT_EQ(pixel[2], 3);
}

TEST(ImageRecordTest, AllocImageBufferReadsSFImageValues)
{
    struct Case {
        int32_t components;
        int32_t value;
        int32_t depth;
        std::vector<uint8_t> pixel;
        uint32_t alphaMask;
    };
    // The first component is in the highest byte used. Grey with alpha has no pixel format of its
    // own: 0x80FF spreads the grey 0x80 over red, green and blue and keeps 0xFF as alpha.
    for (const Case& c : { Case { 1, 0x7F, 8, { 0x7F }, 0 },
             Case { 2, 0x80FF, 32, { 0x80, 0x80, 0x80, 0xFF }, 0xFF000000 },
             Case { 3, 0x102030, 24, { 0x10, 0x20, 0x30 }, 0 },
             Case { 4, 0x10203040, 32, { 0x10, 0x20, 0x30, 0x40 }, 0xFF000000 } }) {
        SCOPED_TRACE(c.components);
        // Two rows: the value is in the first (bottom) row, the top row's values are missing.
        const int32_t values[] = { c.value };
        ImagePtr record = AllocImageBuffer(1, 2, c.components, values, 1);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->depth, c.depth);
        EXPECT_EQ(record->alphaMask, c.alphaMask);
        const auto* pixels = static_cast<const uint8_t*>(record->pixels);
        // The values start with the bottom row but the record stores the top row first, so the
        // bottom row of two is one stride in.
        const uint8_t* bottom = pixels + record->stride;
        EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + c.pixel.size()), c.pixel);
        for (int32_t i = 0; i < record->stride; ++i)
            EXPECT_EQ(pixels[i], 0) << "missing pixels read as 0";
    }
}

TEST(ImageRecordTest, AllocImageBufferRefusesBadSizes)
{
    const int32_t value = 0;
    struct Case {
        int32_t width, height, components;
    };
    // The last case would need about 1.4e19 bytes, more than a signed 64-bit number can hold, so a
    // plain multiplication before the size check would overflow.
    for (const Case& c : { Case { 0, 1, 1 }, { 1, -1, 1 }, { 1, 1, 0 }, { 1, 1, 5 },
             { 100000, 100000, 4 }, { INT32_MAX, INT32_MAX, 3 } }) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.components);
        EXPECT_FALSE(AllocImageBuffer(c.width, c.height, c.components, &value, 1));
    }
}

TEST(ImageRecordTest, FromDibMakesASquareRecord)
{
    // 100 x 50 at 8 bits, bottom-up: the bottom row is index 1, the rest index 2.
    std::vector<uint8_t> bits(100 * 50, 2);
    std::fill(bits.begin(), bits.begin() + 100, 1);
    std::vector<uint8_t> table(256 * 4);
    // An entry of the table is blue, green, red and a spare byte, so the red of entry 1 is at 4 *
    // 1 + 2 = 6.
    table[4 * 1 + 2] = 0xAA; // entry 1 red
    table[4 * 2 + 0] = 0xBB; // entry 2 blue
    DibInfo info;
    info.width = 100;
    info.height = 50;
    info.bitCount = 8;
    info.colorTable = table.data();
    info.colorCount = 256;
    ImagePtr record = ImageRecord::FromDib(info, bits.data(), bits.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->width, 64);
    EXPECT_EQ(record->height, 64);
    EXPECT_EQ(record->trueColor, 0);
    EXPECT_EQ(record->paletteCount, 256);
    EXPECT_EQ(record->palette[1].red, 0xAA);
    EXPECT_EQ(record->palette[2].blue, 0xBB);
    // The record is stored top row first, so the bottom row, first in the bits, ends up as row 63.
    EXPECT_EQ(PixelAt(*record, 0, 0), 2);
    EXPECT_EQ(PixelAt(*record, 0, 63), 1);

    // Bits shorter than the rows, and depths the decoders do not accept, give nothing.
    EXPECT_FALSE(ImageRecord::FromDib(info, bits.data(), bits.size() - 1));
    // For depths 1 and 4 the 5000 bytes would be enough, so it is the depth that gets them
    // refused.
    for (int32_t bitCount : { 1, 4, 12, 48 }) {
        info.bitCount = bitCount;
        EXPECT_FALSE(ImageRecord::FromDib(info, bits.data(), bits.size())) << bitCount;
    }
}

TEST(ImageRecordTest, UpdateFromDibNeedsTheSameKind)
{
    std::vector<uint8_t> bits(16 * 16 * 3, 0x40);
    DibInfo info;
    info.width = 16;
    info.height = -16;
    info.bitCount = 24;
    ImagePtr record = ImageRecord::FromDib(info, bits.data(), bits.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->redMask, 0xFF0000u);
    std::fill(bits.begin(), bits.end(), 0x41);
    // The new pixels are written into the record that already exists, and the result tells whether
    // it could take them.
    EXPECT_TRUE(ImageRecord::UpdateFromDib(*record, info, bits.data(), bits.size()));
    // This reads byte 5 of row 5, not a whole 24-bit pixel, which is enough because all the bytes
    // are the same.
    EXPECT_EQ(PixelAt(*record, 5, 5), 0x41);
    info.bitCount = 32;
    EXPECT_FALSE(ImageRecord::UpdateFromDib(*record, info, bits.data(), bits.size()));
}

} // namespace
} // namespace orbisk
