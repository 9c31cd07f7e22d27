/*
 * Checks a bitmap's headers and loads its pixels, then leaves the conversion to
 * ImageRecord::FromDib. Decode consumes the input strictly in file order: the 14-byte file header,
 * one block up to the pixel offset, then the rows. Sizes taken from the file are bounded before
 * they size an allocation, and a short read gives null.
 */
#include "loading/BmpDecoder.h"

#include "loading/ByteReader.h"

#include <algorithm>
#include <memory>

namespace orbisk {

namespace {

constexpr int32_t kInfoHeaderSize = 40;

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t ReadLittle32(const uint8_t* bytes)
{
    return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t ReadLittle16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

ImagePtr BmpDecoder::Decode(ByteReader& input, ImageSink*)
{
    uint8_t fileHeader[14];
    if (!input.ReadExactly(fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return nullptr;
    // Everything from the info header up to the pixels.
    const int64_t headerBytes = int64_t(ReadLittle32(fileHeader + 10)) - 14;
    // The pixel offset counts from the file's start, hence the 14 taken off: an offset of 1078
    // leaves 1064 bytes, a 40-byte header and 256 colours of 4 bytes.
    if (headerBytes < kInfoHeaderSize || headerBytes > kMaxHeaderBytes)
        return nullptr;
    auto header = std::make_unique<uint8_t[]>(static_cast<std::size_t>(headerBytes));
    if (!input.ReadExactly(header.get(), static_cast<int32_t>(headerBytes)))
        return nullptr;

    // Later headers (V4, V5) extend the first one; their colour table follows them.
    const uint32_t infoSize = ReadLittle32(header.get());
    if (infoSize < kInfoHeaderSize || infoSize > headerBytes)
        return nullptr;
    DibInfo info;
    info.width = static_cast<int32_t>(ReadLittle32(header.get() + 4));
    info.height = static_cast<int32_t>(ReadLittle32(header.get() + 8));
    info.bitCount = ReadLittle16(header.get() + 14);
    info.compression = ReadLittle32(header.get() + 16);
    const uint32_t colorsUsed = ReadLittle32(header.get() + 32);

    int64_t tableOffset = infoSize;
    if (info.compression == 3) {
        // Bit fields: three masks after a plain info header, inside a longer one.
        if (infoSize == kInfoHeaderSize)
            tableOffset += 12;
        if (kInfoHeaderSize + 12 > headerBytes)
            return nullptr;
        info.redMask = ReadLittle32(header.get() + 40);
        info.greenMask = ReadLittle32(header.get() + 44);
        info.blueMask = ReadLittle32(header.get() + 48);
    }
    if (info.bitCount <= 8) {
        const int64_t available = (headerBytes - tableOffset) / 4;
        // A count of 0 means 256 colours; the clamp below keeps the table inside the header block.
        const int64_t wanted = colorsUsed == 0 ? 256 : std::min<int64_t>(colorsUsed, 256);
        // Points into the header block, which must outlive the FromDib call.
        info.colorTable = header.get() + tableOffset;
        info.colorCount = static_cast<int32_t>(std::clamp<int64_t>(available, 0, wanted));
    }
    if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN)
        return nullptr;

    // Rows padded to 4 bytes; the size is checked before anything is read into it.
    const int64_t stride = ((int64_t(info.width) * info.bitCount / 8) + 3) & ~int64_t(3);
    // A negative height keeps its sign in info; only its magnitude counts rows. Five pixels of 24
    // bits take 15 bytes, so a stride of 16.
    const int64_t rows = info.height < 0 ? -int64_t(info.height) : info.height;
    const std::size_t pixelBytes = ImageRecord::PixelBytes(stride, rows);
    if (pixelBytes == 0 || pixelBytes > INT32_MAX)
        return nullptr;
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[pixelBytes]);
    if (!bits || !input.ReadExactly(bits.get(), static_cast<int32_t>(pixelBytes)))
        return nullptr;
    return ImageRecord::FromDib(info, bits.get(), pixelBytes);
}

} // namespace orbisk
