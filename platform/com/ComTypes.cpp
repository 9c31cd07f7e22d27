/*
 * Converts 128-bit identifiers to and from text at run time. Formatting gives upper-case digits in
 * braces, while parsing takes either case and optional braces, so ParseGuid reads back what
 * FormatGuid writes.
 */
#include "platform/com/ComTypes.h"

#include <cstdio>

namespace orbisk {

std::string FormatGuid(const GUID& guid)
{
    // Thirty-two digits, four dashes and two braces make 38 characters, plus the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
        guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    uint8_t bytes[16];
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int value = 0;
        // Each group between dashes has an even number of digits, so a pair never straddles a dash
        // or runs past the end.
        for (size_t k = 0; k < 2; ++k, ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return std::nullopt;
            value = value * 16 + digit;
        }
        bytes[byte++] = static_cast<uint8_t>(value);
    }
    GUID guid;
    // The text has its most significant digits first: "C791F840" gives the bytes C7 91 F8 40 and
    // data1 0xC791F840, whatever the machine's byte order.
    guid.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8)
        | bytes[3];
    guid.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (size_t i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

} // namespace orbisk
