/*
 * Splits script text into tokens on demand: SetInput stores a view of the text, then each Lex call
 * skips blanks and comments, reads one token and returns its number, leaving any value in a
 * member. The paths share one character of lookahead: m_lookahead holds the character after the
 * last token, already consumed from m_position, so a path must store it before it returns. Numbers
 * and operators go on to LexNumber and LexOperator, while strings and words are read in Lex
 * itself. Malformed input leaves through Fail, which throws with the current line.
 */
#include "script/VsLexer.h"

#include "core/MessageIds.h"
#include "script/VsException.h"

#include <cctype>
#include <cmath>
#include <string>

namespace orbisk {

namespace {

struct Keyword {
    const char* text;
    int32_t token;
};

constexpr const char* kKeywords[] = { "abstract", "boolean", "break", "byte", "case", "catch",
    "char", "class", "const", "continue", "default", "do", "double", "else", "extends", "false",
    "final", "finally", "float", "for", "function", "goto", "if", "implements", "import", "in",
    "instanceof", "int", "interface", "long", "native", "new", "null", "package", "private",
    "protected", "public", "return", "short", "static", "super", "switch", "synchronized", "this",
    "throw", "throws", "transient", "true", "try", "var", "void", "while", "with" };
constexpr int32_t kFirstKeyword = 257;
// The 53 words fill the numbers 257 to 309, right below kVsTokIdentifier at 310. A word added,
// removed or moved shifts the numbers after it, so the list and the enum must change together.
static_assert(std::size(kKeywords) == 53);
static_assert(kFirstKeyword + 15 == kVsTokFalse && kFirstKeyword + 20 == kVsTokFunction
        && kFirstKeyword + 47 == kVsTokTrue && kFirstKeyword + 52 == kVsTokWith,
    "the token numbers follow the keyword list");

// The position in the list gives the number: "break" is at index 2, so it gets 257 + 2 = 259.
// Words without an enum name still get a number, such as "goto" with 278, and so do not come out
// as identifiers.
int32_t KeywordToken(std::string_view word)
{
    // The all-capital spellings are taken besides the lower-case ones; "True" is an identifier.
    if (word == "FALSE")
        return kVsTokFalse;
    if (word == "TRUE")
        return kVsTokTrue;
    for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
        if (word == kKeywords[i])
            return kFirstKeyword + static_cast<int32_t>(i);
    }
    return kVsTokIdentifier;
}

bool IsDigit(int32_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void VsLexer::SetInput(std::string_view text)
{
    // Only a view is kept, so the caller's text must stay alive and unchanged until the last Lex
    // call.
    m_input = text;
    m_position = 0;
    // This line break is not in the text: the first Lex reads it as a blank and raises m_line from
    // 0 to 1, so lines count from 1.
    m_lookahead = '\n';
    m_line = 0;
    m_text = String();
}

int32_t VsLexer::ReadChar()
{
    if (m_position >= m_input.size()) {
        // Past the end, so that a step back after the end stays at the end.
        ++m_position;
        return -1;
    }
    // The cast keeps bytes from 128 up positive, so they are not mistaken for the -1 of the end
    // and are valid arguments for the cctype functions.
    return static_cast<unsigned char>(m_input[m_position++]);
}

void VsLexer::Fail(int32_t messageId) const
{
    throw VsCompileException(m_line, messageId);
}

int32_t VsLexer::Lex()
{
    int32_t c = m_lookahead;
    while (true) {
        while (c >= 0 && std::isspace(c)) {
            if (c == '\n')
                ++m_line;
            c = ReadChar();
        }
        if (c < 0) {
            // Keeps the end in place, so that a further call returns kVsTokEnd again.
            m_lookahead = -1;
            return kVsTokEnd;
        }
        if (c != '/')
            break;
        const int32_t next = ReadChar();
        if (next == '/') {
            // A comment on the last line may end the script without a line break.
            do
                c = ReadChar();
            while (c >= 0 && c != '\n');
            // A line break that ended the comment is still in c, and the blank loop above counts
            // it.
            continue;
        }
        if (next == '*') {
            c = ReadChar();
            while (true) {
                if (c < 0)
                    Fail(kVsErrEndInComment);
                if (c == '*') {
                    c = ReadChar();
                    if (c == '/')
                        break;
                    continue;
                }
                if (c == '\n')
                    ++m_line;
                c = ReadChar();
            }
            c = ReadChar();
            continue;
        }
        // It was a plain slash, so the character after it is given back: LexOperator reads it
        // again to tell "/" from "/=".
        --m_position;
        break;
    }

    if (c == '"' || c == '\'') {
        const int32_t quote = c;
        std::string text;
        while (true) {
            int32_t d = ReadChar();
            if (d < 0)
                Fail(kVsErrEndInString);
            if (d == quote)
                break;
            if (d == '\\') {
                d = ReadChar();
                if (d < 0)
                    Fail(kVsErrEndInString);
                switch (d) {
                case 'b':
                    d = 8;
                    break;
                case 'f':
                    d = 12;
                    break;
                case 'n':
                    d = 10;
                    break;
                case 'r':
                    d = 13;
                    break;
                case 't':
                    d = 9;
                    break;
                // Any other escaped character stands for itself, which is how a quote or a
                // backslash gets into a string.
                default:
                    break;
                }
            }
            text += static_cast<char>(d);
        }
        m_text = String(text);
        m_lookahead = ReadChar();
        return kVsTokString;
    }
    if (IsDigit(c) || c == '.')
        return LexNumber(c);
    if (std::isalpha(c) || c == '_') {
        std::string word;
        while (c >= 0 && (std::isalnum(c) || c == '_')) {
            word += static_cast<char>(c);
            c = ReadChar();
        }
        m_lookahead = c;
        const int32_t token = KeywordToken(word);
        // A keyword leaves m_text alone, so GetText is meaningful only right after an identifier
        // or a string.
        if (token == kVsTokIdentifier)
            m_text = String(word);
        return token;
    }
    return LexOperator(c);
}

// Adds the digits to value, which already holds the part before the point, and returns the first
// character that is no digit. For "3.25" value goes from 3 to 3.2 and then to 3.25.
int32_t VsLexer::ReadFraction(double& value)
{
    double scale = 0.1;
    int32_t c = ReadChar();
    while (IsDigit(c)) {
        value += (c - '0') * scale;
        scale /= 10;
        c = ReadChar();
    }
    return c;
}

// Keeps three running values, because the kind of literal is known only at its end. For "017"
// integer and decimal are 15 by radix 8, while number is 17, which is what "017.5" needs to become
// 17.5.
int32_t VsLexer::LexNumber(int32_t c)
{
    bool floating = false;
    double number = 0;
    int radix = 10;
    uint32_t integer = 0;
    // The decimal value, to tell a decimal literal beyond the integers.
    double decimal = 0;
    // A digit 8 or 9 is only noted here, since a point may still follow: "09" fails, but "09.5" is
    // the number 9.5.
    bool badOctal = false;
    if (c == '.') {
        const int32_t next = ReadChar();
        if (!IsDigit(next)) {
            m_lookahead = next;
            return '.';
        }
        // Gives the first digit back, as ReadFraction starts by reading a character itself.
        --m_position;
        floating = true;
        c = ReadFraction(number);
    } else {
        if (c == '0') {
            c = ReadChar();
            if (c == 'x' || c == 'X') {
                radix = 16;
                c = ReadChar();
            } else {
                radix = 8;
            }
        }
        while (true) {
            int digit;
            if (IsDigit(c)) {
                digit = c - '0';
                badOctal |= digit >= 8;
            } else if (radix == 16 && std::isxdigit(c)) {
                digit = std::tolower(c) - 'a' + 10;
            } else {
                break;
            }
            // Unsigned arithmetic wraps without undefined behaviour, so 0xFFFFFFFF fits and comes
            // out as -1.
            integer = integer * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
            if (IsDigit(c))
                number = number * 10 + digit;
            decimal = decimal * radix + digit;
            c = ReadChar();
        }
        if (c == '.') {
            floating = true;
            c = ReadFraction(number);
        }
    }
    int exponent = 0;
    if (c == 'e' || c == 'E') {
        c = ReadChar();
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            c = ReadChar();
        }
        while (IsDigit(c)) {
            // Stops the exponent growing once it has six digits, so it stays at or below 999999
            // and cannot overflow however many digits follow.
            if (exponent < 100000)
                exponent = exponent * 10 + (c - '0');
            c = ReadChar();
        }
        if (negative)
            exponent = -exponent;
        // A zero exponent changes nothing, so "12e0" is still the integer 12, while "2e3" is the
        // floating 2000.
        if (exponent != 0)
            floating = true;
    }
    m_lookahead = c;
    if (!floating) {
        if (radix == 8 && badOctal)
            Fail(kVsErrInvalidOctal);
        // A decimal literal beyond the integers is the number it says, not its low 32 bits.
        if (radix == 10 && decimal > 2147483647.0) {
            m_number = decimal;
            return kVsTokFloating;
        }
        m_integer = static_cast<int32_t>(integer);
        return kVsTokInteger;
    }
    // A hexadecimal literal has no fraction or exponent.
    if (radix == 16)
        Fail(kVsErrInvalidFloating);
    m_number = exponent != 0 ? number * std::pow(10.0, exponent) : number;
    return kVsTokFloating;
}

// Takes the longest operator that matches. n is always one character beyond the token so far, and
// what is left in it becomes the lookahead. A character that starts no longer operator is its own
// token number, at most 255 and so below the named tokens.
int32_t VsLexer::LexOperator(int32_t c)
{
    int32_t n = ReadChar();
    int32_t token = c;
    auto take = [&](int32_t extended) {
        token = extended;
        n = ReadChar();
    };
    switch (c) {
    case '!':
        if (n == '=')
            take(kVsTokNotEqual);
        break;
    case '%':
        if (n == '=')
            take(kVsTokModAssign);
        break;
    case '*':
        if (n == '=')
            take(kVsTokMulAssign);
        break;
    case '/':
        if (n == '=')
            take(kVsTokDivAssign);
        break;
    case '=':
        if (n == '=')
            take(kVsTokEqual);
        break;
    case '^':
        if (n == '=')
            take(kVsTokXorAssign);
        break;
    case '&':
        if (n == '&')
            take(kVsTokAnd);
        else if (n == '=')
            take(kVsTokAndAssign);
        break;
    case '|':
        if (n == '|')
            take(kVsTokOr);
        else if (n == '=')
            take(kVsTokOrAssign);
        break;
    case '+':
        if (n == '+')
            take(kVsTokIncrement);
        else if (n == '=')
            take(kVsTokAddAssign);
        break;
    case '-':
        if (n == '-')
            take(kVsTokDecrement);
        else if (n == '=')
            take(kVsTokSubAssign);
        break;
    case '<':
        if (n == '=') {
            take(kVsTokLessEqual);
        } else if (n == '<') {
            take(kVsTokShiftLeft);
            if (n == '=')
                take(kVsTokShiftLeftAssign);
        }
        break;
    // For ">>>=" the token grows from ">" through kVsTokShiftRight and kVsTokShiftRightZero to
    // kVsTokShiftRightZeroAssign, with one take for each added character.
    case '>':
        if (n == '=') {
            take(kVsTokGreaterEqual);
        } else if (n == '>') {
            take(kVsTokShiftRight);
            if (n == '=') {
                take(kVsTokShiftRightAssign);
            } else if (n == '>') {
                take(kVsTokShiftRightZero);
                if (n == '=')
                    take(kVsTokShiftRightZeroAssign);
            }
        }
        break;
    // A NUL byte as its own number would be 0, which is kVsTokEnd, and would end the script early.
    case 0:
        token = kVsTokInvalid;
        break;
    default:
        break;
    }
    m_lookahead = n;
    return token;
}

} // namespace orbisk
