#pragma once

#include "loading/ByteReader.h"
#include "loading/ImageDecoder.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace orbisk::test {

// A picture decoded from bytes in memory, with every snapshot published on the way.
struct DecodedImage : ImageSink {
    void OnPartialImage(ImagePtr snapshot) override { partials.push_back(std::move(snapshot)); }
    ImagePtr image;
    std::vector<ImagePtr> partials;
};

inline DecodedImage Decode(ContentType type, std::string_view bytes)
{
    DecodedImage result;
    MemoryByteSource source(bytes);
    ByteReader reader(source);
    result.image = ImageDecoder::Create(type)->Decode(reader, &result);
    return result;
}

inline const uint8_t* Row(const ImageRecord& record, int64_t row)
{
    return static_cast<const uint8_t*>(record.pixels) + row * record.stride;
}

struct Rgb {
    int red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A channel of a true-colour pixel as 0..255.
inline int Channel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t maximum = mask >> shift;
    return static_cast<int>(((value & mask) >> shift) * 255 / maximum);
}

// Any record's pixel as red, green, blue, through its palette or its masks.
inline Rgb PixelRgb(const ImageRecord& record, int32_t x, int64_t row)
{
    const int bytes = record.depth / 8;
    const uint8_t* pixel = Row(record, row) + x * bytes;
    if (!record.trueColor) {
        const RmPaletteEntry& entry = record.palette[pixel[0]];
        return { entry.red, entry.green, entry.blue };
    }
    uint32_t value = 0;
    std::memcpy(&value, pixel, static_cast<std::size_t>(bytes));
    return { Channel(value, record.redMask), Channel(value, record.greenMask),
        Channel(value, record.blueMask) };
}

} // namespace orbisk::test
