/*
 * Allocates length-prefixed UTF-16 strings and converts them to and from UTF-8. A BSTR points just
 * past a four-byte prefix holding the text's size in bytes, so the length lookup and the free both
 * step back over it and need a pointer with that layout. Conversion to UTF-8 replaces unpaired
 * surrogates, while conversion from UTF-8 returns null on malformed input.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orbisk {

BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    if (length > kMaxBstrLength)
        return nullptr;
    // Room for prefix, characters and terminator: length 3 takes 4 + 4 * 2 = 12 bytes. Widening
    // before the + 1 keeps the sum out of 32-bit arithmetic.
    const size_t bytes = sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    // The stored size leaves out the terminator, so three characters record 6.
    const uint32_t byteLength = length * uint32_t(sizeof(char16_t));
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, size_t(length) * sizeof(char16_t));
    else
        std::memset(chars, 0, size_t(length) * sizeof(char16_t));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(const char16_t* text)
{
    if (!text)
        return 0;
    uint32_t byteLength;
    std::memcpy(
        &byteLength, reinterpret_cast<const uint8_t*>(text) - sizeof(uint32_t), sizeof byteLength);
    return byteLength / uint32_t(sizeof(char16_t));
}

namespace {

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string Utf16ToString(const char16_t* text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = text[i];
        // A high surrogate pairs only with a low one inside the length: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // An unpaired surrogate has no UTF-8 form, so it becomes the replacement character.
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

} // namespace

std::string BstrToString(const char16_t* text)
{
    // Null counts as length 0, so it yields an empty string without being read.
    return Utf16ToString(text, SysStringLen(text));
}

// Measures up to the first zero instead of reading a prefix, so plain terminated strings work, but
// text after an embedded zero is dropped.
std::string OleStringToString(const char16_t* text)
{
    return text ? Utf16ToString(text, std::char_traits<char16_t>::length(text)) : std::string();
}

BSTR StringToBstr(std::string_view text)
{
    if (text.size() > kMaxBstrLength)
        return nullptr;
    std::u16string wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        uint32_t code;
        size_t extra;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            extra = 3;
        } else {
            // Continuation bytes cannot lead, C0 and C1 would only start overlong forms, and F5
            // upward would pass U+10FFFF.
            return nullptr;
        }
        // A truncated sequence must fail here, before the loop below reads past the view.
        if (text.size() - i <= extra && extra > 0)
            return nullptr;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return nullptr;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return nullptr;
        i += 1 + extra;
        // Splits into a surrogate pair: 0x1F600 leaves 0xF600, giving D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += char16_t(0xD800 + (code >> 10));
            wide += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            wide += char16_t(code);
        }
    }
    if (wide.size() > kMaxBstrLength)
        return nullptr;
    // The explicit size keeps embedded zeros. Empty input still allocates a string, so null
    // signals failure.
    return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

} // namespace orbisk
