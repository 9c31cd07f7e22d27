#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbisk {

// The longest length a shortened text ends with: "... (" 20 digits, 6 commas, " characters)".
inline constexpr std::size_t kMaxShortTextTail = 43;

// How much of a text a console line shows: the whole text up to maxBytes, else at most keptBytes
// of its start.
struct TextBound {
    std::size_t maxBytes;
    std::size_t keptBytes;

    // A text shortened once is shown as it is when it comes again.
    constexpr bool KeepsShortenedTexts() const { return keptBytes + kMaxShortTextTail <= maxBytes; }
};

// A report's argument or source URL: an address a user reads is shown whole, a data: URL's
// content is not.
inline constexpr TextBound kShownArgumentBound { 256, 96 };

// A text that may be of any length (a URL from a world, a data: URL with its whole content, a
// script's string) as a console line shows it: whole within its bound, else its start and its
// length, "data:image/png;base64,iVBORw0KGgo... (133,000 characters)". The start is never cut
// inside a UTF-8 character; the length counts characters. It is made without taking memory (a
// report that memory ran out makes one), and borrows the text.
class ShortText {
public:
    ShortText(std::string_view text, TextBound bound) noexcept;

    bool IsCut() const { return m_tailLength > 0; }
    // The whole text, or the start that is shown of it.
    std::string_view GetStart() const { return m_start; }
    // "... (133,000 characters)" after a start; empty for a whole text.
    std::string_view GetTail() const { return { m_tail, m_tailLength }; }

    void AppendTo(std::string& out) const;
    std::string ToString() const;

private:
    std::string_view m_start;
    char m_tail[kMaxShortTextTail];
    std::size_t m_tailLength = 0;
};

static_assert(kShownArgumentBound.KeepsShortenedTexts());

} // namespace orbisk
