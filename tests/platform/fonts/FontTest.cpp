/*
 * Tests fonts from the request to the pixels: a LogFont description picks an installed face, and
 * the Font made from it gives metrics, advances, drawn text and outlines. The expected names and
 * sizes need the DejaVu and Liberation families on the machine that runs the tests. Text is
 * handled as UTF-32, so decoding from UTF-8 is checked first. Drawing goes into a FontBitmap,
 * whose size limits are tested at the end.
 */
#include "platform/fonts/Font.h"

#include "platform/fonts/FontBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orbisk {

namespace {

// A negative height asks for the character height and a positive one for the whole cell. With no
// face name, pitchAndFamily decides which face is picked.
LogFont Description(int height, std::string face = {}, int pitchAndFamily = 0)
{
    LogFont description;
    description.height = height;
    description.weight = kFontWeightNormal;
    description.charset = kDefaultCharset;
    description.pitchAndFamily = pitchAndFamily;
    description.faceName = std::move(face);
    return description;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
int CountCoverage(const FontBitmap& bitmap, bool (*test)(uint8_t))
{
    return int(std::count_if(bitmap.GetPixels().begin(), bitmap.GetPixels().end(), test));
}

} // namespace

TEST(FontTest, DecodesUtf8WithReplacementForBrokenSequences)
{
    struct Case {
        std::string_view text;
        std::u32string expected;
    };
    // The number of replacements matters. C0 can never start a sequence, so C0 AF gives two, while
    // the encoded surrogate and the cut-off sequence give one each. A broken sequence does not
    // swallow the character after it: "(" survives.
    for (const Case& c : {
             Case { "Hi", U"Hi" },
             { "\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9" },
             { "\xE2\x82\xAC", U"\u20AC" },
             { "\xF0\x9F\x98\x80", U"\U0001F600" },
             { "a\xFF"
               "b",
                 U"a\uFFFD"
                 U"b" },
             { "\xC0\xAF", U"\uFFFD\uFFFD" }, // overlong slash
             { "\xED\xA0\x80", U"\uFFFD" }, // a surrogate
             { "\xE2\x82", U"\uFFFD" }, // cut at the end
             { "\xE2(", U"\uFFFD(" },
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeUtf8(c.text), c.expected);
    }
    // The second argument stops the decoding early, here after three characters of one byte each.
    EXPECT_EQ(DecodeUtf8("abcdef", 3), U"abc");
}

TEST(FontTest, GenericFamiliesAndWellKnownNamesPickInstalledFaces)
{
    struct Case {
        std::string face;
        int pitchAndFamily;
        std::string family;
    };
    for (const Case& c : {
             // The first three rows have no name and are chosen by pitch and family; the others
             // name faces that are replaced by Liberation ones.
             Case { "", kVariablePitch | kFamilyRoman, "DejaVu Serif" },
             { "", kVariablePitch | kFamilySwiss, "DejaVu Sans" },
             { "", kFixedPitch | kFamilyModern, "DejaVu Sans Mono" },
             { "Arial", 0, "Liberation Sans" },
             { "Times New Roman", 0, "Liberation Serif" },
             { "Courier New", 0, "Liberation Mono" },
         }) {
        SCOPED_TRACE(c.face + "/" + std::to_string(c.pitchAndFamily));
        auto font = Font::Create(Description(-20, c.face, c.pitchAndFamily));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->GetFamilyName(), c.family);
    }
}

TEST(FontTest, FaceNamesOfAnyLengthAndWithSeparatorsStillGiveAFont)
{
    // Were the second name cut at its colon, it would be taken for Arial, which counts as
    // installed. The third needs an explicit length to keep its embedded zero.
    for (const std::string& face :
        { std::string(300, 'x'), std::string("Arial:weight=200,bold"), std::string("a\0b", 3) }) {
        auto font = Font::Create(Description(-20, face));
        ASSERT_TRUE(font);
        EXPECT_FALSE(IsFontFamilyInstalled(face, kDefaultCharset));
    }
}

TEST(FontTest, InstalledFamiliesAreTheFacesAndTheirStrongAliases)
{
    struct Case {
        std::string_view name;
        int32_t charset;
        bool installed;
    };
    for (const Case& c : {
             // Arial counts as installed through its Liberation substitute, but a generic name
             // such as "serif" does not, although a font could be made for it. A family must also
             // cover the charset: DejaVu Sans has Russian but not Shift-JIS.
             Case { "DejaVu Sans", kDefaultCharset, true },
             { "dejavu sans", kDefaultCharset, true },
             { "Liberation Serif", kDefaultCharset, true },
             { "Arial", kDefaultCharset, true },
             { "Verdana", kDefaultCharset, false },
             { "NoSuchFamily", kDefaultCharset, false },
             { "serif", kDefaultCharset, false },
             { "", kDefaultCharset, false },
             { "DejaVu Sans", kRussianCharset, true },
             { "DejaVu Sans", kShiftJisCharset, false },
         }) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.charset));
        EXPECT_EQ(IsFontFamilyInstalled(c.name, c.charset), c.installed);
    }
}

TEST(FontTest, HeightsAreCharacterOrCellHeightsAt96Dpi)
{
    // The em is 96 pixels, so the cell is 96 * 2384 / 2048 = 111.75, or about 112.
    auto em = Font::Create(Description(-96, "DejaVu Sans"));
    ASSERT_TRUE(em);
    // DejaVu Sans: a cell of 2384 units on an em of 2048.
    EXPECT_NEAR(em->GetHeight(), 112, 1);
    EXPECT_NEAR(em->GetAscent(), 89, 1);
    // Here 32 is the cell itself, which leaves an em of about 32 * 2048 / 2384 = 27.5 pixels.
    auto cell = Font::Create(Description(32, "DejaVu Sans"));
    ASSERT_TRUE(cell);
    EXPECT_NEAR(cell->GetHeight(), 32, 1);
    EXPECT_LT(cell->GetAscent(), cell->GetHeight());
}

TEST(FontTest, ExtentsAreCumulativeAdvances)
{
    auto mono = Font::Create(Description(-20, "", kFixedPitch | kFamilyModern));
    ASSERT_TRUE(mono);
    std::vector<int> extents;
    // Each entry is the width up to and including that character, so the last equals the text
    // width. The narrow i and the wide W advance equally in a fixed-pitch face.
    mono->GetExtents(U"iWm", extents);
    ASSERT_EQ(extents.size(), 3u);
    const int advance = mono->GetAdvance(U'W');
    EXPECT_GT(advance, 0);
    EXPECT_EQ(extents, (std::vector<int> { advance, 2 * advance, 3 * advance }));
    EXPECT_EQ(mono->GetTextWidth(U"iWm"), 3 * advance);
}

TEST(FontTest, DrawsMonochromeAndSmoothText)
{
    auto font = Font::Create(Description(-24, "DejaVu Sans"));
    ASSERT_TRUE(font);
    FontBitmap mono(80, font->GetHeight());
    font->DrawText(mono, 2, 0, U"Hi", 0, FontRenderMode::Monochrome);
    EXPECT_GT(CountCoverage(mono, [](uint8_t v) { return v == 255; }), 40);
    EXPECT_EQ(CountCoverage(mono, [](uint8_t v) { return v != 0 && v != 255; }), 0);
    // The H's left stem sits right of x = 2 and inside the cell's ascent.
    EXPECT_EQ(mono.At(0, font->GetAscent() - 2), 0);

    FontBitmap smooth(80, font->GetHeight());
    font->DrawText(smooth, 2, 0, U"Hi", 0, FontRenderMode::Smooth);
    EXPECT_GT(CountCoverage(smooth, [](uint8_t v) { return v != 0 && v != 255; }), 0);

    // Drawing partly or wholly outside the bitmap keeps inside it.
    FontBitmap clipped(10, 10);
    // Starts 30 columns left of the bitmap and 5 rows above it, so the text is cut on both sides.
    font->DrawText(clipped, -30, -5, U"WWWW", 0, FontRenderMode::Smooth);
    font->DrawText(clipped, 1000000, 1000000, U"W", 0, FontRenderMode::Smooth);
    // Close to the lowest int, where adding offsets carelessly could overflow. Nothing is compared
    // afterwards; the calls only have to return.
    font->DrawText(clipped, -2000000000, 0, U"W", 0, FontRenderMode::Smooth);
}

TEST(FontTest, OutlinesHaveTheGlyphsContours)
{
    auto font = Font::Create(Description(-96, "Liberation Sans"));
    ASSERT_TRUE(font);
    FontOutline outline;
    ASSERT_TRUE(font->GetGlyphOutline(U'H', outline));
    EXPECT_EQ(outline.contours.size(), 1u);
    // The outline still holds the H. Two contours, the outer and inner edge of the o, show that it
    // is replaced and not added to.
    ASSERT_TRUE(font->GetGlyphOutline(U'o', outline));
    ASSERT_EQ(outline.contours.size(), 2u);
    bool quadratic = false;
    float top = 0;
    for (const FontContour& contour : outline.contours) {
        for (const FontCurve& curve : contour.curves) {
            quadratic |= curve.kind == FontCurveKind::Quadratic;
            if (curve.kind == FontCurveKind::Quadratic) {
                // A quadratic piece needs a control point and an end point, so an odd count would
                // leave one without its partner.
                EXPECT_EQ(curve.points.size() % 2, 0u);
            }
            for (const FontPoint& p : curve.points)
                top = std::max(top, p.y);
        }
    }
    EXPECT_TRUE(quadratic);
    // An 'o' reaches about half the em above the baseline.
    EXPECT_GT(top, 40);
    EXPECT_LT(top, 60);
    // A space has no contours: the call reports false and must also empty the outline, which still
    // held those of the o.
    EXPECT_FALSE(font->GetGlyphOutline(U' ', outline));
    EXPECT_TRUE(outline.contours.empty());
}

TEST(FontTest, BitmapSizesAreBounded)
{
    EXPECT_TRUE(FontBitmap(0, 10).IsEmpty());
    EXPECT_TRUE(FontBitmap(FontBitmap::kMaxSide + 1, 1).IsEmpty());
    // Two moderate sides can still make too large a bitmap: this one would have 268,435,456
    // pixels.
    EXPECT_TRUE(FontBitmap(16384, 16384).IsEmpty());
    FontBitmap fine(300, 120);
    EXPECT_EQ(fine.GetWidth(), 300);
    // One entry per pixel, 300 * 120 = 36000, with nothing added at the row ends.
    EXPECT_EQ(fine.GetPixels().size(), 300u * 120);
}

} // namespace orbisk
