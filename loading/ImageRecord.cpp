/*
 * Creates, scales, recolours and copies pictures that live in one calloc block: a header followed
 * by the pixels and, where there is one, a palette. Allocate makes the blocks, and the header's
 * pointers lead into the same block, so code that duplicates a header has to set them anew.
 * FromDib and UpdateFromDib check a bitmap with MeasureDib and bring it to the record's size
 * through ResampleRows, which Resample uses too. The key colour methods change a record in place,
 * while CopyRows and ToRgb24 leave theirs untouched and return a new one.
 */
#include "loading/ImageRecord.h"

#include "core/Assert.h"
#include "core/Random15.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kPaletteSlots = 256;
constexpr std::size_t kFullPaletteBytes = kPaletteSlots * sizeof(RmPaletteEntry);

// Steps through the longer of two lengths n: entry 1 where the shorter length m advances. With
// m ≥ n every entry is 1.
std::vector<uint8_t> StepTable(int32_t n, int32_t m)
{
    std::vector<uint8_t> table(static_cast<std::size_t>(n), 1);
    if (m >= n)
        return table;
    // m is added at each step, and n is taken off whenever the sum has reached it, which spreads
    // exactly m ones over the n entries. For n = 5 and m = 2 the accumulator runs 2, 4, 6, 3, 5
    // and the table is 0, 0, 1, 0, 1.
    int64_t accumulator = m;
    for (int32_t i = 0; i < n; ++i) {
        if (accumulator < n) {
            table[i] = 0;
            accumulator += m;
        } else {
            accumulator += m - n;
        }
    }
    return table;
}

// The source index of every destination index.
std::vector<int32_t> SourceIndices(int32_t sourceCount, int32_t destinationCount)
{
    // Shrinking passes over source entries whose step is 0; enlarging repeats an entry until a
    // step of 1. From 5 to 2 the indices are 2, 4; from 2 to 5 they are 0, 0, 0, 1, 1. Equal
    // lengths give each index once.
    std::vector<int32_t> indices(static_cast<std::size_t>(destinationCount));
    const bool shrinking = destinationCount < sourceCount;
    const std::vector<uint8_t> steps = StepTable(
        std::max(sourceCount, destinationCount), std::min(sourceCount, destinationCount));
    int32_t source = 0;
    std::size_t entry = 0;
    for (int32_t i = 0; i < destinationCount; ++i) {
        if (shrinking) {
            while (entry < steps.size() && steps[entry] == 0) {
                ++entry;
                ++source;
            }
            indices[i] = std::min(source, sourceCount - 1);
            ++entry;
            ++source;
        } else {
            indices[i] = std::min(source, sourceCount - 1);
            source += steps[i];
        }
    }
    return indices;
}

bool SameColor(const RmPaletteEntry& a, const RmPaletteEntry& b)
{
    // The fourth member takes no part, so entries that differ only there count as the same colour.
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Gives the address in to that has the same offset as pointer has in from. A pointer that is not
// null must lead into from's block.
uint8_t* RebasedPointer(const ImageRecord& from, const void* pointer, ImageRecord& to)
{
    if (!pointer)
        return nullptr;
    const auto* oldBase = reinterpret_cast<const uint8_t*>(&from);
    const auto* old = static_cast<const uint8_t*>(pointer);
    ORBISK_ASSERT(old >= oldBase && old < oldBase + from.blockSize && "pointer outside its record");
    return reinterpret_cast<uint8_t*>(&to) + (old - oldBase);
}

// What MeasureDib finds out about a bitmap: the bytes from one stored row to the next with
// padding, the row count without its sign, and the number of palette entries, 0 above 8 bits.
struct DibLayout {
    std::size_t sourceStride;
    int32_t rows;
    int32_t paletteEntries;
};

// Checks a bitmap the decoders accept and measures its rows.
bool MeasureDib(const DibInfo& info, std::size_t bitsLength, DibLayout& layout)
{
    // INT32_MIN is refused because negating it below would overflow.
    if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN)
        return false;
    if (info.bitCount != 8 && info.bitCount != 16 && info.bitCount != 24 && info.bitCount != 32)
        return false;
    // Compression 3 brings its own colour masks, which FromDib takes over; it is accepted for 16
    // and 32 bits alone.
    if (info.compression != 0
        && !(info.compression == 3 && (info.bitCount == 16 || info.bitCount == 32)))
        return false;
    layout.rows = info.height < 0 ? -info.height : info.height;
    // Rows are padded to 4 bytes.
    const int64_t stride = ((int64_t(info.width) * info.bitCount / 8) + 3) & ~int64_t(3);
    // A row of 3 pixels at 24 bits holds 9 bytes and takes 12. PixelBytes answers 0 for a size out
    // of range, and bits must hold every row in full, padding of the last one included.
    const std::size_t bytes = ImageRecord::PixelBytes(stride, layout.rows);
    if (bytes == 0 || bytes > bitsLength)
        return false;
    layout.sourceStride = static_cast<std::size_t>(stride);
    layout.paletteEntries = info.bitCount <= 8 ? 1 << info.bitCount : 0;
    return true;
}

// The record's rows must have no padding, because ResampleRows writes them back to back. It fills
// record.height rows, so of several stacked frames just the first is written.
void ResampleDib(
    const DibInfo& info, const DibLayout& layout, const uint8_t* bits, ImageRecord& record)
{
    // A positive height stores the bottom row first.
    const bool bottomUp = info.height > 0;
    const auto stride = static_cast<std::ptrdiff_t>(layout.sourceStride);
    // For 3 rows of 12 bytes stored bottom up, reading starts at byte 24 and steps by -12, which
    // puts the top row first in the record.
    const uint8_t* first = bottomUp ? bits + (layout.rows - 1) * stride : bits;
    ImageRecord::ResampleRows(first, info.width, layout.rows, bottomUp ? -stride : stride,
        static_cast<uint8_t*>(record.pixels), record.width, record.height, record.BytesPerPixel());
}

} // namespace

void ImageRecordFree::operator()(ImageRecord* record) const
{
    // The block comes from calloc in Allocate, so it has to go back through free, not delete.
    std::free(record);
}

ImagePtr ImageRecord::Allocate(std::size_t dataBytes)
{
    if (dataBytes > kMaxDataBytes)
        return nullptr;
    const std::size_t size = sizeof(ImageRecord) + dataBytes;
    // calloc also zeroes the data behind the header. Callers rely on that: palette entries and
    // pixels they do not write read as 0.
    void* block = std::calloc(1, size);
    if (!block)
        return nullptr;
    ImagePtr record(new (block) ImageRecord {});
    record->aspectX = 1;
    record->aspectY = 1;
    record->frameCount = 1;
    record->delay = -1;
    // Counts the header too. CopyRows takes it as the number of bytes to copy, and RebasedPointer
    // as the bound for pointers.
    record->blockSize = size;
    return record;
}

std::size_t ImageRecord::PixelBytes(int64_t stride, int64_t rows)
{
    // An answer of 0 stands for an unusable size. Dividing the limit by stride, rather than
    // multiplying first, keeps the product from overflowing.
    if (stride <= 0 || rows <= 0 || stride > int64_t(kMaxDataBytes)
        || rows > int64_t(kMaxDataBytes) / stride)
        return 0;
    return static_cast<std::size_t>(stride * rows);
}

int32_t ImageRecord::SquarePowerOfTwoSize(int32_t width, int32_t height)
{
    // Areas are compared, not sides: 100 by 50 has 5000 pixels, 904 away from 64 by 64 and 11384
    // from 128 by 128, so the side is 64. Larger pictures stop at 256 and smaller results are
    // raised to 16.
    const int64_t area = int64_t(width) * height;
    int32_t best = 1;
    int64_t bestDifference = -1;
    for (int32_t side = 1; side <= 256; side *= 2) {
        int64_t difference = int64_t(side) * side - area;
        if (difference < 0)
            difference = -difference;
        // Only a strictly closer side replaces an earlier one.
        if (bestDifference < 0 || difference < bestDifference) {
            best = side;
            bestDifference = difference;
        }
    }
    return std::max(best, 16);
}

// Copies the nearest source pixel whole, without blending, so palette indices stay valid. The
// destination gets its rows back to back and must have room for them. sourceStride may be negative
// when source points at the last stored row.
void ImageRecord::ResampleRows(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    std::ptrdiff_t sourceStride, uint8_t* destination, int32_t destinationWidth,
    int32_t destinationHeight, int32_t bytesPerPixel)
{
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0
        || destinationHeight <= 0 || bytesPerPixel <= 0)
        return;
    const std::vector<int32_t> columns = SourceIndices(sourceWidth, destinationWidth);
    const std::vector<int32_t> rows = SourceIndices(sourceHeight, destinationHeight);
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    uint8_t* out = destination;
    for (int32_t y = 0; y < destinationHeight; ++y) {
        const uint8_t* row = source + rows[y] * sourceStride;
        for (int32_t x = 0; x < destinationWidth; ++x, out += pixelBytes)
            std::memcpy(out, row + columns[x] * pixelBytes, pixelBytes);
    }
}

ImagePtr ImageRecord::FromDib(const DibInfo& info, const uint8_t* bits, std::size_t bitsLength)
{
    DibLayout layout;
    if (!bits || !MeasureDib(info, bitsLength, layout))
        return nullptr;
    const int32_t side = SquarePowerOfTwoSize(info.width, layout.rows);
    const int32_t stride = side * info.bitCount / 8;
    // side is a multiple of 16, so the new rows need no padding and the palette behind the pixels
    // starts a multiple of 256 bytes into the data.
    const std::size_t pixelBytes = PixelBytes(stride, side);
    ImagePtr record
        = Allocate(pixelBytes + std::size_t(layout.paletteEntries) * sizeof(RmPaletteEntry));
    if (!record)
        return nullptr;
    record->width = side;
    record->height = side;
    record->depth = info.bitCount;
    record->trueColor = info.bitCount > 8;
    record->stride = stride;
    record->pixels = record->Data();
    if (info.bitCount <= 15) {
        record->redMask = record->greenMask = record->blueMask = 0xFF;
    } else if (info.compression == 3) {
        record->redMask = info.redMask;
        record->greenMask = info.greenMask;
        record->blueMask = info.blueMask;
    } else if (info.bitCount == 16) {
        // Without masks of its own a 16-bit picture has five bits for each colour, blue lowest.
        record->redMask = 0x7C00;
        record->greenMask = 0x3E0;
        record->blueMask = 0x1F;
    } else {
        record->redMask = 0xFF0000;
        record->greenMask = 0xFF00;
        record->blueMask = 0xFF;
    }
    record->paletteCount = layout.paletteEntries;
    if (layout.paletteEntries > 0) {
        auto* palette = reinterpret_cast<RmPaletteEntry*>(record->Data() + pixelBytes);
        record->palette = palette;
        const int32_t given
            = info.colorTable ? std::min(info.colorCount, layout.paletteEntries) : 0;
        for (int32_t i = 0; i < given; ++i) {
            // The colour table holds blue, green, red and a spare byte, hence the reversed order.
            // Entries the bitmap does not give stay black from Allocate.
            const uint8_t* entry = info.colorTable + 4 * i;
            palette[i] = RmPaletteEntry { entry[2], entry[1], entry[0], 0 };
        }
    }
    ResampleDib(info, layout, bits, *record);
    return record;
}

bool ImageRecord::UpdateFromDib(
    ImageRecord& record, const DibInfo& info, const uint8_t* bits, std::size_t bitsLength)
{
    // The bitmap must have the depth the record was made with, but may have another size, since it
    // is scaled to the record's. Palette and masks stay as they were; just pixels are written.
    if (info.bitCount != record.depth || (info.bitCount > 8) != (record.trueColor != 0))
        return false;
    DibLayout layout;
    if (!bits || !record.pixels || !MeasureDib(info, bitsLength, layout))
        return false;
    ResampleDib(info, layout, bits, record);
    return true;
}

// Takes the record over and gives back a scaled one. It returns the same record when the size
// already fits, the arguments cannot be used or memory runs out. height is that of one frame.
ImagePtr ImageRecord::Resample(ImagePtr record, int32_t width, int32_t height)
{
    if (!record || !record->pixels || record->width <= 0 || record->TotalRows() <= 0 || width <= 0
        || height <= 0)
        return record;
    if (width == record->width && height == record->height)
        return record;
    const int32_t pixelSize = record->BytesPerPixel();
    const int64_t rows = int64_t(height) * record->frameCount;
    const std::size_t pixelBytes = PixelBytes(int64_t(width) * pixelSize, rows);
    const bool palettised = !record->trueColor;
    if (pixelBytes == 0 || rows > INT32_MAX)
        return record;
    // A palettised record gets room for 256 entries whatever its count, so an 8-bit index stays
    // within the block.
    ImagePtr resampled = Allocate(pixelBytes + (palettised ? kFullPaletteBytes : 0));
    if (!resampled)
        return record;
    // Assigning the old header overwrites the new block's size and makes pixels and palette point
    // into the old block, so these three are put right afterwards.
    const std::size_t blockSize = resampled->blockSize;
    static_cast<ImageRecord&>(*resampled) = *record;
    resampled->blockSize = blockSize;
    resampled->width = width;
    resampled->height = height;
    resampled->stride = width * pixelSize;
    resampled->pixels = resampled->Data();
    resampled->palette = nullptr;
    if (palettised) {
        auto* palette = reinterpret_cast<RmPaletteEntry*>(resampled->Data() + pixelBytes);
        resampled->palette = palette;
        const int32_t count = std::clamp(record->paletteCount, 0, kPaletteSlots);
        if (record->palette && count > 0)
            std::memcpy(palette, record->palette, count * sizeof(RmPaletteEntry));
    }
    // The stacked frames are scaled in one go. Both heights carry the factor frameCount, so the
    // step pattern repeats with each frame and frames do not mix: 2 frames of 3 rows brought to 2
    // rows each take rows 1, 2 and 4, 5.
    ResampleRows(static_cast<const uint8_t*>(record->pixels), record->width,
        static_cast<int32_t>(record->TotalRows()), record->stride, resampled->Data(), width,
        static_cast<int32_t>(rows), pixelSize);
    return resampled;
}

ImagePtr ImageRecord::ResizeToSquarePowerOfTwo(ImagePtr record)
{
    if (!record)
        return record;
    // Worked out first, because record is given away in the next statement and must not be read
    // after that.
    const int32_t side = SquarePowerOfTwoSize(record->width, record->height);
    return Resample(std::move(record), side, side);
}

RmPaletteEntry ImageRecord::ChooseKeyReplacement() const
{
    const int32_t count = palette ? std::clamp(paletteCount, 0, kPaletteSlots) : 0;
    return ChooseKeyReplacement(std::span(palette, static_cast<std::size_t>(count)));
}

// Draws 20 random colours and keeps the one whose nearest palette entry is farthest away, by the
// sum of the channel differences. Against black and white, (240, 0, 0) is 240 and 525 away and so
// scores 240. If each draw hits a palette entry exactly, black is returned.
RmPaletteEntry ImageRecord::ChooseKeyReplacement(std::span<const RmPaletteEntry> palette)
{
    RmPaletteEntry candidate { 0, 0, 0, 1 };
    int32_t best = 0;
    for (int32_t attempt = 0; attempt < 20; ++attempt) {
        const auto red = static_cast<uint8_t>(Random15() & 0xF0);
        const auto green = static_cast<uint8_t>(Random15() & 0xF0);
        const auto blue = static_cast<uint8_t>(Random15() & 0xF0);
        // Real distances reach at most 3 × 255 = 765. With an empty palette the first draw scores
        // 1000 and no later one replaces it.
        int32_t distance = palette.empty() ? 1000 : INT32_MAX;
        for (const RmPaletteEntry& entry : palette) {
            distance = std::min(distance,
                std::abs(red - entry.red) + std::abs(green - entry.green)
                    + std::abs(blue - entry.blue));
        }
        if (distance > best) {
            candidate = RmPaletteEntry { red, green, blue, 1 };
            best = distance;
        }
    }
    return candidate;
}

void ImageRecord::SetRandomKeyColor()
{
    // Drawn ahead of the checks, so a call uses up three random numbers even when it leaves the
    // record alone.
    const auto a = static_cast<uint8_t>(Random15() % 256);
    const auto b = static_cast<uint8_t>(Random15() % 256);
    const auto c = static_cast<uint8_t>(Random15() % 256);
    if (depth != 32 || !pixels || width <= 0)
        return;
    const uint32_t key = a | uint32_t(b) << 8 | uint32_t(c) << 16;
    bool changed = false;
    for (int64_t y = 0; y < TotalRows(); ++y) {
        uint8_t* row = static_cast<uint8_t*>(pixels) + y * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = row + 4 * x;
            // An alpha below 0x80 counts as transparent. The key's fourth byte is 0, so the
            // pixel's alpha is cleared along with its colour; the other pixels are left as they
            // are.
            if (pixel[3] < 0x80) {
                std::memcpy(pixel, &key, 4);
                changed = true;
            }
        }
    }
    // A picture without transparent pixels gets neither the flag nor a key colour.
    if (changed) {
        flags |= kTransparentKey;
        keyColor.red = a;
        keyColor.green = b;
        keyColor.blue = c;
    }
}

void ImageRecord::MoveKeyColorToIndexZero()
{
    if (depth != 8 || !palette || paletteCount <= 0 || !(flags & kTransparentKey) || !pixels)
        return;
    const int32_t count = std::min(paletteCount, kPaletteSlots);
    int32_t first = -1;
    int32_t matches = 0;
    // Has a slot for each value a pixel can take, even where the palette is shorter.
    bool isKey[kPaletteSlots] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (SameColor(palette[i], keyColor)) {
            isKey[i] = true;
            if (first < 0)
                first = i;
            ++matches;
        }
    }
    if (first < 0 || (first == 0 && matches == 1))
        return;
    // With the key colour at 5 and 9, pixels of 5 and 9 become 0 and pixels of 0 become 5. The key
    // test comes first, so when entry 0 is itself a key its pixels stay 0 and the duplicates join
    // them.
    for (int64_t y = 0; y < TotalRows(); ++y) {
        uint8_t* row = static_cast<uint8_t*>(pixels) + y * stride;
        for (int32_t x = 0; x < width; ++x) {
            if (isKey[row[x]])
                row[x] = 0;
            else if (row[x] == 0)
                row[x] = static_cast<uint8_t>(first);
        }
    }
    // Completes the swap made in the pixels: the old entry 0 must be saved to first before the key
    // colour replaces it.
    if (first != 0) {
        palette[first] = palette[0];
        palette[0] = keyColor;
    }
}

ImagePtr ImageRecord::CopyRows(int64_t rows) const
{
    // A smaller blockSize would make the subtraction below wrap around.
    if (blockSize < sizeof(ImageRecord))
        return nullptr;
    ImagePtr copy = Allocate(blockSize - sizeof(ImageRecord));
    if (!copy)
        return nullptr;
    const auto* from = reinterpret_cast<const uint8_t*>(this);
    auto* to = reinterpret_cast<uint8_t*>(copy.get());
    if (!pixels || stride <= 0 || rows >= TotalRows()) {
        std::memcpy(to, from, blockSize);
    } else {
        // Everything before the rows kept (header, a leading palette), the rows kept, and
        // everything after the pixel area (a trailing palette); the rest stays zero.
        const std::size_t pixelStart = static_cast<const uint8_t*>(pixels) - from;
        // With a stride of 16, 10 rows in all and 3 to keep, copying stops 48 bytes into the
        // pixels and resumes at 160. The header is copied as it is, so the snapshot has the full
        // height with black or index 0 below. A negative rows keeps none.
        const std::size_t kept = pixelStart + std::size_t(std::max<int64_t>(rows, 0)) * stride;
        const std::size_t pixelEnd = pixelStart + std::size_t(TotalRows()) * stride;
        ORBISK_ASSERT(pixelEnd <= blockSize && "pixels outside their record");
        std::memcpy(to, from, kept);
        std::memcpy(to + pixelEnd, from + pixelEnd, blockSize - pixelEnd);
    }
    // The copied header still points into this record; without new pointers the snapshot would
    // depend on the original's lifetime.
    copy->pixels = RebasedPointer(*this, pixels, *copy);
    copy->secondBuffer = RebasedPointer(*this, secondBuffer, *copy);
    copy->palette = reinterpret_cast<RmPaletteEntry*>(RebasedPointer(*this, palette, *copy));
    return copy;
}

ImagePtr ImageRecord::ToRgb24() const
{
    // A true-colour picture is copied at its own depth, even if that is 16 or 32 bits; just 8-bit
    // pictures are expanded.
    if (trueColor)
        return Copy();
    if (depth != 8 || !pixels || width <= 0)
        return nullptr;
    const std::size_t pixelBytes = PixelBytes(int64_t(width) * 3, TotalRows());
    ImagePtr rgb = pixelBytes ? Allocate(pixelBytes) : nullptr;
    if (!rgb)
        return nullptr;
    rgb->width = width;
    rgb->height = height;
    rgb->depth = 24;
    rgb->trueColor = 1;
    rgb->flags = flags;
    rgb->keyColor = keyColor;
    rgb->frameCount = frameCount;
    rgb->delay = delay;
    rgb->stride = width * 3;
    rgb->pixels = rgb->Data();
    // The bytes are written in the order red, green, blue, so red has the lowest mask, the reverse
    // of the 24-bit records FromDib makes.
    rgb->redMask = 0xFF;
    rgb->greenMask = 0xFF00;
    rgb->blueMask = 0xFF0000;
    const int32_t count = palette ? std::clamp(paletteCount, 0, kPaletteSlots) : 0;
    uint8_t* out = rgb->Data();
    for (int64_t y = 0; y < TotalRows(); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(pixels) + y * stride;
        for (int32_t x = 0; x < width; ++x, out += 3) {
            // An index beyond the palette reads as black.
            if (row[x] < count) {
                const RmPaletteEntry& entry = palette[row[x]];
                out[0] = entry.red;
                out[1] = entry.green;
                out[2] = entry.blue;
            }
        }
    }
    return rgb;
}

ImagePtr AllocImageBuffer(int32_t width, int32_t height, int32_t components, const int32_t* values,
    std::size_t valueCount)
{
    if (components < 1 || components > 4 || width <= 0 || height <= 0)
        return nullptr;
    // Two components, grey and alpha, are widened to four bytes: the grey three times, then the
    // alpha.
    const int32_t pixelSize = components == 2 ? 4 : components;
    const std::size_t pixelBytes = ImageRecord::PixelBytes(int64_t(width) * pixelSize, height);
    ImagePtr record = pixelBytes ? ImageRecord::Allocate(pixelBytes) : nullptr;
    if (!record)
        return nullptr;
    record->width = width;
    record->height = height;
    record->depth = 8 * pixelSize;
    record->trueColor = 1;
    record->stride = width * pixelSize;
    record->pixels = record->Data();
    const bool rgb = components >= 3;
    record->redMask = 0xFF;
    record->greenMask = rgb ? 0xFF00 : 0xFF;
    record->blueMask = rgb ? 0xFF0000 : 0xFF;
    // Even component counts, 2 and 4, are the ones with alpha, which lies in the fourth byte.
    record->alphaMask = components % 2 == 0 ? 0xFF000000 : 0;
    if (!values)
        valueCount = 0;
    for (int32_t y = 0; y < height; ++y) {
        // The first row of values is the bottom row of the picture.
        uint8_t* out = record->Data() + std::size_t(height - 1 - y) * record->stride;
        for (int32_t x = 0; x < width; ++x, out += pixelSize) {
            // With width 4 and height 2, values 0 to 3 fill the lower row and 4 to 7 the upper.
            // Pixels beyond valueCount become 0, which also means an alpha of 0 where there is
            // one.
            const std::size_t index = std::size_t(y) * width + x;
            const auto value = static_cast<uint32_t>(index < valueCount ? values[index] : 0);
            // Each value packs its components with the last one in the lowest byte. With 3
            // components 0xFF8000 gives the bytes FF, 80, 00; with 2, 0x80FF gives 80, 80, 80, FF.
            switch (components) {
            case 1:
                out[0] = static_cast<uint8_t>(value);
                break;
            case 2:
                out[0] = out[1] = out[2] = static_cast<uint8_t>(value >> 8);
                out[3] = static_cast<uint8_t>(value);
                break;
            case 3:
                out[0] = static_cast<uint8_t>(value >> 16);
                out[1] = static_cast<uint8_t>(value >> 8);
                out[2] = static_cast<uint8_t>(value);
                break;
            default:
                out[0] = static_cast<uint8_t>(value >> 24);
                out[1] = static_cast<uint8_t>(value >> 16);
                out[2] = static_cast<uint8_t>(value >> 8);
                out[3] = static_cast<uint8_t>(value);
                break;
            }
        }
    }
    return record;
}

} // namespace orbisk
