/*
 * Checks how the text fields and a FontStyle node are turned into a TextLayout. A test sets fields
 * on a node, reads them through ReadLayout and compares the layout's members, while a
 * ReportCollector gathers the message numbers the read gives out. Values that cannot be used are
 * replaced by defaults and mostly reported; overlong input is cut to the layout's bounds. The
 * collector has to exist before the read whose messages it is to hold.
 */
#include "geometry/TextLayout.h"

#include "geometry/FontSelection.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/geometry/TextTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk::test {

TEST(TextLayoutTest, WithoutFontStyleTheDefaultsHold)
{
    ReportCollector reports;
    const MFString strings = Strings({ "Hi", "there" });
    const TextLayout layout = ReadLayout(strings);
    EXPECT_EQ(layout.strings, (std::vector<std::u32string> { U"Hi", U"there" }));
    EXPECT_EQ(layout.family, kFamilySerif);
    EXPECT_EQ(layout.style, kStylePlain);
    EXPECT_EQ(layout.size, 1.0);
    EXPECT_EQ(layout.spacing, 1.0);
    EXPECT_EQ(layout.major, kJustifyBegin);
    EXPECT_EQ(layout.minor, kJustifyFirst);
    // True only if all three flags are set.
    EXPECT_TRUE(layout.horizontal && layout.leftToRight && layout.topToBottom);
    EXPECT_EQ(layout.charset, kDefaultCharset);
    EXPECT_EQ(layout.pointSize, 72);
    EXPECT_TRUE(reports.Ids().empty());

    // A node of another kind in the fontStyle field counts as none.
    RefPtr<Node> material = MakeNode("Material");
    // The Material node has none of the style's values to offer, so size and family stay at their
    // defaults.
    const TextLayout other = ReadLayout(strings, material.Get());
    EXPECT_EQ(other.size, 1.0);
    EXPECT_EQ(other.family, kFamilySerif);
}

TEST(TextLayoutTest, FontStyleValuesReplaceTheDefaults)
{
    ReportCollector reports;
    FontStyleNode style;
    style.Family({ "TYPEWRITER" })
        .Style("BOLDITALIC")
        .Size(2.5f)
        .Spacing(1.5f)
        .Horizontal(false)
        .LeftToRight(false)
        .TopToBottom(false)
        .Justify({ "END", "MIDDLE" });
    // The language picks the character set: "ru" selects the Russian one instead of the default.
    style.Set("language", SFString("ru"));
    const TextLayout layout = ReadLayout(Strings({ "A" }), style.Get());
    EXPECT_EQ(layout.family, kFamilyTypewriter);
    EXPECT_EQ(layout.style, kStyleBoldItalic);
    // 2.5 and 1.5 have exact float values, so they can be compared with doubles without a
    // tolerance.
    EXPECT_EQ(layout.size, 2.5);
    EXPECT_EQ(layout.spacing, 1.5);
    // Fails if even one of the three flags is still set.
    EXPECT_FALSE(layout.horizontal || layout.leftToRight || layout.topToBottom);
    EXPECT_EQ(layout.major, kJustifyEnd);
    EXPECT_EQ(layout.minor, kJustifyMiddle);
    EXPECT_EQ(layout.charset, kRussianCharset);
    EXPECT_TRUE(reports.Ids().empty());
}

TEST(TextLayoutTest, JustifyKeywordsAreExact)
{
    struct Case {
        std::vector<const char*> justify;
        int32_t major;
        int32_t minor;
        size_t messages;
    };
    // The first keyword sets the major direction and the second the minor one; a missing one keeps
    // its default without a message. FIRST as major is accepted and means BEGIN. A wrong keyword,
    // including one in lower case, falls back to that direction's default and gives one message,
    // so "middle", "end" gives two.
    for (const Case& c : {
             Case { { "MIDDLE" }, kJustifyMiddle, kJustifyFirst, 0 },
             { { "FIRST" }, kJustifyBegin, kJustifyFirst, 0 },
             { { "CENTER" }, kJustifyBegin, kJustifyFirst, 1 },
             { { "END", "BEGIN" }, kJustifyEnd, kJustifyBegin, 0 },
             { { "BEGIN", "first" }, kJustifyBegin, kJustifyFirst, 1 },
             { { "middle", "end" }, kJustifyBegin, kJustifyFirst, 2 },
             { {}, kJustifyBegin, kJustifyFirst, 0 },
         }) {
        SCOPED_TRACE(c.justify.empty() ? "" : c.justify[0]);
        ReportCollector reports;
        FontStyleNode style;
        style.Set("justify", MFString(c.justify.data(), int32_t(c.justify.size())));
        const TextLayout layout = ReadLayout(Strings({ "A" }), style.Get());
        EXPECT_EQ(layout.major, c.major);
        EXPECT_EQ(layout.minor, c.minor);
        // Round brackets are needed here: they build as many copies of 20012 as there are
        // messages, while braces would make a list of those two numbers.
        EXPECT_EQ(reports.Ids(), std::vector<int32_t>(c.messages, 20012));
    }
}

TEST(TextLayoutTest, UnknownFamiliesAndStylesAreReportedAndReplaced)
{
    struct Case {
        std::vector<const char*> family;
        const char* style;
        int32_t expectedFamily;
        std::string face;
        std::vector<int32_t> messages;
    };
    for (const Case& c :
        {
            // Names are tried in order and the first usable one wins. An unknown name gives 20010
            // and the search goes on, with serif if none is left; an unknown style gives 20011
            // after the family's messages. The third case needs the named face to be installed on
            // the machine that runs the test.
            Case { { "NoSuchFamily", "SANS" }, "PLAIN", kFamilySans, "", { 20010 } },
            { { "NoSuchFamily" }, "PLAIN", kFamilySerif, "", { 20010 } },
            { { "Liberation Sans", "SANS" }, "PLAIN", kFamilyInstalledFace, "Liberation Sans", {} },
            { { "sans", "Sans", "TYPEWRITER" }, "bold", kFamilyTypewriter, "",
                { 20010, 20010, 20011 } },
            { {}, "BOLD", kFamilySerif, "", {} },
        }) {
        SCOPED_TRACE(c.family.empty() ? "" : c.family[0]);
        ReportCollector reports;
        FontStyleNode style;
        style.Set("family", MFString(c.family.data(), int32_t(c.family.size()))).Style(c.style);
        const TextLayout layout = ReadLayout(Strings({ "A" }), style.Get());
        EXPECT_EQ(layout.family, c.expectedFamily);
        // The face is filled only when an installed font was chosen; for the built-in families it
        // stays empty.
        EXPECT_EQ(layout.face, c.face);
        EXPECT_EQ(reports.Ids(), c.messages);
    }
}

TEST(TextLayoutTest, ASizeOfZeroOrLessTakesOneWithAWarning)
{
    for (float size : { 0.0f, -2.0f }) {
        ReportCollector reports;
        FontStyleNode style;
        style.Size(size);
        const TextLayout layout = ReadLayout(Strings({ "A" }), style.Get());
        EXPECT_EQ(layout.size, 1.0);
        ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 20021 });
        // The message names the field it is about.
        EXPECT_EQ(reports.Arguments()[0], std::vector<std::string> { "size" });
    }
}

TEST(TextLayoutTest, StringsAndLengthsAreBounded)
{
    // Holds the characters that the pointers below refer to, so it must not change until the field
    // is built.
    std::vector<std::string> many(TextLayout::kMaxStrings + 5, "ab");
    std::vector<const char*> texts;
    for (const std::string& text : many)
        texts.push_back(text.c_str());
    const MFString strings(texts.data(), int32_t(texts.size()));
    // Two values far outside the range on either side and two within it. The first two are cut to
    // the limit with their sign kept. The list stays at 4 although there are many more strings.
    const MFFloat lengths = Floats({ 1e30f, -1e30f, 3, 4 });
    const TextLayout layout = ReadLayout(strings, nullptr, &lengths);
    EXPECT_EQ(layout.strings.size(), TextLayout::kMaxStrings);
    EXPECT_EQ(layout.lengths,
        (std::vector<float> { TextLayout::kMaxLength, -TextLayout::kMaxLength, 3, 4 }));

    std::string huge(TextLayout::kMaxCharacters + 10, 'x');
    // The character limit counts for all strings together: the first one uses it up, and the
    // second remains as an empty entry, so the number of lines does not change.
    const char* twice[2] = { huge.c_str(), huge.c_str() };
    const TextLayout cut = ReadLayout(MFString(twice, 2));
    EXPECT_EQ(cut.strings[0].size(), TextLayout::kMaxCharacters);
    EXPECT_TRUE(cut.strings[1].empty());

    // Lengths past the last string are not kept.
    const MFFloat extra = Floats({ 1, 2, 3 });
    EXPECT_EQ(ReadLayout(Strings({ "a" }), nullptr, &extra).lengths.size(), 1u);
}

} // namespace orbisk::test
