/*
 * Checks the steps from text to font: language tags become character sets, style and family
 * strings become the numbers of a FontKey, and FillLogFont turns a key into a LogFont.
 * CreateFontForKey then makes a real font from a key. The tests that look up faces depend on the
 * Liberation Sans and DejaVu Sans families being installed.
 */
#include "geometry/FontSelection.h"

#include "platform/fonts/Font.h"

#include <gtest/gtest.h>

namespace orbisk {

TEST(FontSelectionTest, LanguagesGiveTheirCharacterSets)
{
    // Tags of two or five characters are recognised, and the separator may be any of the three
    // shown. Case counts: "zh-CN" gives 134, but "zh-cn" falls back to the 136 of plain "zh". What
    // is not recognised gives 1.
    struct Case {
        std::string_view language;
        int32_t charset;
    };
    for (const Case& c : {
             Case { "ja", 128 },
             { "ko", 129 },
             { "ru", 204 },
             { "zh-CN", 134 },
             { "zh_CN", 134 },
             { "zh.CN", 134 },
             { "zh-TW", 136 },
             { "zh-cn", 136 },
             { "zh", 136 },
             { "iw", 177 },
             { "ar", 178 },
             { "el", 161 },
             { "tr", 162 },
             { "th", 222 },
             { "vi", 163 },
             { "ja-JP", 128 },
             { "en", 1 },
             { "JA", 1 },
             { "", 1 },
             { "z", 1 },
             { "zh-", 1 },
             { "zh-C", 1 },
             { "zh-CN-x", 1 },
         }) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(LanguageToCharset(c.language), c.charset);
    }
}

TEST(FontSelectionTest, StylesAndFamiliesAreExactKeywordsOrInstalledFaces)
{
    // The value is a pair of bits, 1 for bold and 2 for italic, so both together give 3. Anything
    // but the exact keyword gives -1.
    EXPECT_EQ(ParseFontStyle("PLAIN"), 0);
    EXPECT_EQ(ParseFontStyle("BOLD"), 1);
    EXPECT_EQ(ParseFontStyle("ITALIC"), 2);
    EXPECT_EQ(ParseFontStyle("BOLDITALIC"), 3);
    EXPECT_EQ(ParseFontStyle("Bold"), -1);
    EXPECT_EQ(ParseFontStyle(""), -1);

    // The three keywords give 0 to 2 and leave the face empty. An installed face gives 3 and its
    // name as it was asked for. A face that lacks the character set counts as not found, as the
    // row with 128 shows.
    struct Case {
        std::string_view text;
        int32_t charset;
        int32_t family;
        std::string_view face;
    };
    for (const Case& c : {
             Case { "SERIF", 1, 0, "" },
             { "SANS", 1, 1, "" },
             { "TYPEWRITER", 1, 2, "" },
             { "sans", 1, -1, "" },
             { "Liberation Sans", 1, 3, "Liberation Sans" },
             { "Arial", 1, 3, "Arial" },
             { "NoSuchFamily", 1, -1, "" },
             { "Liberation Sans", 128, -1, "" },
         }) {
        SCOPED_TRACE(c.text);
        std::string face;
        EXPECT_EQ(ParseFontFamily(c.text, c.charset, face), c.family);
        EXPECT_EQ(face, c.face);
    }
}

TEST(FontSelectionTest, KeysBecomeFontDescriptions)
{
    // The height is ten times the key's size, limited to 15000, so a size of 2000000000 must not
    // be multiplied in 32 bits. An unknown family is treated as serif and an unknown style as
    // plain, even -1, whose bits would otherwise read as bold and italic. The key's last field,
    // the outline flag, asks for outPrecision 7.
    struct Case {
        FontKey key;
        int32_t pitchAndFamily;
        int32_t weight;
        bool italic;
        int32_t height;
        int32_t outPrecision;
    };
    for (const Case& c : {
             Case { { 1, "", 0, 0, 12, false }, 0x12, 400, false, 120, 0 },
             { { 1, "", 1, 1, 72, true }, 0x22, 700, false, 720, 7 },
             { { 204, "", 2, 2, 10, false }, 0x31, 400, true, 100, 0 },
             { { 1, "Arial", 3, 3, 8, false }, 0, 700, true, 80, 0 },
             { { 1, "", 7, -1, 1, false }, 0x12, 400, false, 10, 0 },
             { { 1, "", 0, 0, 2000000000, false }, 0x12, 400, false, 15000, 0 },
         }) {
        SCOPED_TRACE(c.key.size);
        const LogFont font = FillLogFont(c.key);
        EXPECT_EQ(font.pitchAndFamily, c.pitchAndFamily);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.italic, c.italic);
        EXPECT_EQ(font.height, c.height);
        EXPECT_EQ(font.outPrecision, c.outPrecision);
        EXPECT_EQ(font.charset, c.key.charset);
        EXPECT_EQ(font.faceName, c.key.family == 3 ? c.key.face : "");
    }
}

TEST(FontSelectionTest, PointSizesBecomeCharacterHeightsAt96Dpi)
{
    // The expected height is 96 * 2384 / 2048 = 111.75. It holds for the metrics of DejaVu Sans
    // only, so the family name is checked first.
    auto font = CreateFontForKey({ 1, "", kFamilySans, kStylePlain, 72, true });
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GetFamilyName(), "DejaVu Sans");
    // 72 points are 96 pixels of em; DejaVu Sans's cell is 2384 / 2048 of its em.
    EXPECT_NEAR(font->GetHeight(), 112, 1);
    auto face = CreateFontForKey({ 1, "Arial", kFamilyInstalledFace, kStyleBold, 12, false });
    ASSERT_TRUE(face);
    EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
}

} // namespace orbisk
