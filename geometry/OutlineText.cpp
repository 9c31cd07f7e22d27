/*
 * Turns the strings of a text layout into a list of glyph placements. The constructor runs one of
 * two layout passes, which shrinks the text to the extent limit, derives the block's offsets from
 * the justification and then walks the characters. GlyphOf gives both passes an index into the
 * shared glyph list, reading an outline on a character's first use. Placements refer to glyphs by
 * that index, so the order of the glyph list must not change afterwards.
 */
#include "geometry/OutlineText.h"

#include "platform/fonts/Font.h"

#include <algorithm>

namespace orbisk {

OutlineText::OutlineText(const TextLayout& layout, const Font& font)
    : m_font(font)
{
    // Both layouts divide by the font height and take n - 1 of the string count, so neither may
    // run with a height of 0 or without strings.
    if (layout.strings.empty() || font.GetHeight() <= 0)
        return;
    if (layout.horizontal)
        LayOutHorizontal(layout);
    else
        LayOutVertical(layout);
}

// Returns the character's index in m_glyphs, adding it on first use. m_glyphs and m_characters
// grow together, so one index serves both. An addition may move the stored outlines, so references
// into m_glyphs do not survive a call.
uint32_t OutlineText::GlyphOf(char32_t character)
{
    if (auto found = m_glyphIndex.find(character); found != m_glyphIndex.end())
        return found->second;
    FontOutline outline;
    m_font.GetGlyphOutline(character, outline);
    const auto index = uint32_t(m_glyphs.size());
    m_glyphs.emplace_back(outline);
    m_characters.push_back(character);
    m_glyphIndex.emplace(character, index);
    return index;
}

void OutlineText::LayOutHorizontal(const TextLayout& layout)
{
    const size_t n = layout.strings.size();
    const double h = m_font.GetHeight(), a = m_font.GetAscent();
    // A copy, because right-to-left strings are reversed in place and then placed from left to
    // right like the others.
    std::vector<std::u32string> strings(layout.strings);
    std::vector<std::vector<int>> starts(n);
    std::vector<int> totals(n);
    int widest = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!layout.leftToRight)
            std::reverse(strings[i].begin(), strings[i].end());
        std::vector<int> extents;
        m_font.GetExtents(strings[i], extents);
        // Extents are running widths, so a character starts where the one before it ends: extents
        // 10, 18, 30 give starts 0, 10, 18 and a total of 30.
        starts[i].resize(extents.size());
        for (size_t j = 1; j < extents.size(); ++j)
            starts[i][j] = extents[j - 1];
        totals[i] = extents.empty() ? 0 : extents.back();
        widest = std::max(widest, totals[i]);
    }
    // World units per font unit. The factor s only ever shrinks: a widest line of 10 units against
    // a maxExtent of 5 gives 0.5, and a maxExtent of 0 sets no limit.
    const double t = layout.size / h;
    double s = 1;
    if (layout.maxExtent > 0 && float(widest) * float(t) > layout.maxExtent)
        s = layout.maxExtent / (widest * t);
    const double size = s * layout.size, scale = t * s;
    // One line height plus n - 1 line steps: 3 lines of size 2 with spacing 1.5 make (2 * 1.5 + 1)
    // * 2 = 8.
    const double block = ((double(n) - 1) * layout.spacing + 1) * size;
    const double ascent = a * size / h;
    double y;
    // y is the first line's baseline. With size 1, ascent 0.8 and a block of 3, centred lines
    // running down start at 1.5 - 0.8 = 0.7, which puts the top of the block at 1.5. Other
    // justifications leave the baseline at 0.
    if (layout.topToBottom) {
        y = layout.minor == kJustifyBegin    ? -ascent
            : layout.minor == kJustifyMiddle ? block / 2 - ascent
            : layout.minor == kJustifyEnd    ? block - ascent
                                             : 0;
    } else {
        // Lines running up are anchored by the bottom of the first line, which lies size - ascent
        // below its baseline.
        y = layout.minor == kJustifyBegin    ? size - ascent
            : layout.minor == kJustifyMiddle ? size - ascent - block / 2
            : layout.minor == kJustifyEnd    ? size - ascent - block
                                             : 0;
    }
    const bool toLeft = (layout.major == kJustifyEnd && layout.leftToRight)
        || (layout.major == kJustifyBegin && !layout.leftToRight);
    for (size_t i = 0; i < n; ++i) {
        const std::u32string& text = strings[i];
        const size_t c = text.size();
        const double length = layout.LengthAt(i);
        // Stretching spreads the difference over the gaps between characters, so it needs at least
        // two. Length 10 for a width of 7 and 4 characters adds 1 per gap; a shorter length gives
        // a negative extra and pulls them together.
        const bool stretched = length > 0 && c >= 2;
        const double extra = stretched ? (length - totals[i] * scale) / double(c - 1) : 0;
        // A stretched string is justified by its stretched width, as bitmap text is.
        double shift = 0;
        if (stretched)
            shift = toLeft ? length : layout.major == kJustifyMiddle ? length / 2 : 0;
        else
            shift = (toLeft                                  ? totals[i]
                            : layout.major == kJustifyMiddle ? totals[i] / 2
                                                             : 0)
                * scale;
        for (size_t j = 0; j < c; ++j) {
            m_placements.push_back({ GlyphOf(text[j]), float(scale),
                float(starts[i][j] * scale - shift + double(j) * extra), float(y) });
        }
        // An empty string places no glyph but still takes up its line.
        y += layout.topToBottom ? -size * layout.spacing : size * layout.spacing;
    }
}

void OutlineText::LayOutVertical(const TextLayout& layout)
{
    const size_t n = layout.strings.size();
    const double h = m_font.GetHeight(), a = m_font.GetAscent();
    const double t = layout.size / h;
    size_t longest = 0;
    for (const std::u32string& text : layout.strings)
        longest = std::max(longest, text.size());
    const double longestLength = double(longest) * layout.size;
    double s = 1;
    if (layout.maxExtent > 0 && longestLength > layout.maxExtent)
        s = layout.maxExtent / longestLength;
    const double size = s * layout.size, scale = t * s;
    const double ascent = a * size / h;
    const double block = ((double(n) - 1) * layout.spacing + 1) * size;
    const double direction = layout.leftToRight ? 1 : -1;
    double shift = 0;
    if (layout.minor == kJustifyMiddle)
        shift = -direction * block / 2;
    else if (layout.minor == kJustifyEnd)
        shift = -direction * block;
    for (size_t i = 0; i < n; ++i) {
        const std::u32string& text = layout.strings[i];
        const size_t c = text.size();
        // The column's left edge when columns run to the right, its right edge when they run to
        // the left.
        const double x = direction * double(i) * size * layout.spacing + shift;
        const double length = layout.LengthAt(i);
        const bool stretched = length > 0 && c >= 2;
        const double extra = stretched ? (length - double(c) * size) / double(c - 1) : 0;
        // The column's length as stretched; a stretched column keeps its justification.
        const double column = stretched ? length : double(c) * size;
        // With length 10, size 2 and 3 characters the step is 4: cells begin at 0, 4 and 8, and
        // the last one ends at 10.
        const double step = size + extra;
        for (size_t j = 0; j < c; ++j) {
            // Running down, the ascent is taken off so that the first cell's top meets the edge;
            // running up, the first baseline itself sits on the edge.
            double y;
            if (layout.topToBottom)
                y = (layout.major == kJustifyEnd             ? column
                            : layout.major == kJustifyMiddle ? column / 2
                                                             : 0)
                    - ascent - double(j) * step;
            else
                y = (layout.major == kJustifyEnd             ? -column
                            : layout.major == kJustifyMiddle ? -column / 2
                                                             : 0)
                    + double(j) * step;
            // The index is fetched before the outline reference below is taken, since GlyphOf may
            // reallocate m_glyphs.
            const uint32_t glyph = GlyphOf(text[j]);
            double left = x;
            if (!layout.leftToRight) {
                const GlyphOutline& outline = m_glyphs[glyph];
                left -= double(outline.GetMaxX() - outline.GetMinX()) * scale;
            }
            m_placements.push_back({ glyph, float(scale), float(left), float(y) });
        }
    }
}

} // namespace orbisk
