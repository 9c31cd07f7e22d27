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
    return layout.HasLength(i) ? layout.LengthAt(i) / layout.size * h : 0.0;
}

// The cleared bitmap of the block; false when there is nothing to draw or it would be too large.
bool StartBitmap(int64_t width, int64_t height, TextBitmap& result)
{
    if (width <= 0 || height <= 0)
        return false;
    if (width > FontBitmap::kMaxSide || height > FontBitmap::kMaxSide
        || !FontBitmap::IsAllowedSize(int(width), int(height))) {
        result.status = TextBitmap::Status::TooLarge;
        return false;
    }
    result.bitmap = FontBitmap(int(width), int(height));
    return true;
}

TextBitmap DrawHorizontal(const TextLayout& layout, Font& font)
{
    TextBitmap result;
    const int h = font.GetHeight();
    const int p = TruncToInt(h * layout.spacing);
    const size_t n = layout.strings.size();
    const int64_t height = h + int64_t(n - 1) * p;
    int64_t width = 0;
    for (size_t i = 0; i < n; ++i) {
        const double length = LengthPixels(layout, i, h);
        width = std::max<int64_t>(
            width, length != 0 ? TruncToInt(length) : font.GetTextWidth(layout.strings[i]));
    }
    if (!StartBitmap(width, height, result))
        return result;
    for (size_t k = 0; k < n; ++k) {
        const size_t g = layout.topToBottom ? k : n - 1 - k;
        const std::u32string& text = layout.strings[g];
        const double length = LengthPixels(layout, g, h);
        const int natural = font.GetTextWidth(text);
        const int w = length != 0 ? TruncToInt(length) : natural;
        const int64_t room = width - w;
        int64_t x;
        if (layout.leftToRight)
            x = layout.major == kJustifyEnd ? room : layout.major == kJustifyMiddle ? room / 2 : 0;
        else
            x = layout.major == kJustifyEnd ? 0 : layout.major == kJustifyMiddle ? room / 2 : room;
        const int64_t c = int64_t(text.size());
        const int extra = length != 0 && c >= 2 ? int((int64_t(w) - natural) / (c - 1)) : 0;
        const int64_t y = int64_t(k) * p;
        if (x < -FontBitmap::kMaxSide || y < -FontBitmap::kMaxSide || y > height)
            continue;
        font.DrawText(result.bitmap, int(x), int(y), layout.leftToRight ? text : Reversed(text),
            extra, FontRenderMode::Monochrome);
    }
    result.ascentFraction = double(font.GetAscent()) / h;
    result.status = TextBitmap::Status::Drawn;
    return result;
}

TextBitmap DrawVertical(const TextLayout& layout, Font& font)
{
    TextBitmap result;
    const int h = font.GetHeight();
    const size_t n = layout.strings.size();
    const int q = TruncToInt(h * layout.spacing);
    const int64_t width = int64_t(TruncToInt(double(n - 1) * h * layout.spacing)) + h;
    std::vector<int64_t> columns(n);
    int64_t height = 0;
    for (size_t i = 0; i < n; ++i) {
        const double length = LengthPixels(layout, i, h);
        columns[i] = length != 0 ? TruncToInt(length) : int64_t(layout.strings[i].size()) * h;
        height = std::max(height, columns[i]);
    }
    if (!StartBitmap(width, height, result))
        return result;
    int64_t x = layout.leftToRight ? 0 : width;
    for (size_t i = 0; i < n; ++i, x += layout.leftToRight ? q : -q) {
        const std::u32string& text = layout.strings[i];
        const int64_t c = int64_t(text.size());
        if (c == 0 || x < -FontBitmap::kMaxSide || x > 2 * width)
            continue;
        const double length = LengthPixels(layout, i, h);
        const int64_t column = columns[i];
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
            const char32_t character = text[size_t(layout.topToBottom ? j : c - 1 - j)];
            // Right-to-left columns are aligned on their right edge.
            const int64_t left = layout.leftToRight ? x : x - font.GetAdvance(character);
            font.DrawText(result.bitmap, int(left), int(y), std::u32string_view(&character, 1), 0,
                FontRenderMode::Monochrome);
        }
    }
    result.columnLines = double(height) / h;
    result.status = TextBitmap::Status::Drawn;
    return result;
}

void HorizontalRect(const TextLayout& layout, const TextBitmap& text, TextRect& rect)
{
    const double n = double(layout.strings.size());
    double height = ((n - 1) * layout.spacing + 1) * layout.size;
    double width = text.bitmap.GetWidth() * height / text.bitmap.GetHeight();
    double scale = 1;
    if (layout.maxExtent > 0 && width > layout.maxExtent) {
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

void VerticalRect(TextLayout& layout, const TextBitmap& text, TextRect& rect)
{
    double height = text.columnLines * layout.size;
    double width = text.bitmap.GetWidth() * height / text.bitmap.GetHeight();
    if (layout.maxExtent > 0 && height > layout.maxExtent) {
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
    if (layout.strings.empty())
        return {};
    const int32_t pointSize = layout.horizontal ? layout.pointSize : kVerticalPointSize;
    Font* font
        = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, pointSize, false);
    if (!font) {
        TextBitmap result;
        result.status = TextBitmap::Status::NoFont;
        return result;
    }
    TextBitmap text
        = layout.horizontal ? DrawHorizontal(layout, *font) : DrawVertical(layout, *font);
    if (rect && text.status == TextBitmap::Status::Drawn) {
        if (layout.horizontal)
            HorizontalRect(layout, text, *rect);
        else
            VerticalRect(layout, text, *rect);
    }
    return text;
}

std::vector<TextTileQuad> MakeTileQuads(
    const TextRect& rect, int width, int height, int tileWidth, int tileHeight)
{
    std::vector<TextTileQuad> quads;
    if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return quads;
    const double xScale = (rect.right - rect.left) / width;
    const double yScale = (rect.top - rect.bottom) / height;
    for (int r0 = 0, row = 0; r0 < height; r0 += tileHeight, ++row) {
        const int r1 = std::min(r0 + tileHeight, height);
        for (int c0 = 0, column = 0; c0 < width; c0 += tileWidth, ++column) {
            const int c1 = std::min(c0 + tileWidth, width);
            TextTileQuad quad;
            quad.row = row;
            quad.column = column;
            quad.left = float(rect.left + c0 * xScale);
            quad.right = float(rect.left + c1 * xScale);
            quad.top = float(rect.top - r0 * yScale);
            quad.bottom = float(rect.top - r1 * yScale);
            quad.uMax = float(c1 - c0 - 1) / float(tileWidth);
            quad.vMax = float(r1 - r0 - 1) / float(tileHeight);
            quads.push_back(quad);
        }
    }
    return quads;
}

} // namespace orbisk
