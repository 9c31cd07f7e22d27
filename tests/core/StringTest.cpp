#include "core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// A heap copy exactly as long as the text and its NUL, so that a read past the NUL is caught by
// the sanitizer build.
std::unique_ptr<char[]> Exact(std::string_view text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

TEST(StringTest, ConstructsFromTextsAndCounts)
{
    EXPECT_EQ(String(), "");
    EXPECT_NE(String().Data(), nullptr);
    EXPECT_EQ(String(nullptr), "");
    EXPECT_EQ(String("abc").Length(), 3);
    EXPECT_EQ(String("abcdef", 3), "abc");
    EXPECT_TRUE(String("abc", -1).IsEmpty());
    EXPECT_TRUE(String(nullptr, 4).IsEmpty());
    EXPECT_EQ(String('x', 3), "xxx");
    EXPECT_EQ(String('x', 0), "");
    EXPECT_EQ(String(std::string_view("hello").substr(1, 3)), "ell");

    const String embedded("a\0b", 3);
    EXPECT_EQ(embedded.Length(), 3);
    EXPECT_EQ(embedded.Data()[3], '\0');
    EXPECT_EQ(String(embedded).Length(), 3);
}

TEST(StringTest, FormatsNumbersLikePrintf)
{
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : { Case { 3.0f, "3" }, { 0.1f, "0.1" }, { 0.5f, "0.5" },
             { 100000.0f, "100000" }, { 1e6f, "1e+06" }, { -2.25f, "-2.25" },
             { 1.0f / 3.0f, "0.333333" }, { 1e-5f, "1e-05" } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.value), c.text);
    }
    EXPECT_EQ(String(0), "0");
    EXPECT_EQ(String(-42), "-42");
    EXPECT_EQ(String(INT_MIN), "-2147483648");
    EXPECT_EQ(String(INT_MAX), "2147483647");
}

TEST(StringTest, FormatsNumbersInTheCLocaleWhateverTheProcessLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    const String half(0.5f);
    const String big(1234567);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(half, "0.5");
    EXPECT_EQ(big, "1234567");
}

TEST(StringTest, MidClampsStartAndCount)
{
    struct Case {
        int start;
        int count;
        const char* text;
    };
    const String s("abcdef");
    for (const Case& c : { Case { -1, 3, "abc" }, { 10, 3, "abc" }, { 2, 0, "cdef" },
             { 4, 10, "ef" }, { 0, 6, "abcdef" }, { 5, 1, "f" }, { 3, -2, "def" } }) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
        EXPECT_EQ(s.Mid(c.start, c.count), c.text);
    }
    EXPECT_EQ(String().Mid(0, 5), "");
}

TEST(StringTest, AssignsAndConcatenatesItsOwnText)
{
    String s("hello");
    const String& alias = s;
    s = alias;
    EXPECT_EQ(s, "hello");
    s = s.CStr() + 2;
    EXPECT_EQ(s, "llo");
    s += s;
    EXPECT_EQ(s, "llollo");
    s += s.CStr() + 4;
    EXPECT_EQ(s, "llollolo");
    s = nullptr;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_NE(s.Data(), nullptr);

    String t("ab");
    t += 'c';
    t += nullptr;
    EXPECT_EQ(t + "de" + String("f"), "abcdef");
    EXPECT_EQ(t + nullptr, "abc");
    EXPECT_EQ(t.Length(), 3);
    EXPECT_EQ(t.Data()[3], '\0');
}

TEST(StringTest, MovesLeaveAnEmptyString)
{
    String a("text");
    String b(std::move(a));
    EXPECT_EQ(b, "text");
    EXPECT_TRUE(a.IsEmpty()); // NOLINT(bugprone-use-after-move)
    EXPECT_STREQ(a.CStr(), "");
    a = std::move(b);
    EXPECT_EQ(a, "text");
    String c;
    c = String("other");
    EXPECT_EQ(c, "other");
}

TEST(StringTest, ComparesAsBytes)
{
    EXPECT_EQ(String("Box"), String("Box"));
    EXPECT_NE(String("Box"), String("box"));
    EXPECT_NE(String("Box"), String("Bo"));
    EXPECT_EQ(String(), nullptr);
    EXPECT_TRUE("Box" == String("Box"));
    const String box("Box");
    const std::string_view view = box;
    EXPECT_EQ(view, "Box");
    EXPECT_EQ(String("Box"), std::string_view("Box"));
}

TEST(StringTest, DuplicatesTexts)
{
    EXPECT_EQ(DuplicateString(nullptr), nullptr);
    const char* text = "name";
    auto copy = DuplicateString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), text);
    EXPECT_STREQ(copy.get(), "name");
    EXPECT_STREQ(DuplicateString("").get(), "");
}

TEST(StringTest, DecodesUtf8WithoutReadingPastTheEnd)
{
    struct Case {
        std::string_view text;
        std::u16string expected;
    };
    for (const Case& c : {
             Case { "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"A\u00E9\u20AC\uFFFD" },
             { "\xF8\x88\x80\x80\x80z", u"\uFFFDz" },
             { "\xFC\x84\x80\x80\x80\x80z", u"\uFFFDz" },
             { "A\xE2\x82", u"A" },
             { "A\xC3", u"A" },
             { "\xF0\x9F\x98", u"" },
             { "\xFC\x84\x80\x80\x80", u"" },
             { "", u"" },
         }) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const auto text = Exact(c.text);
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        const int written = Utf8ToUcs2(out, text.get(), 16);
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(std::max(written, 0))), c.expected);
        EXPECT_EQ(out[written], 0);
    }
}

TEST(StringTest, DecodingStopsAtTheCountWithoutATerminator)
{
    char16_t out[4] = { u'#', u'#', u'#', u'#' };
    EXPECT_EQ(Utf8ToUcs2(out, "abc", 2), 2);
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(out[2], u'#');
    EXPECT_EQ(Utf8ToUcs2(out, "abc", 0), 0);
    EXPECT_EQ(out[0], u'a');
}

TEST(StringTest, EncodesOnlyWholeSequences)
{
    struct Case {
        char16_t c;
        int count;
        int result;
        std::string bytes;
    };
    for (const Case& c : {
             Case { 0xE9, 1, -1, std::string("\0", 1) },
             { 0xE9, 2, 2, "\xC3\xA9" },
             { 0xE9, 3, 2, std::string("\xC3\xA9\0", 3) },
             { 0x20AC, 2, -1, std::string("\0", 1) },
             { 0x20AC, 3, 3, "\xE2\x82\xAC" },
             { u'A', 1, 1, "A" },
         }) {
        SCOPED_TRACE(testing::Message() << int(c.c) << " in " << c.count);
        const char16_t text[] = { c.c, 0 };
        char out[8];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(Ucs2ToUtf8(out, text, c.count), c.result);
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes);
        EXPECT_EQ(out[c.bytes.size()], '#');
    }
}

TEST(StringTest, EncodingAndDecodingRoundTripEveryCharacter)
{
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        const char16_t text[] = { static_cast<char16_t>(c), 0 };
        char bytes[8];
        const int length = Ucs2ToUtf8(bytes, text, sizeof bytes);
        ASSERT_GT(length, 0) << c;
        char16_t back[4];
        ASSERT_EQ(Utf8ToUcs2(back, bytes, 4), 1) << c;
        ASSERT_EQ(back[0], c);
    }
}

TEST(StringTest, LocalTextIsUtf8AndNeverSilentlyLost)
{
    // Accented letters take two UTF-8 bytes each: more than half as much again as any
    // single-byte local form, which must not leave the text unconverted.
    for (const char* text : { "\xC3\xA9\xC3\xA0", "plain", "", "\xE2\x82\xAC 5" }) {
        SCOPED_TRACE(text);
        String s(text);
        s.LocalToUtf8();
        EXPECT_EQ(s, text);
        s.Utf8ToLocal();
        EXPECT_EQ(s, text);
    }

    char out[8];
    EXPECT_EQ(Utf8ToLocalChars(out, "\xC3\xA9", 3), 2);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(LocalCharsToUtf8(out, "abc", 4), 3);
    EXPECT_STREQ(out, "abc");
    // Too small: whole sequences only, still terminated, and reported.
    EXPECT_EQ(Utf8ToLocalChars(out, "a\xE2\x82\xAC", 4), -1);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(LocalCharsToUtf8(out, "abc", 3), -1);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(LocalCharsToUtf8(out, "abc", 0), -1);
}

} // namespace
} // namespace orbisk
