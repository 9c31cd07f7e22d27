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
constexpr size_t kMaxInflatedSize = size_t(128) << 20;
// The importer reads numbers by what the object expects rather than by token, so a binary file
// can lead it out of step with the token stream and into list payloads. The number of frame
// names present anywhere bounds how deeply frames can nest whatever is read; this many nested
// frames still fit the stack with room to spare.
constexpr size_t kMaxBinaryFrameNames = 4096;

uint16_t ReadWord(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadDword(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool TextNestingWithin(const uint8_t* text, size_t size, int limit)
{
    // The importer's tokenizer treats quotes and comment marks differently depending on where
    // they stand, so this scan errs towards deeper: every '{' counts wherever it is, and only a
    // '}' outside what might be a string or a comment closes a level.
    int depth = 0;
    bool inString = false;
    bool inComment = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        if (c == '{') {
            if (++depth > limit)
                return false;
        } else if (inComment) {
            inComment = c != '\n';
        } else if (c == '"') {
            inString = !inString;
        } else if (inString) {
            continue;
        } else if (c == '#' || (c == '/' && i + 1 < size && text[i + 1] == '/')) {
            inComment = true;
        } else if (c == '}') {
            depth = std::max(depth - 1, 0);
        }
    }
    return true;
}

size_t CountFrameNames(const uint8_t* data, size_t size)
{
    // A name token's length and the name itself.
    constexpr std::string_view kFrameName("\x05\0\0\0Frame", 9);
    std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t count = 0;
    for (size_t at = all.find(kFrameName); at != std::string_view::npos;
         at = all.find(kFrameName, at + 1))
        ++count;
    return count;
}

// Skips payloads as the importer does, including its 32-bit arithmetic for list lengths; an
// unknown token is passed over as a bare one.
bool BinaryNestingWithin(const uint8_t* data, size_t size, uint32_t floatSize, int limit)
{
    if (CountFrameNames(data, size) > kMaxBinaryFrameNames)
        return false;
    int depth = 0;
    size_t pos = 0;
    while (size - pos >= 2) {
        uint16_t token = ReadWord(data + pos);
        pos += 2;
        size_t skip = 0;
        switch (token) {
        case 1:
        case 2:
        case 6:
        case 7: {
            if (size - pos < 4)
                return true;
            uint32_t count = ReadDword(data + pos);
            pos += 4;
            if (token == 1 || token == 2) {
                if (count > size - pos)
                    return true;
                skip = size_t(count) + (token == 2 ? 2 : 0);
            } else {
                skip = static_cast<uint32_t>(count * (token == 6 ? 4u : floatSize));
            }
            break;
        }
        case 3:
            skip = 4;
            break;
        case 5:
            skip = 16;
            break;
        case 10:
            if (++depth > limit)
                return false;
            break;
        case 11:
            depth = std::max(depth - 1, 0);
            break;
        default:
            break;
        }
        if (skip > size - pos)
            return true;
        pos += skip;
    }
    return true;
}

// Inflates the blocks that follow the header and the total size: each is a 16-bit uncompressed
// size, a 16-bit compressed size that counts the "CK" signature, the signature and raw deflate
// data, inflated with the previous block's output as its dictionary. Walks the blocks exactly
// as the importer does, so that the scan sees what it will parse.
bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream stream {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    bool ok = true;
    std::vector<uint8_t> input;
    size_t blocks = 0;
    size_t pos = kHeaderSize + 4;
    while (ok && pos < size && size - pos > 5) {
        uint16_t compressed = ReadWord(data + pos + 2);
        size_t start = pos + 6;
        if (compressed >= kInflatedBlockSize || data[pos + 4] != 'C' || data[pos + 5] != 'K'
            || ++blocks > kMaxInflatedSize / kInflatedBlockSize || start + compressed > size + 2) {
            ok = false;
            break;
        }
        // The importer hands the block its full compressed size from after the signature,
        // reaching up to two bytes past the data; those read as zeros.
        size_t present = std::min<size_t>(compressed, size - std::min(start, size));
        input.assign(data + std::min(start, size), data + std::min(start, size) + present);
        input.resize(compressed, 0);
        size_t offset = out.size();
        out.resize(offset + kInflatedBlockSize);
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = out.data() + offset;
        stream.avail_out = static_cast<uInt>(kInflatedBlockSize);
        int result = inflate(&stream, Z_SYNC_FLUSH);
        size_t produced = kInflatedBlockSize - stream.avail_out;
        out.resize(offset + produced);
        if ((result != Z_OK && result != Z_STREAM_END) || inflateReset(&stream) != Z_OK
            || (produced > 0
                && inflateSetDictionary(&stream, out.data() + offset, static_cast<uInt>(produced))
                    != Z_OK))
            ok = false;
        pos = start + compressed - 2;
    }
    inflateEnd(&stream);
    return ok;
}

} // namespace

XFileScan ScanXFile(const void* data, size_t size, int nestingLimit, const XFileCounts& limits)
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
    if (format == "tzip" || format == "bzip") {
        if (!Inflate(bytes, size, inflated)) {
            scan.nestingWithin = false;
            return scan;
        }
        body = inflated.data();
        bodySize = inflated.size();
    } else if (format != "txt " && format != "bin ") {
        return scan;
    }
    scan.nestingWithin = binary ? BinaryNestingWithin(body, bodySize, floatSize, nestingLimit)
                                : TextNestingWithin(body, bodySize, nestingLimit);
    if (!scan.nestingWithin || (floatBits != 32 && floatBits != 64))
        return scan;
    // A text file's body starts on the line after its header.
    if (format == "txt ") {
        const uint8_t* end = bytes + size;
        const uint8_t* lineEnd
            = std::find_if(body, end, [](uint8_t c) { return c == '\n' || c == '\r'; });
        body = lineEnd == end ? end : lineEnd + 1;
        bodySize = size_t(end - body);
    }
    scan.walk = WalkXFile(body, bodySize, binary, floatSize, limits);
    return scan;
}

} // namespace orbisk
