#include "geometry/TextBitmap.h"

#include "tests/geometry/TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

namespace {

// Stand-in fonts that scale with the size asked for: a cell as high as the size, a character
// 0.6 of that wide.
class ScalingFontSource final : public TextFontSource {
public:
    // Builds a font the first time a size is asked for and keeps it, so a returned pointer stays
    // valid as long as the source. At size 72 the ascent is 57 and the advance (216 + 2) / 5 = 43.
    // The added 2 rounds to the nearest pixel, so that size 1 still has characters 1 wide.
    Font* GetFont(int32_t, std::string_view, int32_t, int32_t, int32_t pointSize, bool) override
    {
        sizes.push_back(pointSize);
        std::unique_ptr<StubFont>& font = m_fonts[pointSize];
        if (!font)
            font
                = std::make_unique<StubFont>(pointSize, pointSize * 4 / 5, (pointSize * 3 + 2) / 5);
        return font.get();
    }

    // The sizes in the order they were asked for: the first is the layout's own, the last the one
    // drawn with.
    std::vector<int32_t> sizes;

private:
    std::map<int32_t, std::unique_ptr<StubFont>> m_fonts;
};

MFString Repeated(const std::string& text, size_t count)
{
    // Owns the characters that the pointers refer to, so it has to stay unchanged until the field
    // is built.
    const std::vector<std::string> texts(count, text);
    std::vector<const char*> pointers;
    for (const std::string& t : texts)
        pointers.push_back(t.c_str());
    return MFString(pointers.data(), int32_t(pointers.size()));
}

int64_t CountInk(const FontBitmap& bitmap)
{
    // Counts only pixels of exactly 255; a partly lit pixel would be left out and make the totals
    // below fail.
    return std::count(bitmap.GetPixels().begin(), bitmap.GetPixels().end(), uint8_t(255));
}

// Top is the larger y value. The corners come from divisions such as 8 / 10, hence a tolerance in
// place of equality.
void ExpectRect(const TextRect& rect, double left, double top, double right, double bottom)
{
    EXPECT_NEAR(rect.left, left, 1e-9);
    EXPECT_NEAR(rect.top, top, 1e-9);
    EXPECT_NEAR(rect.right, right, 1e-9);
    EXPECT_NEAR(rect.bottom, bottom, 1e-9);
}

} // namespace

TEST(TextBitmapTest, DefaultLayoutStartsAtTheOriginWithTheFirstBaseline)
{
    StubFontSource fonts; // cells 6 wide, 10 high, ascent 8
    TextLayout layout = ReadLayout(Strings({ "Hi", "there" }));
    TextRect rect;
    const TextBitmap text = MakeTextBitmap(layout, fonts, &rect);
    ASSERT_EQ(text.status, TextBitmap::Status::Drawn);
    // The widest line sets the width: "there" has 5 cells of 6. Two lines of 10 give the height.
    EXPECT_EQ(text.bitmap.GetWidth(), 30);
    EXPECT_EQ(text.bitmap.GetHeight(), 20);
    // Two lines of size 1: the block is 2 high and 30 / 20 of that wide; the first baseline
    // lies on y = 0, so the top is the ascent.
    ExpectRect(rect, 0, 0.8, 3, -1.2);
    ASSERT_EQ(fonts.requests.size(), 1u);
    // The stub records the size but always returns its 10-pixel font, so pixel counts do not
    // follow from the 72.
    EXPECT_EQ(fonts.requests[0].pointSize, 72);
    EXPECT_FALSE(fonts.requests[0].outline);
    EXPECT_EQ(fonts.requests[0].family, 0);
    // "Hi" on the first line, "there" below it.
    EXPECT_EQ(text.bitmap.At(8, 5), 255);
    // "Hi" ends at pixel 12 and the rest of its 30-pixel row stays blank. The check at x = 26
    // falls in the fifth cell of "there", 24 to 29.
    EXPECT_EQ(text.bitmap.At(14, 5), 0);
    EXPECT_EQ(text.bitmap.At(26, 15), 255);
}

TEST(TextBitmapTest, JustificationPlacesTheRectangle)
{
    struct Case {
        std::vector<const char*> justify;
        bool leftToRight;
        bool topToBottom;
        double left, top, right, bottom;
    };
    // One line "Hi": 1.2 wide, 1 high, ascent 0.8.
    for (const Case& c : {
             // BEGIN, MIDDLE and END put the start, centre or end of the text at the origin, so
             // the direction decides the side: BEGIN from right to left spans -1.2 to 0. FIRST
             // means the baseline only when lines run downwards; in the upward case it acts as
             // BEGIN and the bottom edge lies on 0.
             Case { { "BEGIN", "FIRST" }, true, true, 0, 0.8, 1.2, -0.2 },
             { { "MIDDLE", "BEGIN" }, true, true, -0.6, 0, 0.6, -1 },
             { { "END", "MIDDLE" }, true, true, -1.2, 0.5, 0, -0.5 },
             { { "END", "END" }, true, true, -1.2, 1, 0, 0 },
             { { "BEGIN", "BEGIN" }, false, true, -1.2, 0, 0, -1 },
             { { "END", "FIRST" }, false, false, 0, 1, 1.2, 0 },
             { { "BEGIN", "END" }, true, false, 0, 0, 1.2, -1 },
         }) {
        SCOPED_TRACE(std::string(c.justify[0]) + " " + c.justify[1]);
        StubFontSource fonts;
        FontStyleNode style;
        style.Set("justify", MFString(c.justify.data(), 2))
            .LeftToRight(c.leftToRight)
            .TopToBottom(c.topToBottom);
        TextLayout layout = ReadLayout(Strings({ "Hi" }), style.Get());
        TextRect rect;
        ASSERT_EQ(MakeTextBitmap(layout, fonts, &rect).status, TextBitmap::Status::Drawn);
        ExpectRect(rect, c.left, c.top, c.right, c.bottom);
    }
}

TEST(TextBitmapTest, MaxExtentShrinksAWiderBlock)
{
    // Height 10, ascent 8, advance 8: "Hello" is 40 by 10 pixels, which is 4 by 1 in scene units.
    StubFontSource fonts(10, 8, 8);
    TextLayout layout = ReadLayout(Strings({ "Hello" }), nullptr, nullptr, 2);
    TextRect rect;
    ASSERT_EQ(MakeTextBitmap(layout, fonts, &rect).status, TextBitmap::Status::Drawn);
    // 4 wide and 1 high, halved.
    ExpectRect(rect, 0, 0.4, 2, -0.1);
    // An extent of 0 sets no limit.
    layout = ReadLayout(Strings({ "Hello" }), nullptr, nullptr, 0);
    MakeTextBitmap(layout, fonts, &rect);
    ExpectRect(rect, 0, 0.8, 4, -0.2);
    // An extent wider than the block leaves it alone; text is shrunk to fit but not stretched.
    layout = ReadLayout(Strings({ "Hello" }), nullptr, nullptr, 5);
    MakeTextBitmap(layout, fonts, &rect);
    ExpectRect(rect, 0, 0.8, 4, -0.2);
}

TEST(TextBitmapTest, LengthsSetTheLineWidthAndSpreadTheCharacters)
{
    StubFontSource fonts;
    // A length of 0, and lengths past the list's end, keep the natural width.
    const MFFloat lengths = Floats({ 0 });
    TextLayout layout = ReadLayout(Strings({ "Hi", "abc" }), nullptr, &lengths);
    // "abc" has the widest line, 3 cells of 6.
    EXPECT_EQ(MakeTextBitmap(layout, fonts, nullptr).bitmap.GetWidth(), 18);

    // Lengths are in scene units. With size 1 on 10 pixels a length of 3 is 30 pixels, 18 more
    // than the 12 of "Hi", and its single gap takes all of them.
    const MFFloat spread = Floats({ 3, 0 });
    layout = ReadLayout(Strings({ "Hi", "abc" }), nullptr, &spread);
    TextBitmap text = MakeTextBitmap(layout, fonts, nullptr);
    ASSERT_EQ(text.bitmap.GetWidth(), 30);
    // "Hi" spread over 30 pixels: the i moves 18 pixels right.
    EXPECT_EQ(text.bitmap.At(3, 5), 255);
    EXPECT_EQ(text.bitmap.At(8, 5), 0);
    EXPECT_EQ(text.bitmap.At(27, 5), 255);

    // One character gets no spacing, but its line is as wide as the length.
    const MFFloat one = Floats({ 5 });
    layout = ReadLayout(Strings({ "A" }), nullptr, &one);
    text = MakeTextBitmap(layout, fonts, nullptr);
    ASSERT_EQ(text.bitmap.GetWidth(), 50);
    EXPECT_EQ(text.bitmap.At(3, 5), 255);
    EXPECT_EQ(text.bitmap.At(46, 5), 0);
}

TEST(TextBitmapTest, RightToLeftAndBottomToTopLines)
{
    StubFontSource fonts;
    FontStyleNode style;
    style.LeftToRight(false);
    TextLayout layout = ReadLayout(Strings({ "a", "abc" }), style.Get());
    TextBitmap text = MakeTextBitmap(layout, fonts, nullptr);
    // Lines end at the right edge.
    EXPECT_EQ(text.bitmap.At(3, 5), 0);
    EXPECT_EQ(text.bitmap.At(15, 5), 255);
    EXPECT_EQ(text.bitmap.At(3, 15), 255);

    FontStyleNode upward;
    upward.TopToBottom(false);
    layout = ReadLayout(Strings({ "a", "abc" }), upward.Get());
    text = MakeTextBitmap(layout, fonts, nullptr);
    // The first string is the bottom line.
    EXPECT_EQ(text.bitmap.At(15, 5), 255);
    EXPECT_EQ(text.bitmap.At(15, 15), 0);
    EXPECT_EQ(text.bitmap.At(3, 15), 255);
}

TEST(TextBitmapTest, VerticalTextStandsInColumnsAndTakesFirstAsBegin)
{
    StubFontSource fonts;
    FontStyleNode style;
    style.Horizontal(false);
    TextLayout layout = ReadLayout(Strings({ "ab", "c" }), style.Get());
    TextRect rect;
    const TextBitmap text = MakeTextBitmap(layout, fonts, &rect);
    ASSERT_EQ(text.status, TextBitmap::Status::Drawn);
    // Vertical text asks for the same size as horizontal text.
    EXPECT_EQ(fonts.requests.back().pointSize, 72);
    // The default FIRST has no baseline to refer to in columns and becomes BEGIN, so the rectangle
    // starts at y = 0 and not at the ascent of 0.8.
    EXPECT_EQ(layout.minor, kJustifyBegin);
    // A column is as wide as a line is high, 10 pixels, not the 6 of a character.
    EXPECT_EQ(text.bitmap.GetWidth(), 20);
    EXPECT_EQ(text.bitmap.GetHeight(), 20);
    // The number of characters in the longest column, here "ab".
    EXPECT_EQ(text.columnLines, 2.0);
    ExpectRect(rect, 0, 0, 2, -2);
    EXPECT_EQ(text.bitmap.At(3, 15), 255);
    EXPECT_EQ(text.bitmap.At(13, 5), 255);
    EXPECT_EQ(text.bitmap.At(13, 15), 0);

    FontStyleNode upward;
    // With both directions turned, the block grows left and up from the origin.
    upward.Horizontal(false).TopToBottom(false).LeftToRight(false);
    layout = ReadLayout(Strings({ "ab", "c" }), upward.Get());
    const TextBitmap reversed = MakeTextBitmap(layout, fonts, &rect);
    // The first column stands at the right; the shorter column sits at the bottom.
    EXPECT_EQ(reversed.bitmap.At(16, 5), 255);
    EXPECT_EQ(reversed.bitmap.At(6, 5), 0);
    EXPECT_EQ(reversed.bitmap.At(6, 15), 255);
    ExpectRect(rect, -2, 2, 0, 0);
}

TEST(TextBitmapTest, NothingToDrawAndFailures)
{
    StubFontSource fonts;
    TextLayout layout = ReadLayout(Strings({}));
    // No strings at all and strings without characters both count as nothing to draw, which is
    // kept apart from a failure.
    EXPECT_EQ(MakeTextBitmap(layout, fonts, nullptr).status, TextBitmap::Status::Empty);
    layout = ReadLayout(Strings({ "", "" }));
    EXPECT_EQ(MakeTextBitmap(layout, fonts, nullptr).status, TextBitmap::Status::Empty);
    const MFFloat huge = Floats({ 1e6f });
    layout = ReadLayout(Strings({ "Hi" }), nullptr, &huge);
    // This source returns the same font for whatever size is asked, so a smaller request cannot
    // rescue the block.
    EXPECT_EQ(MakeTextBitmap(layout, fonts, nullptr).status, TextBitmap::Status::TooLarge);
    // A block of that shape is beyond the bounds even in a font of size 1.
    ScalingFontSource scaling;
    layout = ReadLayout(Strings({ "Hi" }), nullptr, &huge);
    EXPECT_EQ(MakeTextBitmap(layout, scaling, nullptr).status, TextBitmap::Status::TooLarge);
    ScalingFontSource tiny;
    layout = ReadLayout(Repeated(std::string(20000, 'x'), 1));
    layout.pointSize = 4;
    EXPECT_EQ(MakeTextBitmap(layout, tiny, nullptr).status, TextBitmap::Status::TooLarge);
    EXPECT_EQ(tiny.sizes, (std::vector<int32_t> { 4, 1 }));
    // Comes last because the source has no font to give from here on.
    fonts.SetNoFont();
    layout = ReadLayout(Strings({ "Hi" }));
    EXPECT_EQ(MakeTextBitmap(layout, fonts, nullptr).status, TextBitmap::Status::NoFont);
}

TEST(TextBitmapTest, TilesCoverTheBitmapFromTheTopLeft)
{
    const TextRect rect { 0, 1.2, 3, 0 };
    // 300 pixels across tiles of 256 leave 44 for the second column. A pixel is 0.01 units here,
    // so the first tile ends at 2.56.
    const auto quads = MakeTileQuads(rect, 300, 120, 256, 256);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].column, 0);
    EXPECT_FLOAT_EQ(quads[0].left, 0);
    EXPECT_FLOAT_EQ(quads[0].right, 2.56f);
    // Texture coordinates run to the last pixel used, not to its far edge: (256 - 1) / 256, and
    // (44 - 1) / 256 for the second tile.
    EXPECT_FLOAT_EQ(quads[0].uMax, 255.0f / 256);
    EXPECT_EQ(quads[1].column, 1);
    EXPECT_FLOAT_EQ(quads[1].left, 2.56f);
    EXPECT_FLOAT_EQ(quads[1].right, 3);
    EXPECT_FLOAT_EQ(quads[1].uMax, 43.0f / 256);
    EXPECT_FLOAT_EQ(quads[1].top, 1.2f);
    EXPECT_FLOAT_EQ(quads[1].bottom, 0);
    EXPECT_FLOAT_EQ(quads[1].vMax, 119.0f / 256);

    const auto grid = MakeTileQuads(rect, 513, 257, 256, 256);
    // 513 by 257 needs 3 columns and 2 rows, listed row by row, so index 3 opens the second row.
    ASSERT_EQ(grid.size(), 6u);
    EXPECT_EQ(grid[3].row, 1);
    EXPECT_EQ(grid[3].column, 0);
    // The last column holds a single pixel, and (1 - 1) / 256 is 0.
    EXPECT_FLOAT_EQ(grid[5].uMax, 0);
    EXPECT_TRUE(MakeTileQuads(rect, 0, 10, 256, 256).empty());
}

// A block whose bitmap would pass a side or the pixel bound at its size is drawn whole in a
// smaller font, no smaller than the bounds need, on the rectangle it has at its own size.
TEST(TextBitmapTest, ABlockBeyondTheBoundsIsDrawnInASmallerFont)
{
    // The cases only borrow this node, so it has to outlive the loop.
    FontStyleNode vertical;
    vertical.Horizontal(false);
    struct Case {
        const char* name;
        MFString strings;
        Node* style;
        size_t characters;
        // The rectangle as the fonts at 72 give it: cells 72 high, characters 43 wide.
        double width, height;
    };
    // Each case breaks a bound at size 72. The first is 400 * 43 = 17200 pixels wide. The last is
    // 12900 by 14400, with both sides shorter than those accepted at the end of this test, so it
    // is the pixel count that rules it out.
    for (const Case& c : {
             Case { "a long line", Repeated(std::string(400, 'x'), 1), nullptr, 400,
                 400 * 43 / 72.0, 1 },
             { "many lines", Repeated("x", 250), nullptr, 250, 43 / 72.0, 250 },
             { "a long column", Repeated(std::string(300, 'x'), 1), vertical.Get(), 300, 1, 300 },
             { "more pixels than a bitmap holds", Repeated(std::string(300, 'x'), 200), nullptr,
                 60000, 300 * 43 / 72.0, 200 },
         }) {
        SCOPED_TRACE(c.name);
        ScalingFontSource fonts;
        TextLayout layout = ReadLayout(c.strings, c.style);
        TextRect rect;
        const TextBitmap text = MakeTextBitmap(layout, fonts, &rect);
        ASSERT_EQ(text.status, TextBitmap::Status::Drawn);
        const int64_t width = text.bitmap.GetWidth(), height = text.bitmap.GetHeight();
        ASSERT_TRUE(FontBitmap::IsAllowedSize(int(width), int(height)));
        // Takes the bound that the bitmap comes closest to. Above 0.9 means that the font was not
        // shrunk much further than needed.
        const double fill = std::max(
            { double(width) / FontBitmap::kMaxSide, double(height) / FontBitmap::kMaxSide,
                std::sqrt(double(width) * height / FontBitmap::kMaxPixels) });
        EXPECT_GT(fill, 0.9) << width << " x " << height;
        ASSERT_EQ(fonts.sizes.front(), 72);
        // Every character drawn whole: its cell less a one-pixel margin.
        const int32_t size = fonts.sizes.back();
        // At size 72 this would be 70 * 41 = 2870 pixels for one character.
        const int64_t cell = (size - 2) * int64_t((size * 3 + 2) / 5 - 2);
        EXPECT_EQ(CountInk(text.bitmap), int64_t(c.characters) * cell) << "size " << size;
        // The rectangle must come from the metrics at 72. Those of a small font round differently:
        // at size 4 the advance is 2 / 4 of the height, not 43 / 72.
        EXPECT_NEAR(rect.right - rect.left, c.width, c.width * 1e-9);
        EXPECT_NEAR(rect.top - rect.bottom, c.height, c.height * 1e-9);
        if (c.style)
            EXPECT_EQ(text.columnLines, 300.0);
        else
            EXPECT_EQ(text.ascentFraction, 57 / 72.0);
    }

    // A block just within the bounds keeps its size.
    struct Within {
        MFString strings;
        int width, height;
    };
    for (const Within& c : { Within { Repeated(std::string(380, 'x'), 1), 380 * 43, 72 },
             { Repeated("x", 227), 43, 227 * 72 } }) {
        ScalingFontSource fonts;
        TextLayout layout = ReadLayout(c.strings);
        const TextBitmap text = MakeTextBitmap(layout, fonts, nullptr);
        // A single request shows that no smaller font was tried. The blocks are 16340 pixels wide
        // and 16344 high.
        EXPECT_EQ(fonts.sizes, std::vector<int32_t> { 72 });
        EXPECT_EQ(text.bitmap.GetWidth(), c.width);
        EXPECT_EQ(text.bitmap.GetHeight(), c.height);
    }
}

} // namespace orbisk::test
