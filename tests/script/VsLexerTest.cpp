/*
 * Checks VsLexer by turning whole texts into token lists and comparing them with lists written by
 * hand. One helper drives the lexer from its first token to the end token, and a second wraps it
 * to turn a compile error into its message id. The line count is tested on a lexer stepped by
 * hand, since it has to be read between tokens.
 */
#include "script/VsLexer.h"

#include "core/MessageIds.h"
#include "script/VsException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

// Each token as "number" or "number:value".
std::vector<std::string> Tokens(std::string_view text)
{
    VsLexer lexer;
    lexer.SetInput(text);
    std::vector<std::string> tokens;
    // The value is read before the next Lex call, and names and strings are copied out, so a shown
    // token does not depend on the lexer's later state.
    for (int32_t token = lexer.Lex(); token != kVsTokEnd; token = lexer.Lex()) {
        std::string shown = std::to_string(token);
        if (token == kVsTokInteger)
            shown += ":" + std::to_string(lexer.GetInteger());
        else if (token == kVsTokFloating)
            shown += ":" + std::to_string(lexer.GetNumber());
        else if (token == kVsTokIdentifier || token == kVsTokString)
            shown += ":" + std::string(lexer.GetText().View());
        tokens.push_back(shown);
    }
    return tokens;
}

// Zero stands for text read to its end without a compile error; an exception of another type
// passes through to the test.
int32_t LexError(std::string_view text)
{
    try {
        Tokens(text);
    } catch (const VsCompileException& error) {
        return error.GetMessageId();
    }
    return 0;
}

TEST(VsLexerTest, ReadsTheTokensOfTheLanguage)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> tokens;
    };
    // A leading 0 makes 010 octal, so it is 8; in 0x1e5 the e is a hex digit, giving 256 + 224 + 5
    // = 485. 0x100000000 keeps only its low 32 bits, hence 0. The text with the NUL states its
    // length because a plain literal would end there.
    const Case cases[] = {
        { "010", { "311:8" } },
        { "0x1F", { "311:31" } },
        { "0x1e5", { "311:485" } },
        { "1e3 1.5e-2", { "312:1000.000000", "312:0.015000" } },
        { "1e0 .5", { "311:1", "312:0.500000" } },
        { ".x", { "46", "310:x" } },
        // A decimal literal beyond the integers is the number it says.
        { "4294967296", { "312:4294967296.000000" } },
        { "0x100000000", { "311:0" } },
        { "a>>>=b", { "310:a", "334", "310:b" } },
        { "a<<=b", { "310:a", "335", "310:b" } },
        { "a=!b", { "310:a", "61", "33", "310:b" } },
        { "x++ --y != z", { "310:x", "325", "326", "310:y", "315", "310:z" } },
        { R"('it\'s' "a\qb" "t\tn\n")", { "313:it's", "313:aqb", "313:t\tn\n" } },
        { "instanceof switch class TRUE FALSE", { "283", "298", "264", "304", "272" } },
        { "a /* x ** */ b // end", { "310:a", "310:b" } },
        // Bytes are 0 to 255: 0xFF does not end the text, and a NUL is no token.
        { "a \xff b", { "310:a", "255", "310:b" } },
        { std::string_view("a\0b", 3), { "310:a", "256", "310:b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
    // Tokens of any length are held whole.
    const std::string longName(5000, 'n');
    EXPECT_EQ(Tokens(longName), std::vector<std::string> { "310:" + longName });
}

TEST(VsLexerTest, ReportsBadLiteralsAndUnfinishedText)
{
    struct Case {
        std::string_view text;
        int32_t id;
    };
    const Case cases[] = {
        { "08", kVsErrInvalidOctal },
        { "0x1.5", kVsErrInvalidFloating },
        { "'abc", kVsErrEndInString },
        { "'abc\\", kVsErrEndInString },
        { "/* open", kVsErrEndInComment },
        { "// a comment may end the script", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LexError(c.text), c.id);
    }
}

TEST(VsLexerTest, CountsLinesFromOneAndNotInsideStrings)
{
    VsLexer lexer;
    lexer.SetInput("a\n'two\nlines' /* x\n */ b");
    lexer.Lex();
    EXPECT_EQ(lexer.CurrentLine(), 1);
    lexer.Lex();
    EXPECT_EQ(lexer.CurrentLine(), 2);
    lexer.Lex();
    EXPECT_EQ(lexer.CurrentLine(), 3);
}

} // namespace
} // namespace orbisk
