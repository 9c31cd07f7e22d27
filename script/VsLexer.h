#pragma once

#include "core/String.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

enum VsToken : int32_t {
    kVsTokEnd = 0,
    // A byte that is no token of the language (a NUL inside the text).
    kVsTokInvalid = 256,
    kVsTokBreak = 259,
    kVsTokContinue = 266,
    kVsTokElse = 270,
    kVsTokFalse = 272,
    kVsTokFor = 276,
    kVsTokFunction = 277,
    kVsTokIf = 279,
    kVsTokIn = 282,
    kVsTokNew = 288,
    kVsTokNull = 289,
    kVsTokReturn = 294,
    kVsTokThis = 300,
    kVsTokTrue = 304,
    kVsTokVar = 306,
    kVsTokWhile = 308,
    kVsTokWith = 309,
    kVsTokIdentifier = 310,
    kVsTokInteger = 311,
    kVsTokFloating = 312,
    kVsTokString = 313,
    kVsTokEqual = 314,
    kVsTokNotEqual = 315,
    kVsTokLessEqual = 316,
    kVsTokGreaterEqual = 317,
    kVsTokAddAssign = 318,
    kVsTokSubAssign = 319,
    kVsTokMulAssign = 320,
    kVsTokDivAssign = 321,
    kVsTokModAssign = 322,
    kVsTokAnd = 323,
    kVsTokOr = 324,
    kVsTokIncrement = 325,
    kVsTokDecrement = 326,
    kVsTokShiftLeft = 327,
    kVsTokShiftRight = 328,
    kVsTokShiftRightZero = 329,
    kVsTokAndAssign = 330,
    kVsTokOrAssign = 331,
    kVsTokXorAssign = 332,
    kVsTokShiftRightAssign = 333,
    kVsTokShiftRightZeroAssign = 334,
    kVsTokShiftLeftAssign = 335,
};

// Turns script text into tokens, counting lines for the compile errors. Bytes are read as 0 to 255;
// identifiers and strings may be of any length.
class VsLexer {
public:
    void SetInput(std::string_view text);
    // The next token; its value is in the accessors below. Throws VsCompileException.
    int32_t Lex();
    int32_t CurrentLine() const { return m_line; }

    int32_t GetInteger() const { return m_integer; }
    double GetNumber() const { return m_number; }
    // An identifier's name or a string literal's text.
    const String& GetText() const { return m_text; }

private:
    int32_t ReadChar();
    int32_t LexNumber(int32_t c);
    int32_t LexOperator(int32_t c);
    // Reads decimal digits after a point: d / 10^k for the digit at position k.
    int32_t ReadFraction(double& value);
    [[noreturn]] void Fail(int32_t messageId) const;

    std::string_view m_input;
    std::size_t m_position = 0;
    int32_t m_lookahead = '\n';
    int32_t m_line = 0;
    int32_t m_integer = 0;
    double m_number = 0;
    String m_text;
};

} // namespace orbisk
