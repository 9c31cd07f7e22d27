/*
 * Draws a laid out text block into one monochrome bitmap, works out its rectangle in the world and
 * cuts that rectangle into textured tiles. MakeTextBitmap measures the block in a font, tries
 * smaller fonts until the bitmap fits, draws it, and then places it by the size measured in the
 * first font. Horizontal and vertical text have their own measuring, drawing and placing
 * functions, and each drawing function must use the same pixel lengths as its measuring one.
 * MakeTileQuads needs just the finished rectangle and the pixel sizes.
 */
#include "geometry/TextBitmap.h"

#include "platform/fonts/Font.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbisk {

namespace {

// Vertical bitmap text is always drawn at this size.
constexpr int32_t kVerticalPointSize = 72;

// Truncation toward zero of a value that may lie beyond an int; such values are out of any
// bitmap's bounds, so saturating keeps them out.
int TruncToInt(double value)
{
    // The negated test also catches NaN, which becomes the smallest int instead of reaching the
    // cast.
    if (!(value > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (!(value < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

std::u32string Reversed(const std::u32string& text)
{
    return std::u32string(text.rbegin(), text.rend());
}

// The length of string i in pixels of a font of cell height h; 0 when none is given.
double LengthPixels(const TextLayout& layout, size_t i, int h)
{
    // Lengths are in the units of layout.size, which is one cell height: length 5 at size 2 in a
    // font of height 90 is 5 / 2 * 90 = 225 pixels.
    return layout.HasLength(i) ? layout.LengthAt(i) / layout.size * h : 0.0;
}

// A block's bitmap in pixels.
struct BlockSize {
    int64_t width = 0;
    int64_t height = 0;
};

bool FitsInABitmap(BlockSize size)
{
    // The sides are compared in 64 bits first; the casts to int are reached only when both are
    // small enough.
    return size.width <= FontBitmap::kMaxSide && size.height <= FontBitmap::kMaxSide
        && FontBitmap::IsAllowedSize(int(size.width), int(size.height));
}

// The height of vertical string i in pixels of a font of cell height h.
int64_t ColumnPixels(const TextLayout& layout, size_t i, int h)
{
    const double length = LengthPixels(layout, i, h);
    // Without a length, each character takes one cell height, whatever its own width.
    return length != 0 ? TruncToInt(length) : int64_t(layout.strings[i].size()) * h;
}

BlockSize HorizontalSize(const TextLayout& layout, const Font& font)
{
    const int h = font.GetHeight();
    const size_t n = layout.strings.size();
    BlockSize size;
    // Needs at least one string, since n - 1 is unsigned. The line pitch is truncated before it is
    // multiplied, as in DrawHorizontal: height 90, spacing 1.5 and three lines give 90 + 2 * 135 =
    // 360.
    size.height = h + int64_t(n - 1) * TruncToInt(h * layout.spacing);
    for (size_t i = 0; i < n; ++i) {
        const double length = LengthPixels(layout, i, h);
        // The width starts at 0, so a negative length never wins; a block with nothing wider stays
        // 0 and counts as not drawable.
        size.width = std::max<int64_t>(
            size.width, length != 0 ? TruncToInt(length) : font.GetTextWidth(layout.strings[i]));
    }
    return size;
}

BlockSize VerticalSize(const TextLayout& layout, const Font& font)
{
    const int h = font.GetHeight();
    const size_t n = layout.strings.size();
    BlockSize size;
    size.width = int64_t(TruncToInt(double(n - 1) * h * layout.spacing)) + h;
    for (size_t i = 0; i < n; ++i)
        size.height = std::max(size.height, ColumnPixels(layout, i, h));
    return size;
}

TextBitmap DrawHorizontal(const TextLayout& layout, Font& font, BlockSize size)
{
    TextBitmap result;
    result.bitmap = FontBitmap(int(size.width), int(size.height));
    const int h = font.GetHeight();
    const int p = TruncToInt(h * layout.spacing);
    const size_t n = layout.strings.size();
    const int64_t width = size.width, height = size.height;
    for (size_t k = 0; k < n; ++k) {
        // k is the line's place from the top and g the string that goes there; bottom-to-top text
        // puts the last string in the top line.
        const size_t g = layout.topToBottom ? k : n - 1 - k;
        const std::u32string& text = layout.strings[g];
        const double length = LengthPixels(layout, g, h);
        const int natural = font.GetTextWidth(text);
        const int w = length != 0 ? TruncToInt(length) : natural;
        const int64_t room = width - w;
        int64_t x;
        // Justification follows the reading direction, so END is the right edge for left-to-right
        // text and the left edge otherwise. With 300 pixels of width and a string of 200, room is
        // 100 and MIDDLE starts at 50.
        if (layout.leftToRight)
            x = layout.major == kJustifyEnd ? room : layout.major == kJustifyMiddle ? room / 2 : 0;
        else
            x = layout.major == kJustifyEnd ? 0 : layout.major == kJustifyMiddle ? room / 2 : room;
        const int64_t c = int64_t(text.size());
        // A given length is met by widening or narrowing the gaps between characters: 225 pixels
        // wanted, 200 natural and 6 characters give 25 / 5 = 5 more per gap. The division drops
        // any remainder.
        const int extra = length != 0 && c >= 2 ? int((int64_t(w) - natural) / (c - 1)) : 0;
        const int64_t y = int64_t(k) * p;
        if (x < -FontBitmap::kMaxSide || y < -FontBitmap::kMaxSide || y > height)
            continue;
        font.DrawText(result.bitmap, int(x), int(y), layout.leftToRight ? text : Reversed(text),
            extra, FontRenderMode::Monochrome);
    }
    result.status = TextBitmap::Status::Drawn;
    return result;
}

TextBitmap DrawVertical(const TextLayout& layout, Font& font, BlockSize size)
{
    TextBitmap result;
    result.bitmap = FontBitmap(int(size.width), int(size.height));
    const int h = font.GetHeight();
    const size_t n = layout.strings.size();
    const int q = TruncToInt(h * layout.spacing);
    const int64_t width = size.width, height = size.height;
    // x is the left edge of a left-to-right column but the right edge of a right-to-left one,
    // hence the start at the full width.
    int64_t x = layout.leftToRight ? 0 : width;
    for (size_t i = 0; i < n; ++i, x += layout.leftToRight ? q : -q) {
        const std::u32string& text = layout.strings[i];
        const int64_t c = int64_t(text.size());
        // The loop still advances x after continue, so an empty string keeps its column free.
        if (c == 0 || x < -FontBitmap::kMaxSide || x > 2 * width)
            continue;
        const double length = LengthPixels(layout, i, h);
        const int64_t column = ColumnPixels(layout, i, h);
        // The last cell has to end where the column ends: a column of 460 with height 100 and 4
        // characters steps by 360 / 3 = 120, so the cells start at 0, 120, 240 and 360.
        const int64_t step = length != 0 && c >= 2 ? (column - h) / (c - 1) : h;
        int64_t y;
        if (layout.topToBottom)
            y = layout.major == kJustifyEnd      ? height - column
                : layout.major == kJustifyMiddle ? (height - column) / 2
                                                 : 0;
        else
            y = layout.major == kJustifyEnd      ? 0
                : layout.major == kJustifyMiddle ? (height - column) / 2
                                                 : height - column;
        for (int64_t j = 0; j < c; ++j, y += step) {
            if (y < -FontBitmap::kMaxSide || y > height)
                continue;
            // Cells are filled from the top down either way; bottom-to-top text takes its
            // characters from the end.
            const char32_t character = text[size_t(layout.topToBottom ? j : c - 1 - j)];
            // Right-to-left columns are aligned on their right edge.
            const int64_t left = layout.leftToRight ? x : x - font.GetAdvance(character);
            font.DrawText(result.bitmap, int(left), int(y), std::u32string_view(&character, 1), 0,
                FontRenderMode::Monochrome);
        }
    }
    result.status = TextBitmap::Status::Drawn;
    return result;
}

// The next font size to try for a block too large at this one: as much smaller as the block is
// beyond the bounds, and at least one smaller, since hinted advances do not shrink exactly with
// the font.
int32_t SmallerPointSize(int32_t pointSize, BlockSize size)
{
    const double width = double(size.width), height = double(size.height);
    // Sides shrink with the font but the pixel count with its square, hence the root. Four times
    // too many pixels at 72 points gives a scale of 0.5 and size 36, if neither side asks for
    // less. Both sides must be above 0.
    const double scale = std::min({ FontBitmap::kMaxSide / width, FontBitmap::kMaxSide / height,
        std::sqrt(double(FontBitmap::kMaxPixels) / (width * height)) });
    return std::min(pointSize - 1, int32_t(pointSize * std::min(scale, 1.0)));
}

void HorizontalRect(
    const TextLayout& layout, const TextBitmap& text, BlockSize size, TextRect& rect)
{
    const double n = double(layout.strings.size());
    // World height counts the lines in units of size: 3 lines at spacing 1.5 and size 2 are (2 *
    // 1.5 + 1) * 2 = 8. The width follows from the bitmap's proportions, so 1200 x 400 pixels give
    // 24.
    double height = ((n - 1) * layout.spacing + 1) * layout.size;
    double width = double(size.width) * height / double(size.height);
    double scale = 1;
    if (layout.maxExtent > 0 && width > layout.maxExtent) {
        // Both sides shrink together so that letters keep their shape: 24 x 8 with a maxExtent of
        // 12 becomes 12 x 4. The ascent below needs the same scale.
        scale = layout.maxExtent / width;
        width = layout.maxExtent;
        height *= scale;
    }
    const bool ltr = layout.leftToRight, ttb = layout.topToBottom;
    if ((layout.major == kJustifyBegin && ltr) || (layout.major == kJustifyEnd && !ltr))
        rect.left = 0, rect.right = width;
    else if (layout.major == kJustifyMiddle)
        rect.left = -width / 2, rect.right = width / 2;
    else
        rect.left = -width, rect.right = 0;

    if (layout.minor == kJustifyFirst && ttb) {
        // FIRST puts the first line's baseline at y = 0. With ascent fraction 0.8, size 2 and
        // scale 0.5 the top is at 0.8, and a height of 4 puts the bottom at -3.2.
        const double ascent = scale * text.ascentFraction * layout.size;
        rect.top = ascent, rect.bottom = ascent - height;
    } else if ((layout.minor == kJustifyBegin && ttb) || (layout.minor == kJustifyEnd && !ttb)) {
        rect.top = 0, rect.bottom = -height;
    } else if (layout.minor == kJustifyMiddle) {
        rect.top = height / 2, rect.bottom = -height / 2;
    } else {
        rect.top = height, rect.bottom = 0;
    }
}

void VerticalRect(TextLayout& layout, const TextBitmap& text, BlockSize size, TextRect& rect)
{
    double height = text.columnLines * layout.size;
    double width = double(size.width) * height / double(size.height);
    if (layout.maxExtent > 0 && height > layout.maxExtent) {
        // The width is scaled first because the next line overwrites the height it depends on.
        width *= layout.maxExtent / height;
        height = layout.maxExtent;
    }
    const bool ltr = layout.leftToRight, ttb = layout.topToBottom;
    if ((layout.major == kJustifyBegin && ttb) || (layout.major == kJustifyEnd && !ttb))
        rect.top = 0, rect.bottom = -height;
    else if (layout.major == kJustifyMiddle)
        rect.top = height / 2, rect.bottom = -height / 2;
    else
        rect.top = height, rect.bottom = 0;

    // This changes the caller's layout, and is reached only when a rectangle was asked for.
    if (layout.minor == kJustifyFirst)
        layout.minor = kJustifyBegin;
    if ((layout.minor == kJustifyBegin && ltr) || (layout.minor == kJustifyEnd && !ltr))
        rect.left = 0, rect.right = width;
    else if (layout.minor == kJustifyMiddle)
        rect.left = -width / 2, rect.right = width / 2;
    else
        rect.left = -width, rect.right = 0;
}

} // namespace

TextBitmap MakeTextBitmap(TextLayout& layout, TextFontSource& fonts, TextRect* rect)
{
    TextBitmap text;
    if (layout.strings.empty())
        return text;
    int32_t pointSize = layout.horizontal ? layout.pointSize : kVerticalPointSize;
    // A block beyond the bitmap's bounds is drawn in a smaller font: at a lower resolution, on
    // the rectangle its own size gives, which the smaller font's rounded metrics would move.
    BlockSize natural;
    double ascentFraction = 0, columnLines = 0;
    for (;;) {
        Font* font = fonts.GetFont(
            layout.charset, layout.face, layout.family, layout.style, pointSize, false);
        if (!font) {
            text.status = TextBitmap::Status::NoFont;
            return text;
        }
        const BlockSize size
            = layout.horizontal ? HorizontalSize(layout, *font) : VerticalSize(layout, *font);
        if (size.width <= 0 || size.height <= 0) {
            // Only the layout's own size tells that there is nothing to draw; a smaller font
            // that loses the block's last pixel cannot draw it.
            if (natural.width > 0)
                text.status = TextBitmap::Status::TooLarge;
            return text;
        }
        // Width 0 marks the first pass, which works because empty sizes have already returned.
        // Later passes must leave these values alone, as the rectangle is built from them.
        if (natural.width == 0) {
            natural = size;
            ascentFraction = double(font->GetAscent()) / font->GetHeight();
            columnLines = double(size.height) / font->GetHeight();
        }
        if (FitsInABitmap(size)) {
            text = layout.horizontal ? DrawHorizontal(layout, *font, size)
                                     : DrawVertical(layout, *font, size);
            break;
        }
        // The size drops by at least 1 each time, so the loop ends in a drawing or below size 1.
        pointSize = SmallerPointSize(pointSize, size);
        if (pointSize < 1) {
            text.status = TextBitmap::Status::TooLarge;
            return text;
        }
    }
    // Set after the loop because the drawing functions replace the whole of text, and before the
    // rectangle functions, which read these two values.
    if (layout.horizontal)
        text.ascentFraction = ascentFraction;
    else
        text.columnLines = columnLines;
    if (rect) {
        if (layout.horizontal)
            HorizontalRect(layout, text, natural, *rect);
        else
            VerticalRect(layout, text, natural, *rect);
    }
    return text;
}

std::vector<TextTileQuad> MakeTileQuads(
    const TextRect& rect, int width, int height, int tileWidth, int tileHeight)
{
    std::vector<TextTileQuad> quads;
    if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return quads;
    // Scales come from the bitmap as drawn, so one made in a smaller font still fills the whole
    // rectangle.
    const double xScale = (rect.right - rect.left) / width;
    const double yScale = (rect.top - rect.bottom) / height;
    for (int r0 = 0, row = 0; r0 < height; r0 += tileHeight, ++row) {
        const int r1 = std::min(r0 + tileHeight, height);
        for (int c0 = 0, column = 0; c0 < width; c0 += tileWidth, ++column) {
            const int c1 = std::min(c0 + tileWidth, width);
            TextTileQuad quad;
            quad.row = row;
            quad.column = column;
            // A tile's right edge and its neighbour's left edge come from the same pixel and
            // formula, so they are equal and leave no gap.
            quad.left = float(rect.left + c0 * xScale);
            quad.right = float(rect.left + c1 * xScale);
            quad.top = float(rect.top - r0 * yScale);
            quad.bottom = float(rect.top - r1 * yScale);
            // The coordinate stops at the last covered pixel's index. A bitmap 300 wide in tiles
            // of 128 has a last tile of 44 pixels, so uMax is 43 / 128, while full tiles have 127
            // / 128.
            quad.uMax = float(c1 - c0 - 1) / float(tileWidth);
            quad.vMax = float(r1 - r0 - 1) / float(tileHeight);
            quads.push_back(quad);
        }
    }
    return quads;
}

} // namespace orbisk
