#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace orbisk::test {

// The text as one gzip member, for tests of compressed input; the header's optional fields (file
// name, comment, header CRC) when given.
inline std::string Gzip(std::string_view text, gz_header* header = nullptr)
{
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (header)
        deflateSetHeader(&stream, header);
    std::string out(deflateBound(&stream, text.size()) + 256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace orbisk::test
