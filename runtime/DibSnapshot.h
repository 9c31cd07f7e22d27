#pragma once

#include <cstdint>
#include <vector>

namespace orbisk {

// The 40-byte bitmap header of a snapshot, followed in the snapshot by the red, green and blue
// masks.
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    // Negative: rows run top to bottom.
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap headers are 40 bytes");

// A picture of the view: a 32-bit top-down device-independent bitmap. Each pixel is one
// little-endian word under the masks (blue in the low byte, then green and red), rows of width x 4
// bytes. The high byte, which no mask covers, holds the frame's alpha.
struct DibSnapshot {
    static constexpr uint32_t kBitFields = 3;
    BitmapInfoHeader header;
    uint32_t masks[3];
    std::vector<uint8_t> bits;
};

} // namespace orbisk
