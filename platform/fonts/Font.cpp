/*
 * Measures text by adding up the advances that the concrete font supplies through GetAdvance, and
 * decodes UTF-8 into the code points those measurements take. No spacing between pairs is applied,
 * so the last extent equals the text width.
 */
#include "platform/fonts/Font.h"

namespace orbisk {

void Font::GetExtents(std::u32string_view text, std::vector<int>& extents) const
{
    extents.resize(text.size());
    int total = 0;
    // Stores the running total: advances of 5, 6 and 7 give extents of 5, 11 and 18.
    for (size_t i = 0; i < text.size(); ++i) {
        total += GetAdvance(text[i]);
        extents[i] = total;
    }
}

int Font::GetTextWidth(std::u32string_view text) const
{
    int total = 0;
    for (char32_t character : text)
        total += GetAdvance(character);
    return total;
}

std::u32string DecodeUtf8(std::string_view text, size_t maxCharacters)
{
    std::u32string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size && out.size() < maxCharacters) {
        const unsigned char lead = bytes[i];
        int length;
        char32_t c;
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, c = lead & 0x07;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte that is not a continuation and leaves it for the next round: E2
        // 82 41 gives U+FFFD, then A.
        while (taken < length && i + taken < size && (bytes[i + taken] & 0xC0) == 0x80) {
            c = (c << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // Cut sequences, overlong forms, surrogates and values past U+10FFFF are not text.
        const bool valid = taken == length && !(length == 3 && c < 0x800)
            && !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
        out.push_back(valid ? c : U'\uFFFD');
        i += taken;
    }
    return out;
}

} // namespace orbisk
