#include "platform/rm/RmXFileScan.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace orbisk {

namespace {

constexpr size_t kHeaderSize = 16;
// The importer inflates each compressed block into a buffer of this size, and reserves one per
// block up front.
constexpr size_t kInflatedBlockSize = 32786;

enum class Blocks { Read, Bad, TooMany };

uint16_t ReadWord(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Inflates the blocks that follow the header and the total size: each is a 16-bit uncompressed
// size, a 16-bit compressed size that counts the "CK" signature, the signature and raw deflate
// data, inflated with the previous block's output as its dictionary. Walks the blocks exactly
// as the importer does, so that the scan sees what it will parse. Counts in room what the importer
// makes room for, and stops at the block that would take it past maxRoom.
Blocks Inflate(
    const uint8_t* data, size_t size, uint64_t maxRoom, uint64_t& room, std::vector<uint8_t>& out)
{
    // Ended however the inflating ends: the blocks' room may find no memory.
    struct Inflater {
        z_stream stream {};
        ~Inflater() { inflateEnd(&stream); }
    } inflater;
    z_stream& stream = inflater.stream;
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Blocks::Bad;
    Blocks result = Blocks::Read;
    std::vector<uint8_t> input;
    size_t pos = kHeaderSize + 4;
    while (result == Blocks::Read && pos < size && size - pos > 5) {
        uint16_t compressed = ReadWord(data + pos + 2);
        size_t start = pos + 6;
        if (compressed >= kInflatedBlockSize || data[pos + 4] != 'C' || data[pos + 5] != 'K'
            || start + compressed > size + 2) {
            result = Blocks::Bad;
            break;
        }
        room += kInflatedBlockSize;
        if (room > maxRoom) {
            result = Blocks::TooMany;
            break;
        }
        // The importer hands the block its full compressed size from after the signature,
        // reaching up to two bytes past the data: those read as zeros here, but a block that
        // inflates from them is read past the importer's copy of the file.
        size_t present = std::min<size_t>(compressed, size - std::min(start, size));
        input.assign(data + std::min(start, size), data + std::min(start, size) + present);
        input.resize(compressed, 0);
        size_t offset = out.size();
        out.resize(offset + kInflatedBlockSize);
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = out.data() + offset;
        stream.avail_out = static_cast<uInt>(kInflatedBlockSize);
        int inflated = inflate(&stream, Z_SYNC_FLUSH);
        size_t produced = kInflatedBlockSize - stream.avail_out;
        out.resize(offset + produced);
        // Each block is deflate data of its own, ending with its final block: data that stops
        // before (cut short, or more than the block's room) is not the whole file, which the
        // importer would read in part and take, often as nothing at all.
        if (inflated != Z_STREAM_END || input.size() - stream.avail_in > present
            || inflateReset(&stream) != Z_OK
            || (produced > 0
                && inflateSetDictionary(&stream, out.data() + offset, static_cast<uInt>(produced))
                    != Z_OK))
            result = Blocks::Bad;
        pos = start + compressed - 2;
    }
    return result;
}

} // namespace

XFileScan ScanXFile(const void* data, size_t size, int frameDepth, const XFileCounts& limits)
{
    XFileScan scan;
    if (!data || size < kHeaderSize)
        return scan;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
    // The parser takes the float size as the decimal digits spell it, whatever its (signed)
    // characters are, and reads nothing unless it is 32 or 64.
    uint32_t floatBits = 0;
    for (size_t i = 12; i < kHeaderSize; ++i)
        floatBits = floatBits * 10 + uint32_t(static_cast<signed char>(bytes[i]) - '0');
    const uint32_t floatSize = floatBits == 64 ? 8 : 4;
    const bool binary = format == "bin " || format == "bzip";
    std::vector<uint8_t> inflated;
    const uint8_t* body = bytes + kHeaderSize;
    size_t bodySize = size - kHeaderSize;
    uint64_t room = bodySize;
    if (format == "tzip" || format == "bzip") {
        room = 0;
        const Blocks blocks = Inflate(bytes, size, limits.bytes, room, inflated);
        if (blocks != Blocks::Read) {
            scan.badBlocks = blocks == Blocks::Bad;
            scan.walk.counts.bytes = room;
            if (blocks == Blocks::TooMany)
                scan.walk.passed = &XFileCounts::bytes;
            return scan;
        }
        body = inflated.data();
        bodySize = inflated.size();
    } else if (format != "txt " && format != "bin ") {
        return scan;
    }
    if (floatBits != 32 && floatBits != 64)
        return scan;
    // A text file's body starts on the line after its header.
    if (format == "txt ") {
        const uint8_t* end = bytes + size;
        const uint8_t* lineEnd
            = std::find_if(body, end, [](uint8_t c) { return c == '\n' || c == '\r'; });
        body = lineEnd == end ? end : lineEnd + 1;
        bodySize = size_t(end - body);
    }
    scan.walk = WalkXFile(body, bodySize, binary, floatSize, limits, frameDepth);
    scan.walk.counts.bytes = room;
    return scan;
}

} // namespace orbisk
