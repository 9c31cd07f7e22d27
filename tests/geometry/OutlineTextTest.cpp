#include "geometry/OutlineText.h"

#include "geometry/GlyphOutline.h"
#include "tests/geometry/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbisk::test {

namespace {

struct Placed {
    char32_t character;
    float x;
    float y;
};

std::vector<Placed> Layout(const TextLayout& layout, const Font& font, float* scale = nullptr)
{
    OutlineText text(layout, font);
    std::vector<Placed> placed;
    for (const GlyphPlacement& p : text.GetPlacements()) {
        placed.push_back({ text.GetCharacter(p.glyph), p.x, p.y });
        if (scale)
            *scale = p.scale;
    }
    return placed;
}

void ExpectPlaced(const std::vector<Placed>& actual, const std::vector<Placed>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].character, expected[i].character);
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5);
    }
}

} // namespace

// The stand-in font: cells 6 wide and 10 high with ascent 8, so at size 1 a character is 0.6
// wide and the ascent is 0.8.
TEST(OutlineTextTest, HorizontalLinesFollowTheMinorJustification)
{
    StubFont font(10, 8, 6);
    float scale = 0;
    ExpectPlaced(Layout(ReadLayout(Strings({ "Hi", "a" })), font, &scale),
        { { U'H', 0, 0 }, { U'i', 0.6f, 0 }, { U'a', 0, -1 } });
    EXPECT_FLOAT_EQ(scale, 0.1f);

    struct Case {
        const char* minor;
        bool topToBottom;
        float firstY;
    };
    // Two lines: the block is 2 high.
    for (const Case& c : {
             Case { "FIRST", true, 0 },
             { "BEGIN", true, -0.8f },
             { "MIDDLE", true, 0.2f },
             { "END", true, 1.2f },
             { "FIRST", false, 0 },
             { "BEGIN", false, 0.2f },
             { "MIDDLE", false, -0.8f },
             { "END", false, -1.8f },
         }) {
        SCOPED_TRACE(std::string(c.minor) + (c.topToBottom ? " down" : " up"));
        FontStyleNode style;
        const char* justify[2] = { "BEGIN", c.minor };
        style.Set("justify", MFString(justify, 2)).TopToBottom(c.topToBottom);
        const auto placed = Layout(ReadLayout(Strings({ "A", "B" }), style.Get()), font);
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_NEAR(placed[0].y, c.firstY, 1e-5);
        EXPECT_NEAR(placed[1].y, c.firstY + (c.topToBottom ? -1 : 1), 1e-5);
    }
}

TEST(OutlineTextTest, MajorJustificationAndRightToLeft)
{
    StubFont font(10, 8, 6);
    FontStyleNode end;
    end.Justify({ "END" });
    ExpectPlaced(Layout(ReadLayout(Strings({ "ab" }), end.Get()), font),
        { { U'a', -1.2f, 0 }, { U'b', -0.6f, 0 } });
    FontStyleNode middle;
    middle.Justify({ "MIDDLE" });
    ExpectPlaced(Layout(ReadLayout(Strings({ "abc" }), middle.Get()), font),
        { { U'a', -0.9f, 0 }, { U'b', -0.3f, 0 }, { U'c', 0.3f, 0 } });
    // Right to left: the characters reversed, ending at the origin.
    FontStyleNode rtl;
    rtl.LeftToRight(false);
    ExpectPlaced(Layout(ReadLayout(Strings({ "ab" }), rtl.Get()), font),
        { { U'b', -1.2f, 0 }, { U'a', -0.6f, 0 } });
}

TEST(OutlineTextTest, MaxExtentAndLengths)
{
    StubFont font(10, 8, 8);
    float scale = 0;
    // "Hello" is 4 wide at size 1: maxExtent 2 halves it.
    auto placed = Layout(ReadLayout(Strings({ "Hello" }), nullptr, nullptr, 2), font, &scale);
    EXPECT_FLOAT_EQ(scale, 0.05f);
    EXPECT_NEAR(placed.back().x, 1.6f, 1e-5);
    Layout(ReadLayout(Strings({ "Hello" }), nullptr, nullptr, 0), font, &scale);
    EXPECT_FLOAT_EQ(scale, 0.1f);

    // A length spreads the characters; 0 and missing entries keep the natural width; one
    // character is never spread.
    const MFFloat lengths = Floats({ 3, 0 });
    placed = Layout(ReadLayout(Strings({ "ab", "ab", "ab" }), nullptr, &lengths), font);
    EXPECT_NEAR(placed[1].x, 3 - 0.8f, 1e-5);
    EXPECT_NEAR(placed[3].x, 0.8f, 1e-5);
    EXPECT_NEAR(placed[5].x, 0.8f, 1e-5);
    const MFFloat one = Floats({ 5 });
    placed = Layout(ReadLayout(Strings({ "A" }), nullptr, &one), font);
    EXPECT_NEAR(placed[0].x, 0, 1e-5);
}

TEST(OutlineTextTest, StretchedTextKeepsItsJustification)
{
    StubFont font(10, 8, 6);
    const MFFloat lengths = Floats({ 3 });
    // END: the stretched string ends at the origin (its last character's cell ends there).
    FontStyleNode end;
    end.Justify({ "END" });
    auto placed = Layout(ReadLayout(Strings({ "ab" }), end.Get(), &lengths), font);
    ExpectPlaced(placed, { { U'a', -3, 0 }, { U'b', -0.6f, 0 } });
    FontStyleNode middle;
    middle.Justify({ "MIDDLE" });
    placed = Layout(ReadLayout(Strings({ "ab" }), middle.Get(), &lengths), font);
    ExpectPlaced(placed, { { U'a', -1.5f, 0 }, { U'b', 0.9f, 0 } });

    // Vertical END: the stretched column ends on y = 0 (the last cell's bottom, 0.2 below its
    // baseline); bottom to top, it ends on y = 0 from below.
    FontStyleNode down;
    down.Horizontal(false).Justify({ "END" });
    placed = Layout(ReadLayout(Strings({ "ab" }), down.Get(), &lengths), font);
    ExpectPlaced(placed, { { U'a', 0, 2.2f }, { U'b', 0, 0.2f } });
    FontStyleNode up;
    up.Horizontal(false).TopToBottom(false).Justify({ "END" });
    placed = Layout(ReadLayout(Strings({ "ab" }), up.Get(), &lengths), font);
    ExpectPlaced(placed, { { U'a', 0, -3 }, { U'b', 0, -1 } });
}

TEST(OutlineTextTest, VerticalColumns)
{
    StubFont font(10, 8, 6);
    struct Case {
        const char* major;
        bool topToBottom;
        float firstY, secondY;
    };
    // The column "ab" at size 1: 2 long, ascent 0.8.
    for (const Case& c : {
             Case { "BEGIN", true, -0.8f, -1.8f },
             { "MIDDLE", true, 0.2f, -0.8f },
             { "END", true, 1.2f, 0.2f },
             { "BEGIN", false, 0, 1 },
             { "MIDDLE", false, -1, 0 },
             { "END", false, -2, -1 },
         }) {
        SCOPED_TRACE(std::string(c.major) + (c.topToBottom ? " down" : " up"));
        FontStyleNode style;
        style.Horizontal(false).TopToBottom(c.topToBottom).Justify({ c.major });
        const auto placed = Layout(ReadLayout(Strings({ "ab" }), style.Get()), font);
        ExpectPlaced(placed, { { U'a', 0, c.firstY }, { U'b', 0, c.secondY } });
    }
    // Columns go right, or left; right-to-left characters end on their column's line (the
    // stand-in's outline is 0.4 wide); the minor justification moves the columns.
    FontStyleNode rtl;
    rtl.Horizontal(false).LeftToRight(false);
    ExpectPlaced(Layout(ReadLayout(Strings({ "a", "b" }), rtl.Get()), font),
        { { U'a', -0.4f, -0.8f }, { U'b', -1.4f, -0.8f } });
    FontStyleNode centred;
    centred.Horizontal(false).Justify({ "BEGIN", "MIDDLE" });
    ExpectPlaced(Layout(ReadLayout(Strings({ "a", "b" }), centred.Get()), font),
        { { U'a', -1, -0.8f }, { U'b', 0, -0.8f } });
}

TEST(OutlineTextTest, ASpaceHasNoOutlineButTakesItsPlace)
{
    StubFont font(10, 8, 6);
    OutlineText text(ReadLayout(Strings({ "a b" })), font);
    ASSERT_EQ(text.GetPlacements().size(), 3u);
    EXPECT_TRUE(text.GetGlyphs()[text.GetPlacements()[1].glyph].IsEmpty());
    EXPECT_NEAR(text.GetPlacements()[2].x, 1.2f, 1e-5);
    // Each distinct character is read once.
    EXPECT_EQ(text.GetGlyphs().size(), 3u);
    OutlineText repeated(ReadLayout(Strings({ "aaaa", "aa" })), font);
    EXPECT_EQ(repeated.GetGlyphs().size(), 1u);
    EXPECT_EQ(repeated.GetPlacements().size(), 6u);
}

TEST(GlyphOutlineTest, QuadraticSplinesFlattenInThirds)
{
    GlyphContour contour;
    contour.start = { 0, 0 };
    // One spline of three points: a midpoint on-curve point between the two controls.
    contour.curves.push_back({ GlyphCurve::kQuadraticSpline, { { 0, 3 }, { 6, 3 }, { 6, 0 } } });
    contour.Flatten();
    ASSERT_EQ(contour.points.size(), 7u);
    // First piece: from (0,0) over (0,3) to (3,3).
    EXPECT_NEAR(contour.points[1].x, 1.0f / 3, 1e-5);
    EXPECT_NEAR(contour.points[1].y, 5.0f / 3, 1e-5);
    EXPECT_NEAR(contour.points[3].x, 3, 1e-6);
    EXPECT_NEAR(contour.points[3].y, 3, 1e-6);
    EXPECT_NEAR(contour.points[6].x, 6, 1e-6);
    EXPECT_NEAR(contour.points[6].y, 0, 1e-6);
}

TEST(GlyphOutlineTest, CubicsFlattenWithinTheTolerance)
{
    GlyphContour contour;
    contour.start = { 0, 0 };
    contour.curves.push_back({ GlyphCurve::kCubic, { { 0, 40 }, { 40, 40 }, { 40, 0 } } });
    contour.Flatten();
    ASSERT_GT(contour.points.size(), 8u);
    EXPECT_LE(contour.points.size(), 66u);
    // Every point lies on the curve's hull and the last is the end point.
    EXPECT_NEAR(contour.points.back().x, 40, 1e-5);
    for (size_t i = 1; i + 1 < contour.points.size(); ++i) {
        const FontPoint& a = contour.points[i];
        const FontPoint& b = contour.points[i + 1];
        // The curve's midpoint of each chord: within the tolerance of the chord's middle.
        const float ta = float(i) / float(contour.points.size() - 1);
        const float tb = float(i + 1) / float(contour.points.size() - 1);
        const float t = (ta + tb) / 2, u = 1 - t;
        const float x = 3 * u * u * t * 0 + 3 * u * t * t * 40 + t * t * t * 40;
        const float y = 3 * u * u * t * 40 + 3 * u * t * t * 40;
        EXPECT_LT(std::hypot(x - (a.x + b.x) / 2, y - (a.y + b.y) / 2),
            GlyphOutline::kCubicTolerance * 1.01f);
    }
}

TEST(GlyphOutlineTest, RepeatedAndClosingPointsAndTinyContoursAreDropped)
{
    FontOutline source;
    source.contours.push_back({ { 0, 0 },
        { { FontCurveKind::Line, { { 5, 0 }, { 5, 0 }, { 5, 5 }, { 0, 5 }, { 0, 0 } } } } });
    source.contours.push_back({ { 1, 1 }, { { FontCurveKind::Line, { { 2, 2 }, { 1, 1 } } } } });
    const GlyphOutline glyph(source);
    ASSERT_EQ(glyph.GetContours().size(), 1u);
    EXPECT_EQ(glyph.GetContours()[0].points.size(), 4u);
    EXPECT_EQ(glyph.GetPointCount(), 4u);
    EXPECT_EQ(glyph.GetMinX(), 0);
    EXPECT_EQ(glyph.GetMaxX(), 5);
}

} // namespace orbisk::test
