/*
 * Sorts a world's bytes by how they begin: the header line is cut off, its start is matched
 * against known texts, and gzip data is told by two bytes.
 */
#include "loading/WorldHeader.h"

namespace orbisk {

WorldFormat RecognizeWorldHeader(std::string_view firstLine)
{
    struct Header {
        std::string_view text;
        WorldFormat format;
    };
    static constexpr Header kHeaders[] = {
        { "#VRML V1.0", WorldFormat::Vrml1 },
        { "#VRML V2.0 utf8", WorldFormat::Vrml2Text },
        { "#VRML V2.0 binary", WorldFormat::Vrml2Binary },
        { "#VRML Draft #2 V2.0", WorldFormat::Vrml2Draft },
        { "#VRML Draft #3 V2.0", WorldFormat::Vrml2Draft },
    };
    for (const Header& header : kHeaders) {
        if (firstLine.starts_with(header.text))
            return header.format;
    }
    return WorldFormat::Unknown;
}

WorldHeaderSplit SplitWorldHeader(std::string_view bytes)
{
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3));
    if (end == std::string_view::npos)
        return { bytes, {}, {} };
    const std::string_view rest = bytes.substr(end + 1);
    // For "H\r\nX" the line is "H", the rest "\nX" and the text "\r\nX"; after a NUL, text and
    // rest are the same.
    return { bytes.substr(0, end), rest, bytes[end] == '\0' ? rest : bytes.substr(end) };
}

bool HasGzipMagic(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1F
        && static_cast<uint8_t>(bytes[1]) == 0x8B;
}

} // namespace orbisk
