#pragma once

#include <string>

namespace orbisk {

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends the percent escape of a byte: '%' and two upper-case hexadecimal digits.
inline void AppendPercentEscape(std::string& text, unsigned char byte)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    text += '%';
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
}

} // namespace orbisk
