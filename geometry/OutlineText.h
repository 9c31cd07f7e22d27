#pragma once

#include "geometry/GlyphOutline.h"
#include "geometry/TextLayout.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orbisk {

class Font;

// Where one character of outline text goes: its glyph scaled by scale, then moved by (x, y).
struct GlyphPlacement {
    uint32_t glyph = 0;
    float scale = 0;
    float x = 0;
    float y = 0;
};

// A text block laid out in glyph outlines of a font drawn at 72 points: each distinct
// character's outline is read and flattened once, and every character of the strings gets its
// place in world units in the plane z = 0.
class OutlineText {
public:
    OutlineText(const TextLayout& layout, const Font& font);

    const std::vector<GlyphPlacement>& GetPlacements() const { return m_placements; }
    const std::vector<GlyphOutline>& GetGlyphs() const { return m_glyphs; }
    std::vector<GlyphOutline>& GetGlyphs() { return m_glyphs; }
    char32_t GetCharacter(uint32_t glyph) const { return m_characters[glyph]; }

private:
    uint32_t GlyphOf(char32_t character);
    void LayOutHorizontal(const TextLayout& layout);
    void LayOutVertical(const TextLayout& layout);

    const Font& m_font;
    std::vector<GlyphOutline> m_glyphs;
    std::vector<char32_t> m_characters;
    std::unordered_map<char32_t, uint32_t> m_glyphIndex;
    std::vector<GlyphPlacement> m_placements;
};

} // namespace orbisk
