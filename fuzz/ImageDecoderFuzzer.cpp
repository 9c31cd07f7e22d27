// Feeds any bytes to one image decoder (chosen when the target is built) and reads every pixel
// of what it publishes, then runs the record utilities the renderer uses on the final picture.

#include "loading/ByteReader.h"
#include "loading/ImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace orbisk;

namespace {

// Reads every byte the record claims, so a record that lies about its size shows under ASan.
uint32_t Touch(const ImageRecord& record)
{
    uint32_t sum = 0;
    const int64_t rowBytes = int64_t(record.width) * record.BytesPerPixel();
    for (int64_t y = 0; y < record.TotalRows(); ++y) {
        const auto* row = static_cast<const uint8_t*>(record.pixels) + y * record.stride;
        for (int64_t x = 0; x < rowBytes; ++x)
            sum += row[x];
    }
    for (int32_t i = 0; i < record.paletteCount; ++i)
        sum += record.palette[i].red;
    return sum;
}

struct TouchingSink : ImageSink {
    void OnPartialImage(ImagePtr snapshot) override { sum += Touch(*snapshot); }
    uint32_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    ByteReader reader(source);
    TouchingSink sink;
    ImagePtr image
        = ImageDecoder::Create(ContentType(ORBISK_FUZZ_CONTENT_TYPE))->Decode(reader, &sink);
    if (image) {
        sink.sum += Touch(*image);
        image->MoveKeyColorToIndexZero();
        if (ImagePtr rgb = image->ToRgb24())
            sink.sum += Touch(*rgb);
        image = ImageRecord::ResizeToSquarePowerOfTwo(std::move(image));
        sink.sum += Touch(*image);
    }
    return static_cast<int>(sink.sum & 0);
}
