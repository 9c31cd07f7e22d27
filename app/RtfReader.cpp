/*
 * Turns RTF text into paragraphs of formatted runs. ReadRtf checks the signature and starts a
 * Reader, whose Run loop splits the text into braces, control words and plain characters. Control
 * parses what follows a backslash and passes words to Word, which changes the current State or
 * adds text; characters and symbols end up in AddText, which writes the document. Opening a brace
 * saves the State and closing it restores it, so formatting and skipping end with their group,
 * while the colour table and the position are shared by the whole reading. Unknown words are
 * ignored, and size and depth limits bound the result.
 */
#include "app/RtfReader.h"

#include "platform/sys/HexDigit.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace orbisk::app {

namespace {

// The formatting that applies at the current position. It is copied as a whole for each group, so
// a member added here is automatically restored at the closing brace.
struct State {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Sizes are in half points, so 24 is 12 points.
    int halfPoints = 24;
    int colorIndex = 0;
    RtfAlignment alignment = RtfAlignment::Left;
    // Text of this group is not shown: font tables, pictures, {\*...} destinations.
    bool skip = false;
    bool colorTable = false;
    int unicodeSkip = 1;
};

// Destinations whose text is not part of the page.
bool IsSkippedDestination(std::string_view word)
{
    static constexpr std::string_view kSkipped[] = { "fonttbl", "stylesheet", "info", "pict",
        "header", "footer", "headerl", "headerr", "footerl", "footerr", "object", "fldinst",
        "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl", "filetbl",
        "themedata", "colorschememapping", "latentstyles", "datastore", "author", "operator",
        "title", "subject", "keywords", "comment", "doccomm", "bkmkstart", "bkmkend", "footnote",
        "annotation", "nonshppict", "shppict", "template", "pgdsctbl" };
    for (std::string_view skipped : kSkipped) {
        if (word == skipped)
            return true;
    }
    return false;
}

void AppendUtf8(std::string& out, uint32_t code)
{
    // Zero, surrogates and values beyond the Unicode range cannot be written as useful UTF-8 text
    // and become the replacement character U+FFFD.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2022 becomes E2 80 A2.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252 for the bytes of \'hh escapes; the C1 range maps to its printable letters.
uint32_t FromCp1252(uint8_t byte)
{
    static constexpr uint16_t kHigh[32] = { 0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
        0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018,
        0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153,
        0xFFFD, 0x017E, 0x0178 };
    // Byte 0x93, for instance, reads entry 19 and gives U+201C, a left double quote. Bytes outside
    // 0x80 to 0x9F equal their Unicode code.
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

// A single-pass reader. It keeps a view of the text and a reference to the document, so both must
// outlive it.
class Reader {
public:
    Reader(std::string_view text, RtfDocument& document)
        : m_text(text)
        , m_document(document)
    {
    }

    void Run()
    {
        // There must be a paragraph from the start, because AddText and EndParagraph use the last
        // one without checking.
        m_document.paragraphs.emplace_back();
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '{') {
                ++m_pos;
                // Past the depth limit the group is dropped whole. SkipGroup consumes its closing
                // brace too, so nothing needs to be pushed and the stack stays in step with the
                // text.
                if (m_stack.size() >= kMaxRtfDepth) {
                    SkipGroup();
                    continue;
                }
                m_stack.push_back(m_state);
                // Stays true just until the next token, because a destination word or \\* counts
                // only directly after the brace.
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                // A closing brace without an open group ends the reading; what was gathered so far
                // is kept.
                if (m_stack.empty())
                    break;
                m_state = m_stack.back();
                m_stack.pop_back();
                m_groupStart = false;
                continue;
            }
            if (c == '\\') {
                ++m_pos;
                Control();
                m_groupStart = false;
                continue;
            }
            ++m_pos;
            m_groupStart = false;
            // Line breaks in the source only wrap the file; paragraphs come from control words.
            if (c == '\r' || c == '\n')
                continue;
            // Inside the colour table the semicolons close entries and other plain characters mean
            // nothing.
            if (m_state.colorTable) {
                if (c == ';')
                    EndColor();
                continue;
            }
            AddChar(static_cast<uint8_t>(c));
        }
        // A trailing empty paragraph is the end of the last \par, not a paragraph of its own.
        if (m_document.paragraphs.size() > 1 && m_document.paragraphs.back().runs.empty())
            m_document.paragraphs.pop_back();
    }

private:
    void SkipGroup()
    {
        // The opening brace has already been read, hence the start at 1. For "a{b}c}" the depth
        // goes 1, 2, 1, 0 and reading resumes after the last brace.
        int depth = 1;
        while (m_pos < m_text.size() && depth > 0) {
            const char c = m_text[m_pos++];
            // The character after a backslash is passed over, so \\{ and \\} do not change the
            // depth. A backslash at the very end moves the position one past the size, which is
            // why the loops compare with less-than.
            if (c == '\\')
                ++m_pos;
            else if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
        }
    }

    void AddChar(uint8_t byte)
    {
        std::string bytes;
        if (byte < 0x80)
            bytes += static_cast<char>(byte);
        else
            AppendUtf8(bytes, FromCp1252(byte));
        AddText(bytes);
    }

    void AddText(const std::string& text)
    {
        // The limit counts UTF-8 bytes over the whole document. A piece that would exceed it is
        // dropped entirely, so no character is cut in half.
        if (m_state.skip || m_state.colorTable || m_size + text.size() > kMaxRtfText)
            return;
        m_size += text.size();
        RtfParagraph& paragraph = m_document.paragraphs.back();
        paragraph.alignment = m_state.alignment;
        RtfColor color;
        // Index 0 and indices outside the table give the default colour rather than an error.
        if (m_state.colorIndex > 0 && static_cast<size_t>(m_state.colorIndex) < m_colors.size())
            color = m_colors[m_state.colorIndex];
        if (!paragraph.runs.empty()) {
            RtfRun& last = paragraph.runs.back();
            // Text arrives mostly one character at a time, so equal formatting extends the last
            // run; "Hi" becomes one run, not two. The resolved colours are compared, not the
            // indices, so two table entries with the same colour also join.
            if (last.bold == m_state.bold && last.italic == m_state.italic
                && last.underline == m_state.underline && last.halfPoints == m_state.halfPoints
                && last.color.automatic == color.automatic && last.color.red == color.red
                && last.color.green == color.green && last.color.blue == color.blue) {
                last.text += text;
                return;
            }
        }
        RtfRun run;
        run.text = text;
        run.bold = m_state.bold;
        run.italic = m_state.italic;
        run.underline = m_state.underline;
        run.halfPoints = m_state.halfPoints;
        run.color = color;
        paragraph.runs.push_back(std::move(run));
    }

    void EndParagraph()
    {
        if (m_state.skip)
            return;
        // Alignment is set again at the end so that it holds for empty paragraphs and for an
        // alignment word that came after the text.
        m_document.paragraphs.back().alignment = m_state.alignment;
        // At the limit no further paragraph is opened, and later text continues in the last one.
        if (m_document.paragraphs.size() < kMaxRtfText / 16)
            m_document.paragraphs.emplace_back();
        m_document.paragraphs.back().alignment = m_state.alignment;
    }

    void EndColor()
    {
        // Entries are numbered by their semicolons. In "\\colortbl;\\red255\\green0\\blue0;" the
        // first semicolon stores a default colour as entry 0 and the second stores red as entry 1,
        // which \\cf1 selects.
        m_colors.push_back(m_color);
        m_color = RtfColor();
    }

    // Called with the position just behind the backslash. A character that is not a letter is a
    // one-character symbol; otherwise a word of letters, an optional number and an optional space
    // are read.
    void Control()
    {
        if (m_pos >= m_text.size())
            return;
        const char c = m_text[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            switch (c) {
            case '\'': {
                // Both digits must be present, and both are consumed even if they are not
                // hexadecimal. \\'e9 gives 14 * 16 + 9 = 233, which AddChar turns into U+00E9.
                if (m_pos + 2 <= m_text.size()) {
                    const int high = HexDigitValue(m_text[m_pos]);
                    const int low = HexDigitValue(m_text[m_pos + 1]);
                    m_pos += 2;
                    if (high >= 0 && low >= 0) {
                        if (m_pendingSkip > 0)
                            --m_pendingSkip;
                        else
                            AddChar(static_cast<uint8_t>(high * 16 + low));
                    }
                }
                return;
            }
            case '*':
                // The mark makes the whole group an optional destination; its text is skipped
                // until the closing brace restores the earlier State.
                if (m_groupStart)
                    m_state.skip = true;
                return;
            case '~':
                AddText("\u00A0");
                return;
            case '-':
            case '_':
                return;
            // A backslash before a line break means the same as \\par.
            case '\r':
            case '\n':
                EndParagraph();
                return;
            default:
                // \\, \{, \} and other symbols stand for themselves.
                AddChar(static_cast<uint8_t>(c));
                return;
            }
        }
        const size_t start = m_pos;
        // At most 32 letters form a word; any further ones are read as what follows it.
        while (m_pos < m_text.size() && IsLetter(m_text[m_pos]) && m_pos - start < 32)
            ++m_pos;
        const std::string_view word = m_text.substr(start, m_pos - start);
        std::optional<int> parameter;
        if (m_pos < m_text.size() && (m_text[m_pos] == '-' || IsDigit(m_text[m_pos]))) {
            const size_t numberStart = m_pos;
            ++m_pos;
            // The sign and digits together take at most ten characters. A lone minus or a number
            // too large for int fails to convert, and the word is then treated as having no
            // parameter.
            while (m_pos < m_text.size() && IsDigit(m_text[m_pos]) && m_pos - numberStart < 10)
                ++m_pos;
            int value = 0;
            const auto [end, error]
                = std::from_chars(m_text.data() + numberStart, m_text.data() + m_pos, value);
            if (error == std::errc())
                parameter = value;
        }
        // One space belongs to the control word as its delimiter; a second one is text.
        if (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
        Word(word, parameter);
    }

    void Word(std::string_view word, std::optional<int> parameter)
    {
        // A switch word without a number turns its format on, and 0 turns it off: \\b starts bold,
        // \\b0 ends it.
        const bool on = !parameter || *parameter != 0;
        if (m_groupStart && IsSkippedDestination(word)) {
            m_state.skip = true;
            return;
        }
        if (word == "colortbl" && m_groupStart) {
            // The flags end with the group, but the colours live in the Reader, so they remain for
            // later \\cf words. Clearing first means a second table replaces the earlier one.
            m_state.colorTable = true;
            m_state.skip = true;
            m_colors.clear();
            m_color = RtfColor();
            return;
        }
        // Returning from this branch for every word keeps the table's contents from changing text
        // formatting.
        if (m_state.colorTable) {
            const int value = parameter ? std::clamp(*parameter, 0, 255) : 0;
            if (word == "red")
                m_color.red = static_cast<uint8_t>(value), m_color.automatic = false;
            else if (word == "green")
                m_color.green = static_cast<uint8_t>(value), m_color.automatic = false;
            else if (word == "blue")
                m_color.blue = static_cast<uint8_t>(value), m_color.automatic = false;
            return;
        }
        if (word == "par" || word == "sect" || word == "page") {
            EndParagraph();
        } else if (word == "line") {
            AddText("\n");
        } else if (word == "tab") {
            AddText("\t");
        } else if (word == "pard") {
            // Of the paragraph properties just the alignment is tracked here; character formatting
            // is left as it is.
            m_state.alignment = RtfAlignment::Left;
        } else if (word == "plain") {
            m_state.bold = m_state.italic = m_state.underline = false;
            m_state.halfPoints = 24;
            m_state.colorIndex = 0;
        } else if (word == "b") {
            m_state.bold = on;
        } else if (word == "i") {
            m_state.italic = on;
        } else if (word == "ul") {
            m_state.underline = on;
        } else if (word == "ulnone") {
            m_state.underline = false;
        } else if (word == "fs") {
            // A missing, zero or negative size keeps the current one; others are held between 2
            // and 400, so \\fs28 gives 14 points and \\fs1 becomes 2.
            if (parameter && *parameter > 0)
                m_state.halfPoints = std::clamp(*parameter, 2, 400);
        } else if (word == "cf") {
            m_state.colorIndex = parameter ? std::max(0, *parameter) : 0;
        } else if (word == "qc") {
            m_state.alignment = RtfAlignment::Centre;
        } else if (word == "ql") {
            m_state.alignment = RtfAlignment::Left;
        } else if (word == "qr") {
            m_state.alignment = RtfAlignment::Right;
        } else if (word == "qj") {
            m_state.alignment = RtfAlignment::Justify;
        } else if (word == "uc") {
            m_state.unicodeSkip = parameter ? std::clamp(*parameter, 0, 8) : 1;
        } else if (word == "u") {
            if (parameter) {
                int code = *parameter;
                // RTF writes the number as a signed 16-bit value, so codes above 32767 arrive
                // negative: -3913 + 65536 = 61623, which is U+F0B7.
                if (code < 0)
                    code += 65536;
                std::string bytes;
                AppendUtf8(bytes, static_cast<uint32_t>(code));
                AddText(bytes);
                SkipFallback();
            }
        } else if (word == "bullet") {
            AddText("\u2022");
        } else if (word == "emdash") {
            AddText("\u2014");
        } else if (word == "endash") {
            AddText("\u2013");
        } else if (word == "lquote") {
            AddText("\u2018");
        } else if (word == "rquote") {
            AddText("\u2019");
        } else if (word == "ldblquote") {
            AddText("\u201C");
        } else if (word == "rdblquote") {
            AddText("\u201D");
        }
    }

    // The characters a reader without Unicode would show after \u.
    void SkipFallback()
    {
        int count = m_state.unicodeSkip;
        while (count > 0 && m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // The fallback never crosses a group boundary, even if fewer characters than announced
            // were found; the brace is left for Run to handle.
            if (c == '{' || c == '}')
                return;
            if (c == '\\') {
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                    // An escape such as \\'95 spans four source characters but counts as one
                    // fallback character; near the end of the text the step is cut to what
                    // remains.
                    m_pos += std::min<size_t>(4, m_text.size() - m_pos);
                } else {
                    // Any other control word or symbol ends the fallback early and is left unread,
                    // so its effect is not lost.
                    return;
                }
            } else {
                ++m_pos;
            }
            --count;
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view m_text;
    RtfDocument& m_document;
    size_t m_pos = 0;
    // Bytes of text added so far, compared with kMaxRtfText in AddText.
    size_t m_size = 0;
    State m_state;
    // One saved State per open group; its size is also the nesting depth that Run limits.
    std::vector<State> m_stack;
    bool m_groupStart = false;
    int m_pendingSkip = 0;
    std::vector<RtfColor> m_colors;
    RtfColor m_color;
};

} // namespace

bool ReadRtf(std::string_view text, RtfDocument& document)
{
    // The document is emptied before the signature test, so a false return leaves it empty rather
    // than with old content. True means only that the signature matched: text that breaks off
    // early still delivers what was read.
    document = RtfDocument();
    if (text.substr(0, 5) != "{\\rtf")
        return false;
    Reader(text, document).Run();
    return true;
}

} // namespace orbisk::app
