#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// A text .x file's body of one mesh of that many vertices and one triangle: some 7 bytes of text
// a vertex, all but the last at the origin.
inline std::string FlatMeshBody(int vertices)
{
    std::string body = "\nMesh {\n" + std::to_string(vertices) + ";\n";
    for (int i = 1; i < vertices; ++i)
        body += "0;0;0;,";
    body += "1;1;0;;\n1;\n3;0,1,2;;\n}\n";
    return body;
}

// A text .x file's body (what follows its header line) as a compressed text file, as the
// importer's writer makes one: blocks of 32 KB, each deflated with the 32 KB before it as its
// dictionary and ended with its final block.
inline std::string CompressedXFile(std::string_view body)
{
    std::string file = "xof 0303tzip0032";
    const auto word = [&file](size_t value) {
        file += static_cast<char>(value & 0xFF);
        file += static_cast<char>((value >> 8) & 0xFF);
    };
    word(body.size() + 16);
    word((body.size() + 16) >> 16);
    constexpr size_t kBlock = 32768;
    std::vector<uint8_t> packed(compressBound(kBlock));
    for (size_t at = 0; at < body.size(); at += kBlock) {
        const size_t size = std::min(kBlock, body.size() - at);
        z_stream stream {};
        deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (at > 0)
            deflateSetDictionary(
                &stream, reinterpret_cast<const Bytef*>(body.data() + at - kBlock), kBlock);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        stream.avail_in = uInt(size);
        stream.next_out = packed.data();
        stream.avail_out = uInt(packed.size());
        deflate(&stream, Z_FINISH);
        const size_t length = packed.size() - stream.avail_out;
        deflateEnd(&stream);
        word(size);
        word(length + 2);
        file += "CK";
        file.append(reinterpret_cast<const char*>(packed.data()), length);
    }
    return file;
}

} // namespace orbisk::test
