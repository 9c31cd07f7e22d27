/*
 * Checks how the VRML lexer turns text into tokens, lines, strings and numbers. The fixture owns
 * one scene reader and works through its lexer: one helper feeds a whole string, the other a
 * stream job cut into data chunks, and both drain ReadToken into a list that the tests compare
 * with tables. The remaining tests call the lexer directly to look up words, map field types and
 * build list values. A test that loops over cases reuses the same lexer, so it also shows that
 * each read starts clean after the one before it.
 */
#include "loading/VrmlLexer.h"

#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MwException.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

// A copy of what the lexer held after one ReadToken; the text is an owned string, so it outlives
// the next read. The tests look at the number only for integer and float tokens.
struct Token {
    int32_t token;
    int32_t line;
    std::string text;
    double number;
};

// Lexes the text to its end; a lexer error ends the list with its message id as a token.
class LexerTest : public ::testing::Test {
protected:
    std::vector<Token> Lex(std::string_view text)
    {
        VrmlLexer& lexer = reader.GetLexer();
        lexer.SetInputString(text);
        std::vector<Token> tokens;
        try {
            // Line, text and value belong to the token just read, so they are taken before the
            // loop reads the next one.
            for (int32_t token = lexer.ReadToken(); token != kTokenEnd; token = lexer.ReadToken()) {
                tokens.push_back({ token, lexer.GetLine(), std::string(lexer.GetTokenText()),
                    lexer.GetTokenValue().number });
            }
        } catch (const MwException& error) {
            // The message id stands where a token kind would, and the line comes from the
            // exception. A table can then list an expected error as its last token.
            tokens.push_back({ error.GetMessageId(), error.GetLine(), {}, 0 });
        }
        return tokens;
    }

    // The same from a stream job that gets the pieces as data chunks.
    std::vector<Token> LexStream(const std::vector<std::string>& pieces)
    {
        // Each chunk is posted before the first read, so the lexer never asks for data that has
        // not come yet.
        StreamJob job;
        for (const std::string& piece : pieces) {
            auto data = std::make_unique<uint8_t[]>(piece.size());
            // Only the bytes of the piece are copied, with no closing zero. A number cut at the
            // edge therefore has nothing after it in its chunk.
            std::memcpy(data.get(), piece.data(), piece.size());
            job.Post(new DataChunk(std::move(data), static_cast<int32_t>(piece.size()), 0, 4));
        }
        // This chunk carries no bytes, only the mark for the end of the data, which tells the
        // lexer that a number at the edge of the last piece is complete.
        job.Post(new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4));
        VrmlLexer& lexer = reader.GetLexer();
        // The lexer gets the address of a local job, so the reading must be finished before this
        // function returns.
        lexer.SetInputStream(&job);
        std::vector<Token> tokens;
        // Unlike in Lex, a lexer error is not caught here: it leaves as an exception and fails the
        // test. Give this helper only text that lexes to its end.
        for (int32_t token = lexer.ReadToken(); token != kTokenEnd; token = lexer.ReadToken()) {
            tokens.push_back({ token, lexer.GetLine(), std::string(lexer.GetTokenText()),
                lexer.GetTokenValue().number });
        }
        return tokens;
    }

    // Keeps the token kinds alone; an error still shows as its message id at the end of the list.
    std::vector<int32_t> Kinds(std::string_view text)
    {
        std::vector<int32_t> kinds;
        for (const Token& token : Lex(text))
            kinds.push_back(token.token);
        return kinds;
    }

    // Googletest builds a new fixture for each test, so lexer state carries over between the reads
    // of one test but not from test to test.
    TextSceneReader reader { nullptr, nullptr, &test::Universe() };
};

TEST_F(LexerTest, ReadsNumbersAsTheirKindAndValue)
{
    struct Case {
        std::string_view text;
        int32_t token;
        double value;
    };
    // Beyond the double range a number reads as the largest double: text gives no infinity.
    const double huge = DBL_MAX;
    // An integer token needs a value within 32 signed bits: -2147483648 is one, -2147483649
    // becomes a float. Hexadecimal digits fill the 32 bits as a pattern, so 0xFFFFFFFF is -1, and
    // a leading zero does not mean octal. A point makes a float even for a whole value, as in
    // "1.", while "1e0" stays an integer and "1e3" does not. A minus sign alone reads as the
    // integer 0.
    for (const Case& c : {
             Case { "0x1F", kTokenInteger, 31 },
             { "-0x10", kTokenInteger, -16 },
             { "0xFFFFFFFF", kTokenInteger, -1 },
             { "012", kTokenInteger, 12 },
             { "2147483647", kTokenInteger, 2147483647.0 },
             { "-2147483647", kTokenInteger, -2147483647.0 },
             { "-2147483648", kTokenInteger, -2147483648.0 },
             { "-2147483649", kTokenFloat, -2147483649.0 },
             { "2147483648", kTokenFloat, 2147483648.0 },
             { "4294967296", kTokenFloat, 4294967296.0 },
             { "1e3", kTokenFloat, 1000 },
             { "1e0", kTokenInteger, 1 },
             { "1E-2", kTokenFloat, 0.01 },
             { "2.5e+1", kTokenFloat, 25 },
             { "1.", kTokenFloat, 1 },
             { ".5", kTokenFloat, 0.5 },
             { "-.5", kTokenFloat, -0.5 },
             { "-", kTokenInteger, 0 },
             { "0.1", kTokenFloat, 0.1 },
             { "-3.25", kTokenFloat, -3.25 },
             { "1e999", kTokenFloat, huge },
             { "-1e999", kTokenFloat, -huge },
             { "1e-999", kTokenFloat, 0 },
             { "123456789012345678901234567890", kTokenFloat, 123456789012345678901234567890.0 },
             { "0.0000000000000000000000000000001", kTokenFloat, 1e-31 },
         }) {
        SCOPED_TRACE(c.text);
        const std::vector<Token> tokens = Lex(c.text);
        // One token means the whole text was taken as a single number, and it guards the indexing
        // below.
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].token, c.token);
        // This comparison allows a few units in the last place; FloatsAreCorrectlyRounded compares
        // exactly, the largest double included.
        EXPECT_DOUBLE_EQ(tokens[0].number, c.value);
    }
}

// The expected values are the compiler's own reading of the same digits, and they are compared
// with plain equality, so an error of one unit in the last place fails.
TEST_F(LexerTest, FloatsAreCorrectlyRounded)
{
    // The text is owned because two cases are joined from temporary strings, which a view would
    // not keep alive.
    struct Case {
        std::string text;
        double value;
    };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, so it must round to the even one,
    // 9007199254740992. The long 0.1 spells out the double nearest to 0.1 digit by digit. 4.9e-324
    // gives the smallest positive double, and the last two cases run out of range at either end,
    // to 0 and to DBL_MAX.
    for (const Case& c :
        { Case { "0.1", 0.1 }, { "0.3", 0.3 }, { "3.14159", 3.14159 }, { "-123.456", -123.456 },
            { "2.5e-3", 2.5e-3 }, { "1e-7", 1e-7 }, { "9007199254740993.0", 9007199254740993.0 },
            { "1.7976931348623157e308", 1.7976931348623157e308 },
            { "0.1000000000000000055511151231257827021181583404541015625", 0.1 },
            { "4.9e-324", 4.9e-324 }, { "0." + std::string(400, '0') + "1", 0.0 },
            { "1" + std::string(400, '0'), DBL_MAX } }) {
        SCOPED_TRACE(c.text);
        const std::vector<Token> tokens = Lex(c.text);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].token, kTokenFloat);
        EXPECT_EQ(tokens[0].number, c.value);
    }
}

// Every number reads to the same token and the same bits wherever it stands: inside the input
// (scanned in place), at its very end, and cut into stream chunks at each of its characters.
TEST_F(LexerTest, NumbersReadAlikeWhereverTheInputEnds)
{
    struct Case {
        std::string_view text;
        int32_t token;
    };
    const Case cases[] = {
        { "0", kTokenInteger },
        { "-0", kTokenInteger },
        { "-0.0", kTokenFloat },
        { "2147483647", kTokenInteger },
        { "-2147483648", kTokenInteger },
        { "2147483648", kTokenFloat },
        { "-2147483649", kTokenFloat },
        { "00012.500", kTokenFloat },
        { "0.1", kTokenFloat },
        { ".0001", kTokenFloat },
        { "-.5e1", kTokenFloat },
        { "1.e2", kTokenFloat },
        { "5e0", kTokenInteger },
        { "7E+1", kTokenFloat },
        { "1.5e-05", kTokenFloat },
        { "-94.9419", kTokenFloat },
        { "0.30000000000000004", kTokenFloat },
        { "3.4028235e38", kTokenFloat },
        { "1e-45", kTokenFloat },
        { "1e22", kTokenFloat },
        { "1e23", kTokenFloat },
        { "1234567890123456789", kTokenFloat },
        { "12345678901234567890", kTokenFloat },
        { "9007199254740993", kTokenFloat },
        { "0.000000000000000000000000123456789012345678901", kTokenFloat },
        { "1e-400", kTokenFloat },
        { "-1e400", kTokenFloat },
    };
    // The expected value comes from std::from_chars, so it does not depend on the lexer under
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double expected = 0;
        if (c.token == kTokenInteger) {
            int64_t integer = 0;
            std::from_chars(c.text.data(), c.text.data() + c.text.size(), integer);
            // An integer has no negative zero, so from_chars loses the sign of "-0"; the lexer
            // keeps it, and the comparison of bits below would notice.
            expected = c.text == "5e0" ? 5 : (c.text == "-0" ? -0.0 : double(integer));
        } else if (std::from_chars(c.text.data(), c.text.data() + c.text.size(), expected).ec
            != std::errc()) {
            // from_chars leaves its result untouched when the number is out of range, so the value
            // is set here. The sign tells the two such cases apart: -1e400 gives -DBL_MAX and
            // 1e-400 gives 0. A positive overflow added to the table would need a rule of its own.
            expected = c.text[0] == '-' ? -DBL_MAX : 0.0;
        }
        // A failed ASSERT leaves only this lambda, so the other ways of feeding the number are
        // still tried.
        auto check = [&](const std::vector<Token>& tokens, std::size_t count) {
            ASSERT_EQ(tokens.size(), count);
            EXPECT_EQ(tokens[0].token, c.token);
            // The bits are compared because -0.0 == 0.0 holds and would hide a lost sign.
            EXPECT_EQ(std::bit_cast<uint64_t>(tokens[0].number), std::bit_cast<uint64_t>(expected))
                << tokens[0].number;
        };
        const std::string text(c.text);
        // Here bytes follow the number; the bracket counts as the second token.
        check(Lex(text + " ]"), 2);
        check(Lex(text), 1);
        // The cut runs from 1 to size - 1, so neither piece is empty, and a text of one character
        // has no cut. The comma and line feed added at the end are separators and give no token.
        for (std::size_t cut = 1; cut < text.size(); ++cut)
            check(LexStream({ text.substr(0, cut), text.substr(cut) + ",\n" }), 1);
    }
}

// Lists longer than a chunk of the reader's blocks keep every item in order, and the blocks serve
// the lists after them, short and long.
TEST_F(LexerTest, LongListsKeepEveryItem)
{
    VrmlLexer& lexer = reader.GetLexer();
    // Items are added by hand here, without any input set, so the lexer is reset first.
    lexer.Reset();
    const int chunk = static_cast<int>(ItemChunks<float>::kChunkItems);
    // The counts span three chunks, stay within one, fill one exactly, and spill a single item
    // into a second. The long count comes again at the end to use the blocks once more after
    // shorter lists.
    for (const int count : { 2 * chunk + 5, 3, chunk, chunk + 1, 2 * chunk + 5 }) {
        SCOPED_TRACE(count);
        for (int i = 0; i < count; ++i)
            lexer.AccumulateFloat(static_cast<float>(i) + 0.5f);
        std::unique_ptr<FieldValue> floats = lexer.BuildValue(kMFFloat);
        const auto& list = static_cast<const MFFloat&>(*floats);
        ASSERT_EQ(list.GetCount(), count);
        int wrong = 0;
        // The scan stops at the first wrong item, so a broken list gives one failure with its
        // index instead of thousands.
        while (wrong < count && list.GetItems()[wrong] == static_cast<float>(wrong) + 0.5f)
            ++wrong;
        EXPECT_EQ(wrong, count) << "the first wrong float";

        // The integers follow the floats with no reset between them; a list that kept items from
        // the one before would have the wrong count.
        for (int i = 0; i < count; ++i)
            lexer.AccumulateInt32(-i);
        std::unique_ptr<FieldValue> ints = lexer.BuildValue(kMFInt32);
        const auto& indices = static_cast<const MFInt32&>(*ints);
        ASSERT_EQ(indices.GetCount(), count);
        wrong = 0;
        while (wrong < count && indices.GetItems()[wrong] == -wrong)
            ++wrong;
        EXPECT_EQ(wrong, count) << "the first wrong integer";
    }
    lexer.CloseInput();
}

TEST_F(LexerTest, NumbersIgnoreTheProcessLocale)
{
    // The name is copied because a later setlocale call may overwrite the string that this one
    // returns.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    const std::vector<Token> tokens = Lex("0.5 1,5 2.5e1");
    // The locale is restored before the first assertion, since a failed ASSERT returns at once and
    // would leave the whole process in the other locale.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_DOUBLE_EQ(tokens[0].number, 0.5);
    // The comma separates two numbers.
    EXPECT_EQ(tokens[1].token, kTokenInteger);
    EXPECT_EQ(tokens[2].token, kTokenInteger);
    EXPECT_DOUBLE_EQ(tokens[3].number, 25);
}

TEST_F(LexerTest, SplitsWordsAndPunctuation)
{
    struct Case {
        std::string_view text;
        std::vector<int32_t> tokens;
    };
    const int32_t id = kTokenIdentifier;
    for (const Case& c : {
             Case { "a,b", { id, id } },
             { "a-b a+b a:b", { id, id, id } },
             { "+5", { id } },
             { "node.value", { id, '.', id } },
             { ".x", { '.', id } },
             { "->", { kTokenArrow } },
             { "a -> b", { id, kTokenArrow, id } },
             { "- 1", { kTokenInteger, kTokenInteger } },
             { "-a", { kTokenInteger, id } },
             // A number that starts with its point ends with its fraction.
             { ".5-3 .5.5", { kTokenFloat, kTokenInteger, kTokenFloat, kTokenFloat } },
             { "1.5.5", { kTokenFloat, kTokenFloat } },
             { "{ } [ ] / \x7f", { '{', '}', '[', ']', '/', id } },
             { "DEF USE ROUTE TO IS NULL TRUE FALSE",
                 { kTokenDef, kTokenUse, kTokenRoute, kTokenTo, kTokenIs, kTokenNull, kTokenTrue,
                     kTokenFalse } },
             { "PROTO EXTERNPROTO Script field exposedField eventIn eventOut",
                 { kTokenProto, kTokenExternProto, kTokenScript, kTokenField, kTokenExposedField,
                     kTokenEventIn, kTokenEventOut } },
             { "SFBool MFTime MFVec3f def", { 277, 292, 296, id } },
             { "# a comment\nword", { id } },
             { "/* a\n block */ word", { id } },
             { "/* ends with **/ still */ word", { id } },
             { "/**/ a /***/ b", { id, kMsgEndInComment } },
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kinds(c.text), c.tokens);
    }
}

TEST_F(LexerTest, ReadsStringLiterals)
{
    struct Case {
        std::string_view text;
        std::string value;
    };
    // A backslash disappears only before a quote or another backslash; in "a\tb" it stays, with
    // the t after it. Raw line feeds and bytes beyond ASCII pass unchanged, and "" is still a
    // token, with empty text.
    for (const Case& c : {
             Case { R"("a\"b")", "a\"b" },
             { R"("a\\b")", "a\\b" },
             { R"("a\tb")", "a\\tb" },
             { R"("")", "" },
             { "\"two\nlines\"", "two\nlines" },
             { "\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9" },
         }) {
        SCOPED_TRACE(c.text);
        const std::vector<Token> tokens = Lex(c.text);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].token, kTokenString);
        EXPECT_EQ(tokens[0].text, c.value);
    }
}

TEST_F(LexerTest, CountsLinesAcrossEveryLineBreak)
{
    const std::vector<Token> tokens = Lex("a\r\nb\rc\nd\n\re\r\rf\n\n\"g\nh\" i /*\n*\n*/ j");
    std::vector<int32_t> lines;
    for (const Token& token : tokens)
        lines.push_back(token.line);
    // CR LF and LF CR count once; CR CR and LF LF twice; line feeds inside strings and comments
    // count too.
    EXPECT_EQ(lines, (std::vector<int32_t> { 1, 2, 3, 4, 5, 7, 10, 10, 12 }));

    // The same when the input comes in two stream chunks, cut anywhere: inside a run of blanks
    // and line breaks, between the halves of a CR LF pair, inside a number.
    const std::string text = "1, \t2\r\n\r\n 3\n\r\n\r4 ,\n\n\r\r -5.25 \r";
    std::vector<std::pair<int32_t, double>> whole;
    for (const Token& token : Lex(text))
        whole.emplace_back(token.line, token.number);
    EXPECT_EQ(whole,
        (std::vector<std::pair<int32_t, double>> {
            { 1, 1 }, { 1, 2 }, { 3, 3 }, { 5, 4 }, { 8, -5.25 } }));
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::pair<int32_t, double>> pieces;
        for (const Token& token : LexStream({ text.substr(0, cut), text.substr(cut) }))
            pieces.emplace_back(token.line, token.number);
        EXPECT_EQ(pieces, whole);
    }
}

TEST_F(LexerTest, EndOfInputInsideACommentOrStringIsAnError)
{
    struct Case {
        std::string_view text;
        int32_t id;
        int32_t line;
    };
    for (const Case& c : {
             Case { "a /* open\n\n", kMsgEndInComment, 3 },
             { "a /* ends in a star *", kMsgEndInComment, 1 },
             { "a\n\"open\n", kMsgEndInString, 3 },
             { "\"open\\", kMsgEndInString, 1 },
         }) {
        SCOPED_TRACE(c.text);
        const std::vector<Token> tokens = Lex(c.text);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().token, c.id);
        EXPECT_EQ(tokens.back().line, c.line);
    }
    // End of input inside a line comment is a plain end.
    EXPECT_EQ(Kinds("a # no line feed"), std::vector<int32_t> { kTokenIdentifier });
}

TEST_F(LexerTest, WordsOfTheNodeBeingBuiltAreFieldNames)
{
    VrmlLexer& lexer = reader.GetLexer();
    const int32_t sfVec3f = VrmlLexer::ValueTokenForFieldType(kSFVec3f);
    // With no node begun there are no fields to find, so the word is an ordinary name.
    EXPECT_EQ(lexer.LookupWord("translation"), kTokenIdentifier);

    reader.BeginWorld();
    reader.BeginNode("Transform");
    // Inside a node, a field name gives the token for the field's value type, which tells a parser
    // what kind of value must follow. The declaration itself travels in the token value.
    EXPECT_EQ(lexer.LookupWord("translation"), sfVec3f);
    EXPECT_EQ(lexer.GetTokenValue().decl, reader.FindFieldOfCurrentNode("translation"));
    EXPECT_EQ(lexer.LookupWord("set_translation"), sfVec3f);
    EXPECT_EQ(lexer.LookupWord("children"), VrmlLexer::ValueTokenForFieldType(kMFNode));
    EXPECT_EQ(lexer.LookupWord("Transform"), kTokenIdentifier);
    // Keywords keep their meaning inside a node, and the lookup depends on case.
    EXPECT_EQ(lexer.LookupWord("field"), kTokenField);
    EXPECT_EQ(lexer.LookupWord("Translation"), kTokenIdentifier);
    reader.SuspendFieldLookup();
    EXPECT_EQ(lexer.LookupWord("translation"), kTokenIdentifier);
    reader.ResumeFieldLookup();
    EXPECT_EQ(lexer.LookupWord("translation"), sfVec3f);
}

TEST_F(LexerTest, FieldTypesMapToFieldNameTokens)
{
    // The tokens are written as plain numbers, so a renumbering shows up here. They are distinct
    // from the tokens of the type words: the word SFBool is 277, a field of that type 298. Types 0
    // and 21 have no token and give -1.
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(kSFBool), 298);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(kSFTime), 312);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(kMFTime), 313);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(kSFVec2f), 314);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(kMFVec3f), 317);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(0), -1);
    EXPECT_EQ(VrmlLexer::ValueTokenForFieldType(21), -1);
}

TEST_F(LexerTest, MultipleValueBuildersCheckWholeElements)
{
    VrmlLexer& lexer = reader.GetLexer();
    struct Case {
        int32_t type;
        int count;
        int32_t id;
    };
    // Each count leaves an element unfinished: 5 floats are one colour of three and two over, 3
    // floats fall short of a rotation of four.
    for (const Case& c :
        { Case { kMFColor, 5, kMsgColorCount }, { kMFRotation, 3, kMsgRotationCount },
            { kMFVec2f, 3, kMsgVec2fCount }, { kMFVec3f, 4, kMsgVec3fCount } }) {
        SCOPED_TRACE(c.type);
        // The case before ended in an exception, so its floats are cleared rather than counted
        // with the new ones.
        lexer.Reset();
        for (int i = 0; i < c.count; ++i)
            lexer.AccumulateFloat(1);
        try {
            lexer.BuildValue(c.type);
            ADD_FAILURE() << "no error";
        } catch (const MwException& error) {
            EXPECT_EQ(error.GetMessageId(), c.id);
        }
    }
    // Six floats make two whole colours, and building them empties the float list for the next
    // value.
    lexer.Reset();
    for (int i = 0; i < 6; ++i)
        lexer.AccumulateFloat(static_cast<float>(i));
    std::unique_ptr<FieldValue> colors = lexer.BuildValue(kMFColor);
    EXPECT_EQ(static_cast<MultiFieldValue&>(*colors).GetCount(), 2);
    EXPECT_EQ(lexer.GetFloatCount(), 0);
}

} // namespace
} // namespace orbisk
