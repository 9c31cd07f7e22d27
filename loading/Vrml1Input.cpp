/*
 * Turns the bytes of a world into the characters, words and numbers that field readers ask for.
 * Characters flow from NextByte through Get, which serves put-back characters first and folds line
 * ends; the readers of strings, names and numbers are built on Get and PutBack. A reader that
 * meets a character it cannot use puts it back for the next one. Lines are counted when white
 * space or a quoted string is consumed, not in Get, so a line feed that is put back counts once.
 * Numbers are gathered as text first and converted afterwards.
 */
#include "loading/Vrml1Input.h"

#include "loading/WorldInput.h"
#include "runtime/StringTable.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>

namespace orbisk {

namespace {

bool IsAsciiLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigitOfBase(int c, int base)
{
    if (base == 16)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c <= '9';
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 makes an upper-case letter lower case, so 'F' and 'f' both give 15.
    return (c | 0x20) - 'a' + 10;
}

// The magnitude of an integer text as strtol and strtoul with base 0 read it: "0x" hexadecimal,
// a leading 0 octal (up to the first digit that is none), else decimal. Saturates above 2^32.
uint64_t IntegerMagnitude(std::string_view digits)
{
    int base = 10;
    if (digits.size() >= 2 && digits[0] == '0' && digits[1] == 'x') {
        base = 16;
        digits.remove_prefix(2);
    } else if (!digits.empty() && digits[0] == '0') {
        base = 8;
    }
    // The cap lies above every 32-bit value, so callers still see the overflow, yet low enough
    // that multiplying by 16 stays within 64 bits.
    constexpr uint64_t kSaturated = uint64_t(1) << 33;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = DigitValue(c);
        // 017 gives 15, while 089 stops at the 8 and gives 0.
        if (digit >= base)
            break;
        value = value * base + digit;
        if (value > kSaturated)
            value = kSaturated;
    }
    return value;
}

locale_t CLocale()
{
    // Made on the first call and kept; with it the decimal point is a dot whatever locale the
    // process has set.
    static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

} // namespace

bool Vrml1IsNameStartChar(int c)
{
    return IsAsciiLetter(c) || c == '_';
}

bool Vrml1IsNameChar(int c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool Vrml1IsNodeNameChar(int c)
{
    if (c < 0)
        return false;
    if (c <= 0x20 || c == 0x7F)
        return false;
    return c != '+' && c != '\'' && c != '"' && c != '\\' && c != '{' && c != '}';
}

bool Vrml1IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Vrml1MessageText(int32_t messageId, std::initializer_list<std::string_view> arguments)
{
    const char* format = LoadStringResource(messageId);
    return FillMessageText(format ? format : "", { arguments.begin(), arguments.size() });
}

// The characters of one number, at most kMaxNumberLength of them.
class Vrml1Input::NumberText {
public:
    bool Add(int c)
    {
        if (m_length == kMaxNumberLength)
            return false;
        m_text[m_length++] = static_cast<char>(c);
        return true;
    }
    std::string_view View() const { return { m_text, static_cast<size_t>(m_length) }; }
    const char* CStr()
    {
        // The array has one element more than the longest number, so the terminator fits even when
        // the text is full.
        m_text[m_length] = '\0';
        return m_text;
    }

private:
    char m_text[kMaxNumberLength + 1];
    int m_length = 0;
};

Vrml1Input::Vrml1Input(
    WorldInput& bytes, Vrml1NameTable& names, BrowserKey browser, std::string_view url)
    : m_bytes(bytes)
    , m_names(names)
    , m_browser(browser)
    , m_url(url)
{
}

int Vrml1Input::NextByte()
{
    // The value kEnd - 1 means that nothing is held, which keeps it apart from a held kEnd: when a
    // carriage return is the last byte, the end is delivered from here.
    if (m_nextByte >= kEnd) {
        const int c = m_nextByte;
        m_nextByte = kEnd - 1;
        return c;
    }
    return m_bytes.GetChar();
}

bool Vrml1Input::Get(int& c)
{
    if (!m_pending.empty()) {
        // Without the cast a byte such as 0xFF could come back negative and look like kEnd.
        c = static_cast<unsigned char>(m_pending.back());
        m_pending.pop_back();
        return true;
    }
    c = NextByte();
    if (c == kEnd)
        return false;
    if (c == '\r') {
        const int next = NextByte();
        if (next != '\n')
            m_nextByte = next;
        c = '\n';
    }
    return true;
}

void Vrml1Input::PutBack(int c)
{
    if (c != kEnd)
        m_pending.push_back(static_cast<char>(c));
}

void Vrml1Input::PutBackText(std::string_view text)
{
    // The end of m_pending is read first, so the text goes in reversed: "Cube" is stored as "ebuC"
    // and its C comes out next.
    m_pending.append(text.rbegin(), text.rend());
}

bool Vrml1Input::SkipWhitespace()
{
    int c;
    while (Get(c)) {
        if (c == '\n') {
            ++m_line;
        } else if (c == '#') {
            while (Get(c) && c != '\n') { }
            // Get leaves kEnd in c, which tells a comment cut off by the end of the input from one
            // ended by a line feed. The error is only posted; the caller goes on and meets the end
            // itself.
            if (c == kEnd) {
                ReadError(kMsgVrml1EofInComment);
                return true;
            }
            ++m_line;
        } else if (!Vrml1IsSpace(c)) {
            PutBack(c);
            return true;
        }
    }
    return true;
}

bool Vrml1Input::ReadChar(int& c)
{
    SkipWhitespace();
    return Get(c);
}

bool Vrml1Input::ReadString(Vrml1Text& text)
{
    return ReadStringUntil(text, false);
}

bool Vrml1Input::ReadStringUntil(Vrml1Text& text, bool endAtBrace)
{
    SkipWhitespace();
    text.clear();
    int c;
    if (!Get(c))
        return false;
    if (c != '"') {
        PutBack(c);
        while (Get(c)) {
            if (Vrml1IsSpace(c) || (endAtBrace && (c == '{' || c == '}'))) {
                PutBack(c);
                break;
            }
            text += static_cast<char>(c);
        }
        return true;
    }
    while (Get(c) && c != '"') {
        // Only a backslash before a double quote is special. Any other stays in the text, and the
        // character after it goes back to the loop, so a line feed there is still counted.
        if (c == '\\') {
            int next;
            if (Get(next) && next == '"') {
                text += '"';
                continue;
            }
            PutBack(next);
        } else if (c == '\n') {
            ++m_line;
        }
        text += static_cast<char>(c);
    }
    return true;
}

bool Vrml1Input::ReadName(Vrml1Name& name, Vrml1NameForm form)
{
    if (form == Vrml1NameForm::String) {
        Vrml1Text text;
        if (!ReadStringUntil(text, true))
            return false;
        name = m_names.Intern(text);
        return true;
    }
    SkipWhitespace();
    char text[kMaxNameLength];
    int length = 0;
    int c;
    if (Get(c) && Vrml1IsNameStartChar(c)) {
        text[length++] = static_cast<char>(c);
        while (Get(c) && Vrml1IsNameChar(c)) {
            if (length < kMaxNameLength)
                text[length++] = static_cast<char>(c);
        }
    }
    // Serves both cases: the character that ended the name and one that could not start it. At the
    // end c is kEnd and nothing is put back.
    PutBack(c);
    name = m_names.Intern(std::string_view(text, static_cast<size_t>(length)));
    return true;
}

// Leaves any other character in place, so callers can try choices in turn, such as '-' and then
// '+'.
bool Vrml1Input::ReadCharIf(NumberText& text, char expected)
{
    int c;
    if (Get(c) && c == expected)
        return text.Add(c);
    PutBack(c);
    return false;
}

// Finding no digit is still a success, with count 0; callers that need one test the count.
bool Vrml1Input::ReadDigits(NumberText& text, int base, int& count)
{
    count = 0;
    int c;
    while (Get(c) && IsDigitOfBase(c, base)) {
        if (!text.Add(c))
            return false;
        ++count;
    }
    PutBack(c);
    return true;
}

bool Vrml1Input::ReadUnsignedIntegerText(NumberText& text)
{
    int count = 0;
    if (ReadCharIf(text, '0')) {
        if (ReadCharIf(text, 'x'))
            return ReadDigits(text, 16, count) && count > 0;
        // The 0 already read is a number by itself, so no further digit is required, whereas 0x
        // without a hexadecimal digit fails.
        return ReadDigits(text, 10, count);
    }
    return ReadDigits(text, 10, count) && count > 0;
}

bool Vrml1Input::ReadIntegerText(NumberText& text, bool sign)
{
    SkipWhitespace();
    // White space is skipped before the sign but not after it, so "- 5" fails.
    if (sign && !ReadCharIf(text, '-'))
        ReadCharIf(text, '+');
    const size_t signLength = text.View().size();
    NumberText digits;
    if (!ReadUnsignedIntegerText(digits))
        return false;
    for (char c : digits.View()) {
        if (!text.Add(c))
            return false;
    }
    return text.View().size() > signLength;
}

bool Vrml1Input::ReadInt32(int32_t& value)
{
    NumberText text;
    if (!ReadIntegerText(text, true))
        return false;
    std::string_view view = text.View();
    const bool negative = view[0] == '-';
    if (view[0] == '-' || view[0] == '+')
        view.remove_prefix(1);
    const uint64_t magnitude = IntegerMagnitude(view);
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    // Out-of-range magnitudes are replaced before the cast. For -2147483648 the magnitude is one
    // above kMax, and the minimum returned is the exact value.
    if (negative)
        value = magnitude > kMax ? std::numeric_limits<int32_t>::min()
                                 : -static_cast<int32_t>(magnitude);
    else
        value = magnitude > kMax ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(magnitude);
    return true;
}

bool Vrml1Input::ReadShort(int16_t& value)
{
    int32_t wide;
    if (!ReadInt32(wide))
        return false;
    // 70000 becomes 4464 and 65535 becomes -1.
    value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(wide) & 0xFFFF));
    return true;
}

bool Vrml1Input::ReadUInt32(uint32_t& value)
{
    NumberText text;
    if (!ReadIntegerText(text, false))
        return false;
    const uint64_t magnitude = IntegerMagnitude(text.View());
    value = magnitude > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(magnitude);
    return true;
}

bool Vrml1Input::ReadReal(double& value)
{
    NumberText text;
    if (!ReadCharIf(text, '-'))
        ReadCharIf(text, '+');
    int whole = 0;
    int fraction = 0;
    if (!ReadDigits(text, 10, whole))
        return false;
    if (ReadCharIf(text, '.') && !ReadDigits(text, 10, fraction))
        return false;
    // Both "5." and ".5" are numbers; a lone dot or sign is not.
    if (whole + fraction == 0)
        return false;
    // Once an e is taken, digits must follow: "1e" fails instead of reading as 1.
    if (ReadCharIf(text, 'e') || ReadCharIf(text, 'E')) {
        if (!ReadCharIf(text, '-'))
            ReadCharIf(text, '+');
        int exponent = 0;
        if (!ReadDigits(text, 10, exponent) || exponent == 0)
            return false;
    }
    value = strtod_l(text.CStr(), nullptr, CLocale());
    return true;
}

bool Vrml1Input::ReadFloat(float& value)
{
    // ReadReal does not skip white space itself, so this must come first.
    SkipWhitespace();
    double real;
    if (!ReadReal(real))
        return false;
    // Text too large for a float reads as the largest one: a value read is always finite.
    if (real > FLT_MAX)
        real = FLT_MAX;
    else if (real < -FLT_MAX)
        real = -FLT_MAX;
    value = static_cast<float>(real);
    return true;
}

Vrml1Node* Vrml1Input::FindReference(Vrml1Name name) const
{
    // The key is the name's identity pointer, not its characters, and a failed search adds no
    // entry.
    const auto found = m_references.find(name.Identity());
    return found == m_references.end() ? nullptr : found->second;
}

bool Vrml1Input::ReadError(int32_t messageId, std::initializer_list<std::string_view> arguments)
{
    const std::string text = Vrml1MessageText(messageId, arguments);
    // This is the line the reader has reached, which may lie past the start of the item that
    // failed.
    const std::string line = std::to_string(m_line);
    ReportError(m_browser, m_url, kSeverityError, kStrVrml1ReadError, { text, line });
    return false;
}

} // namespace orbisk
