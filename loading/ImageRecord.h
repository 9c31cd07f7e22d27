#pragma once

#include "platform/rm/RmTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orbisk {

struct ImageRecord;

// Frees a record the one way every producer allocates it.
struct ImageRecordFree {
    void operator()(ImageRecord* record) const;
};
using ImagePtr = std::unique_ptr<ImageRecord, ImageRecordFree>;

// What ImageRecord::FromDib needs of a device-independent bitmap: its header fields, the colour
// table (entries stored blue, green, red, reserved) and, for bit-field bitmaps, the masks.
struct DibInfo {
    int32_t width = 0;
    // Positive: rows stored bottom-up; negative: top-down.
    int32_t height = 0;
    int32_t bitCount = 0;
    // 0 plain rows, 3 bit fields.
    uint32_t compression = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    const uint8_t* colorTable = nullptr;
    int32_t colorCount = 0;
};

// A decoded picture in one allocation: the retained-mode image description at its head, so the
// renderer hands it to a texture unchanged, then the engine's fields, then the pixel rows and the
// palette. The frames of an animation are stacked vertically: frame k is rows k × height to
// (k + 1) × height - 1. Rows run top to bottom.
//
// A record has one owner at a time. A decoder keeps the record it fills to itself and publishes
// copies while it works; the final result hands the record over, and its receiver frees it.
struct ImageRecord : RmImage {
    enum Flag : uint32_t {
        kTransparentKey = 1,
        kAnimated = 2,
        // A grey source image, or a palette whose entries are all grey.
        kGreyOnly = 4,
    };

    uint32_t flags;
    // Red, green, blue and a fourth byte that travels with them.
    RmPaletteEntry keyColor;
    int32_t frameCount;
    // Between frames, in 1/100 s; -1 when the image has none.
    int32_t delay;
    // The whole allocation, header included.
    std::size_t blockSize;

    // Pixels and palette together may take this much. Far above any texture or background a
    // world shows; a hostile header asking for more is refused before anything is allocated.
    static constexpr std::size_t kMaxDataBytes = std::size_t(1) << 27;

    // A zeroed record with room for dataBytes after the header, aspect 1:1, one frame and no
    // delay; null when dataBytes is above the limit or memory runs out.
    static ImagePtr Allocate(std::size_t dataBytes);
    // The bytes after the header.
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }

    // stride × rows, when both are positive and the product stays within the limit; else 0.
    static std::size_t PixelBytes(int64_t stride, int64_t rows);

    int32_t BytesPerPixel() const { return depth / 8; }
    int64_t TotalRows() const { return int64_t(height) * frameCount; }

    // The side of the square texture closest in area to width × height: a power of two from 16
    // to 256.
    static int32_t SquarePowerOfTwoSize(int32_t width, int32_t height);

    // Nearest-neighbour resampling into packed destination rows. A negative source stride reads
    // a bottom-up bitmap top row first.
    static void ResampleRows(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
        std::ptrdiff_t sourceStride, uint8_t* destination, int32_t destinationWidth,
        int32_t destinationHeight, int32_t bytesPerPixel);

    // A record at the square power-of-two size from a bitmap of 8, 16, 24 or 32 bits per pixel
    // with plain rows (or bit fields for 16 and 32). Null for other bitmaps, sizes that do not
    // fit the limit or bits shorter than the rows need.
    static ImagePtr FromDib(const DibInfo& info, const uint8_t* bits, std::size_t bitsLength);
    // Copies a new bitmap of the record's kind into it at the record's size (movie frames).
    static bool UpdateFromDib(
        ImageRecord& record, const DibInfo& info, const uint8_t* bits, std::size_t bitsLength);

    // The record at width × height, every frame; the record itself when there is nothing to do
    // or memory runs out.
    static ImagePtr Resample(ImagePtr record, int32_t width, int32_t height);
    static ImagePtr ResizeToSquarePowerOfTwo(ImagePtr record);

    // A colour for the transparent palette slot that no opaque pixel is likely to share: the
    // farthest of twenty random candidates from every palette entry.
    RmPaletteEntry ChooseKeyReplacement() const;
    static RmPaletteEntry ChooseKeyReplacement(std::span<const RmPaletteEntry> palette);
    // Turns the alpha channel of a 32-bit record into a random key colour: pixels less than
    // half opaque take it.
    void SetRandomKeyColor();
    // Makes palette slot 0 the transparent one, for renderers that key on index 0.
    void MoveKeyColorToIndexZero();

    std::size_t ByteSize() const { return blockSize; }
    ImagePtr Copy() const { return CopyRows(TotalRows()); }
    // A copy with only the first rows of pixels filled in (the rest black), for the snapshots of
    // a picture that is still being decoded.
    ImagePtr CopyRows(int64_t rows) const;
    // A 24-bit red, green, blue copy of every frame; null when memory runs out.
    ImagePtr ToRgb24() const;
};

// A record from the values of an SFImage (one integer per pixel, rows bottom to top) with 1 to 4
// components. Values beyond valueCount read as 0. Null for a size of 0 or less, a component
// count outside 1..4 or an image above the limit.
ImagePtr AllocImageBuffer(int32_t width, int32_t height, int32_t components, const int32_t* values,
    std::size_t valueCount);

} // namespace orbisk
