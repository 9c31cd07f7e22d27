/*
 * Feeds short texts to a Vrml1Input and checks, after a read, whether it succeeded, what value it
 * gave and which characters it left behind. A Vrml1Source is built on the text and hands out its
 * Input; reads on one source share a single position, so their order within a test matters. Rest
 * then drains what remains. The last test turns from the input to the hash and table through which
 * equal names share one entry.
 */
#include "loading/Vrml1Input.h"

#include "tests/loading/Vrml1TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

namespace orbisk {
namespace {

using test::Vrml1Source;

// What is left of the input after a read, up to the end.
std::string Rest(Vrml1Input& input)
{
    // Draining moves the input to its end, so a later read on the same source finds nothing; the
    // names test below relies on that.
    std::string rest;
    int c;
    while (input.Get(c))
        rest += static_cast<char>(c);
    return rest;
}

TEST(Vrml1InputTest, ReadsIntegersAsStrtolWithBaseZero)
{
    struct Case {
        std::string_view text;
        bool read;
        int32_t value;
        std::string_view rest;
    };
    // A leading 0 means octal, so 017 is 1 * 8 + 7 = 15. In 08 both digits are taken from the
    // input, but conversion stops at the 8 and gives 0. Only a small x opens a hexadecimal number:
    // 0X1F yields 0 and leaves X1F. Numbers out of range are clamped to the nearest limit.
    const Case cases[] = {
        { "017", true, 15, "" },
        { "0x1F", true, 31, "" },
        { "-0x10", true, -16, "" },
        { "+7", true, 7, "" },
        { "0X1F", true, 0, "X1F" },
        { "08", true, 0, "" },
        { "42,", true, 42, "," },
        { "0x", false, 0, "" },
        { "- 7", false, 0, " 7" },
        { "x", false, 0, "x" },
        { "99999999999", true, std::numeric_limits<int32_t>::max(), "" },
        { "-99999999999", true, std::numeric_limits<int32_t>::min(), "" },
        { "-2147483648", true, std::numeric_limits<int32_t>::min(), "" },
        // 31 characters still read; a longer number fails instead of overrunning its buffer.
        { "0000000000000000000000000000012", true, 10, "" },
        { "00000000000000000000000000000012", false, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vrml1Source source(c.text);
        int32_t value = 0;
        EXPECT_EQ(source.Input().ReadInt32(value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
        }
        // The rest is compared after failures too, since a failed read keeps what it took: "0x"
        // loses both characters, "- 7" only its sign.
        EXPECT_EQ(Rest(source.Input()), c.rest);
    }
}

TEST(Vrml1InputTest, ShortAndUnsignedReadsKeepTheirRange)
{
    Vrml1Source source("70000 -1 0xFFFFFFFF 99999999999 -5");
    int16_t shortValue;
    ASSERT_TRUE(source.Input().ReadShort(shortValue));
    // A short takes the low 16 bits instead of clamping: 70000 - 65536 = 4464.
    EXPECT_EQ(shortValue, 4464);
    ASSERT_TRUE(source.Input().ReadShort(shortValue));
    EXPECT_EQ(shortValue, -1);
    uint32_t value;
    ASSERT_TRUE(source.Input().ReadUInt32(value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    ASSERT_TRUE(source.Input().ReadUInt32(value));
    // 99999999999 does not fit and is clamped to the largest value, while the -5 after it is
    // refused, not wrapped.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_FALSE(source.Input().ReadUInt32(value));
}

TEST(Vrml1InputTest, ReadsRealsInTheCLocale)
{
    struct Case {
        std::string_view text;
        bool read;
        float value;
        std::string_view rest;
    };
    // Hexadecimal is not read here, so 0x10 gives 0 and leaves x10. Overflow clamps to FLT_MAX
    // with the sign kept. A number that is too long fails after 32 characters: the last text has
    // 37, so 5 remain.
    const Case cases[] = {
        { ".5", true, 0.5f, "" },
        { "5.", true, 5.0f, "" },
        { "1e3", true, 1000.0f, "" },
        { "-2.5E-1", true, -0.25f, "" },
        { "+3", true, 3.0f, "" },
        { "0x10", true, 0.0f, "x10" },
        { "0.785398", true, 0.785398f, "" },
        { "1e999", true, FLT_MAX, "" },
        { "-1e999", true, -FLT_MAX, "" },
        { ".", false, 0, "" },
        { "e5", false, 0, "e5" },
        { "1e", false, 0, "" },
        { "0.12345678901234567890123456789012345", false, 0, "12345" },
    };
    // A process locale with a decimal comma changes nothing.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The old name was copied into a string first, because this call may overwrite the buffer that
    // setlocale returned.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vrml1Source source(c.text);
        float value = 0;
        EXPECT_EQ(source.Input().ReadFloat(value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(Rest(source.Input()), c.rest);
    }
    // The loop uses only EXPECT checks, so this line is reached after a mismatch as well; an
    // ASSERT would return early and leave the locale changed for later tests.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(Vrml1InputTest, ReadsQuotedAndUnquotedStrings)
{
    struct Case {
        std::string_view text;
        std::string_view value;
        std::string_view rest;
    };
    // Only \" is unescaped; a backslash before another letter, as in a\nb, stays as two
    // characters. An unquoted string ends at white space and keeps a brace, and a quoted one may
    // be ended by the end of the input.
    const Case cases[] = {
        { R"("say \"hi\" now" x)", R"(say "hi" now)", " x" },
        { R"("a\nb")", R"(a\nb)", "" },
        { R"("")", "", "" },
        { "foo} bar", "foo}", " bar" },
        { "\"cut off", "cut off", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vrml1Source source(c.text);
        Vrml1Text value;
        EXPECT_TRUE(source.Input().ReadString(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(Rest(source.Input()), c.rest);
    }
    // Blanks alone hold no string and fail, unlike the quoted empty string above, which is a
    // value.
    Vrml1Source empty("   ");
    Vrml1Text value;
    EXPECT_FALSE(empty.Input().ReadString(value));
}

TEST(Vrml1InputTest, CountsLinesOfEveryEndingOnce)
{
    // LF, CR LF and a lone CR each end one line, also inside a quoted string, which keeps a
    // single line feed for each.
    Vrml1Source source("\r\n# comment\r\n\"one\r\ntwo\rthree\"\n\r\nword");
    Vrml1Text text;
    ASSERT_TRUE(source.Input().ReadString(text));
    EXPECT_EQ(text, "one\ntwo\nthree");
    ASSERT_TRUE(source.Input().ReadString(text));
    EXPECT_EQ(text, "word");
    // Counting starts at 1 and the text has six endings before "word": two around the comment, two
    // inside the string and two after it, hence 7.
    EXPECT_EQ(source.Input().GetLineNumber(), 7);
}

TEST(Vrml1InputTest, ReadsIdentifiersAndNames)
{
    Vrml1Source source(std::string(300, 'a') + " 3Cube");
    Vrml1Name name;
    ASSERT_TRUE(source.Input().ReadName(name, Vrml1NameForm::Identifier));
    // The name is cut at 255 characters, but all 300 are consumed, or the next read would return
    // the other 45.
    EXPECT_EQ(name.Text(), std::string(255, 'a'));
    ASSERT_TRUE(source.Input().ReadName(name, Vrml1NameForm::Identifier));
    // A digit cannot start an identifier, so the read succeeds with an empty name and leaves the
    // digit in place. Callers have to test IsEmpty as well as the result.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(Rest(source.Input()), "3Cube");

    // DEF and USE names are strings; unquoted they end at white space or a brace.
    Vrml1Source names("\"with blank\" A}");
    ASSERT_TRUE(names.Input().ReadName(name, Vrml1NameForm::String));
    EXPECT_EQ(name.Text(), "with blank");
    ASSERT_TRUE(names.Input().ReadName(name, Vrml1NameForm::String));
    EXPECT_EQ(name.Text(), "A");
    EXPECT_EQ(Rest(names.Input()), "}");
    EXPECT_FALSE(names.Input().ReadName(name, Vrml1NameForm::String));
    // At the end of the input the two forms differ: a string is missing and fails, an identifier
    // still returns true.
    EXPECT_TRUE(names.Input().ReadName(name, Vrml1NameForm::Identifier));
}

TEST(Vrml1InputTest, PutBackWordsComeBeforeEarlierCharacters)
{
    Vrml1Source source("x");
    int c;
    ASSERT_TRUE(source.Input().Get(c));
    source.Input().PutBack(c);
    source.Input().PutBackText("ab");
    // Putting back the end mark adds no character, so a caller can return whatever Get gave it
    // without checking for the end first.
    source.Input().PutBack(Vrml1Input::kEnd);
    EXPECT_EQ(Rest(source.Input()), "abx");
}

TEST(Vrml1InputTest, ACommentCutOffByTheEndIsReportedOnce)
{
    test::Reports reports;
    Vrml1Source source("\n# no end");
    // Reaching the end inside a comment still counts as success; the second call shows that the
    // error is not repeated.
    EXPECT_TRUE(source.Input().SkipWhitespace());
    EXPECT_TRUE(source.Input().SkipWhitespace());
    EXPECT_EQ(
        test::Vrml1Errors(), std::vector<test::Vrml1Error> { test::Vrml1ErrorOf(22207, {}, 2) });
}

TEST(Vrml1InputTest, InternsNamesByTheirText)
{
    struct Case {
        std::string_view text;
        uint32_t hash;
    };
    // The value for "abc" equals 97 ^ (98 << 5) ^ (99 << 10) = 98337. The one for "\xE9" is 2^32 -
    // 23, so the byte counts as the signed value -23 and must hash alike where char is unsigned.
    for (const Case& c : { Case { "abc", 98337 }, { "DEF", 69860 }, { "\xE9", 4294967273u } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Vrml1HashName(c.text), c.hash);
    }
    EXPECT_EQ(Vrml1HashName("abc") % Vrml1NameTable::kChainCount, 386u);

    Vrml1NameTable names;
    const Vrml1Name cube = names.Intern("Cube");
    // The text is put together at run time, so the match has to come from its characters and not
    // from the address of a literal.
    EXPECT_EQ(names.Intern(std::string("Cu") + "be"), cube);
    EXPECT_NE(names.Intern("cube"), cube);
    // Texts below the block size share blocks; one that fills a block has a storage of its own.
    names.Intern(std::string(3998, 'x'));
    EXPECT_EQ(names.GetLargeTextCount(), 0u);
    const Vrml1Name large = names.Intern(std::string(3999, 'y'));
    EXPECT_EQ(names.GetLargeTextCount(), 1u);
    EXPECT_EQ(large.Text(), std::string(3999, 'y'));
    // Names handed out earlier must keep their text while the table takes in more.
    EXPECT_EQ(cube.Text(), "Cube");
}

} // namespace
} // namespace orbisk
