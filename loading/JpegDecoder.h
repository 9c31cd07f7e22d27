#pragma once

#include "loading/ImageDecoder.h"

namespace orbisk {

// JPEG files through libjpeg: colour pictures into 24-bit records (memory order blue, green,
// red), grey ones into 8-bit records. A file cut short is completed as the library fills it.
// Snapshots are published every fifth of the rows. One thread.
class JpegDecoder final : public ImageDecoder {
public:
    // Progressive files can ask for thousands of scans over the same few bytes; real ones have
    // a dozen.
    static constexpr int kMaxScans = 500;
    // The library's working memory (whole-image coefficient buffers of progressive files).
    static constexpr long kMaxWorkingMemory = 512L << 20;

    ImagePtr Decode(ByteReader& input, ImageSink* partials) override;
};

} // namespace orbisk
