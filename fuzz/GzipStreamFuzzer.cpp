// Feeds any bytes to the gzip stream decoder, in the blocks the decoder job reads.

#include "loading/ByteReader.h"
#include "loading/GzipStreamDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk;
    MemoryByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    ByteReader reader(source);
    // A small limit keeps bombs quick.
    GzipStreamDecoder decoder(reader, 16 << 20);
    uint8_t block[4096];
    while (decoder.Read(block, sizeof block) > 0) { }
    return 0;
}
