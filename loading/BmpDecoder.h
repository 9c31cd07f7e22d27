#pragma once

#include "loading/ImageDecoder.h"

namespace orbisk {

// Windows bitmaps of 8, 16, 24 or 32 bits per pixel with plain rows (or bit fields for 16 and
// 32), read whole and resampled to the square power-of-two size that textures use. One thread.
class BmpDecoder final : public ImageDecoder {
public:
    // The info header, its masks and colour table, and any gap before the pixels. The largest
    // header (124 bytes) with 256 colours takes 1148 bytes; more is not a real bitmap.
    static constexpr int32_t kMaxHeaderBytes = 65536;

    ImagePtr Decode(ByteReader& input, ImageSink* partials) override;
};

} // namespace orbisk
