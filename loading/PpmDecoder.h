#pragma once

#include "loading/ImageDecoder.h"

namespace orbisk {

// Portable pixmaps: "P3" with decimal samples and "P6" with binary ones (two bytes each when
// the maximum value is above 255), every sample scaled to 0..255, into a 24-bit red, green,
// blue record. Snapshots are published every fifth of the rows. One thread.
class PpmDecoder final : public ImageDecoder {
public:
    ImagePtr Decode(ByteReader& input, ImageSink* partials) override;

private:
    // A decimal number after blanks and '#' comments; -1 on anything else.
    int64_t ReadNumber();
    int ReadSample();

    ByteReader* m_input = nullptr;
    bool m_text = false;
    int32_t m_maximum = 255;
    bool m_error = false;
};

} // namespace orbisk
