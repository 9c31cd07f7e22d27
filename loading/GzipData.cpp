/*
 * Inflates gzip data held in memory, joining members that follow one another and appending
 * whatever comes after the last one unchanged. Data that starts with no member is returned as it
 * is. The size limit covers the inflated and the unchanged bytes together, and a failure gives no
 * partial output, only a reason for callers that asked for one.
 */
#include "loading/GzipData.h"

#include "loading/WorldHeader.h"

#include <algorithm>
#include <memory>

namespace orbisk {

namespace {

std::optional<std::string> Failed(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<std::string> InflateGzip(
    std::string_view data, std::size_t maxSize, std::string* error)
{
    InflateStream inflater;
    // 16 + 15: a gzip wrapper with the largest window; zlib checks the CRC-32 and the length.
    if (inflateInit2(&inflater.stream, 16 + MAX_WBITS) != Z_OK)
        return Failed(error, "cannot start inflation");
    inflater.open = true;

    std::string out;
    unsigned char block[16384];
    std::string_view rest = data;
    z_stream& stream = inflater.stream;
    while (HasGzipMagic(rest)) {
        int result = Z_OK;
        do {
            if (stream.avail_in == 0) {
                if (rest.empty())
                    return Failed(error, "gzip data cut short");
                // zlib takes at most 4 GB per call.
                const std::size_t chunk = std::min<std::size_t>(rest.size(), 1u << 30);
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
                stream.avail_in = static_cast<uInt>(chunk);
                // The rest now begins right behind the bytes zlib holds, which lets the unused
                // input be joined to it again below.
                rest.remove_prefix(chunk);
            }
            stream.next_out = block;
            stream.avail_out = sizeof block;
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return Failed(error, "damaged gzip data");
            const std::size_t produced = sizeof block - stream.avail_out;
            // Checked before appending, so the output never grows beyond maxSize.
            if (out.size() + produced > maxSize)
                return Failed(error, "inflated data too large");
            out.append(reinterpret_cast<const char*>(block), produced);
        } while (result != Z_STREAM_END);
        // Give back the input that the member did not use: it may start the next member.
        rest = std::string_view(
            reinterpret_cast<const char*>(stream.next_in), stream.avail_in + rest.size());
        // Those bytes are back in rest; a count left here would make zlib skip the refill.
        stream.avail_in = 0;
        inflateReset(&stream);
    }
    if (out.size() + rest.size() > maxSize)
        return Failed(error, "inflated data too large");
    out.append(rest);
    return out;
}

} // namespace orbisk
