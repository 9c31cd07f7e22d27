// Feeds arbitrary bytes to the stream header and packet readers: the first byte picks the
// stream number and type of the packet, the rest is both the header's opaque data and the packet.

#include "platform/media/StreamData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    StreamTypeTable table;
    const uint32_t stream = uint32_t(data[0]) * 8;
    if (const std::optional<StreamHeader> header = ParseStreamHeader(rest)) {
        if (rest.size() < kStreamHeaderBytes
            || table.Set(stream, header->type) != (stream < kMaxStreamNumber))
            std::abort();
    }
    const std::vector<uint8_t> converted = ConvertStreamPacket(table.Get(stream), rest);
    if (converted.size() != rest.size())
        std::abort();
    return 0;
}
