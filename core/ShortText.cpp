/*
 * Shortens a text for display. The constructor decides once whether to cut, keeps a view of the
 * start and writes the tail into the object's own array, so an empty tail marks a whole text. The
 * views stay valid only while the caller's text and this object live.
 */
#include "core/ShortText.h"

#include <algorithm>
#include <charconv>

namespace orbisk {

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Writes the number with a comma between each three digits; answers the length.
std::size_t WriteGroupedNumber(char* out, std::size_t value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A comma goes in where a multiple of three digits remains: 133000 has six digits, so only
        // i = 3 gets one, giving 133,000.
        if (i > 0 && (count - i) % 3 == 0)
            out[length++] = ',';
        out[length++] = digits[i];
    }
    return length;
}

} // namespace

ShortText::ShortText(std::string_view text, TextBound bound) noexcept
    : m_start(text)
{
    if (text.size() <= bound.maxBytes)
        return;
    // text[kept] is the first byte dropped; if it continues a character, the cut moves back to
    // that character's lead. With keptBytes 96 and a three-byte character at 95 to 97, kept
    // becomes 95.
    std::size_t kept = bound.keptBytes;
    // A UTF-8 character takes at most four bytes: a start of broken text is cut anyway.
    for (int back = 0; back < 3 && kept > 0 && IsContinuationByte(text[kept]); ++back)
        --kept;
    m_start = text.substr(0, kept);
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
    constexpr std::string_view kOpen = "... (";
    constexpr std::string_view kClose = " characters)";
    char* out = m_tail;
    out = std::copy(kOpen.begin(), kOpen.end(), out);
    out += WriteGroupedNumber(out, characters);
    out = std::copy(kClose.begin(), kClose.end(), out);
    m_tailLength = static_cast<std::size_t>(out - m_tail);
}

void ShortText::AppendTo(std::string& out) const
{
    out += m_start;
    out += GetTail();
}

std::string ShortText::ToString() const
{
    std::string text;
    text.reserve(m_start.size() + m_tailLength);
    AppendTo(text);
    return text;
}

} // namespace orbisk
