#pragma once

#include "loading/ImageDecoder.h"

namespace orbisk {

// PNG files through libpng: palette images into 8-bit palettised records, the others into 24-
// or 32-bit red, green, blue (and alpha) records; greys are spread to full range, 16-bit samples
// cut to 8, and a transparency chunk becomes a key colour. Snapshots are published every fifth
// of the rows of each interlace pass for pictures over 64 rows. One thread.
class PngDecoder final : public ImageDecoder {
public:
    // What the library may allocate for one chunk.
    static constexpr std::size_t kMaxChunkBytes = std::size_t(8) << 20;

    ImagePtr Decode(ByteReader& input, ImageSink* partials) override;
};

} // namespace orbisk
