/*
 * Draws and measures text with FreeType behind the Font interface. Font::Create matches the
 * description to a file, opens the face and calls SetSize, which must succeed first because it
 * fixes the scale, the ascent and the emboldening strength used everywhere else. DrawText takes
 * glyph images from Render's cache, merges them into the target and moves on by GetAdvance, while
 * GetGlyphOutline converts the curves instead. Even the const methods overwrite the face's single
 * glyph slot and fill caches, so a font must not be used by two threads at once.
 */
#include "platform/fonts/Font.h"
#include "platform/fonts/FontBitmap.h"
#include "platform/fonts/FontLibrary.h"
#include "platform/fonts/FontMatch.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace orbisk {

namespace {

// Larger sizes are drawn at this size: one glyph bitmap stays within a few megabytes.
constexpr double kMaxPixelSize = 2048;
// Rendered glyphs kept per font and mode before the cache starts again.
constexpr size_t kMaxCachedGlyphs = 1024;

// A glyph image of one byte per pixel, width bytes a row. left runs from the pen to the first
// column and top from the baseline up to the first row. Coverage is empty for blank glyphs and for
// those that failed to load or render.
struct RenderedGlyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

// Owns the face and closes it through the library, which it keeps alive for that purpose.
class FreeTypeFont final : public Font {
public:
    FreeTypeFont(std::shared_ptr<FontLibrary> library, FT_Face face, const FontFileMatch& match)
        : m_library(std::move(library))
        , m_face(face)
        , m_family(match.family)
        , m_embolden(match.embolden)
    {
        if (match.hasMatrix) {
            FT_Matrix matrix;
            // FreeType wants 16.16 fixed point: 0.2 becomes 13107. The transform stays on the face
            // and applies to every later glyph load, so advances and outlines follow it too.
            matrix.xx = FT_Fixed(match.matrix[0] * 65536);
            matrix.xy = FT_Fixed(match.matrix[1] * 65536);
            matrix.yx = FT_Fixed(match.matrix[2] * 65536);
            matrix.yy = FT_Fixed(match.matrix[3] * 65536);
            FT_Set_Transform(m_face, &matrix, nullptr);
        }
    }

    ~FreeTypeFont() override { m_library->CloseFace(m_face); }

    // Sets the face to the described height and derives the cell from it; false when FreeType
    // refuses the size. With 2048 units per em, ascent 1854 and descent 434, a height of 16 gives
    // 16 * 2048 / 2288 = 14.32 pixels per em, ascent 13 and cell height 16; a height of -16 gives
    // 16 pixels per em.
    bool SetSize(const LogFont& description)
    {
        // The face's cell as Windows measures it: the OS/2 table's ascent and descent for
        // the whole character set, else the horizontal header's.
        const double unitsPerEm = m_face->units_per_EM > 0 ? m_face->units_per_EM : 2048;
        // The header stores the descender as a negative number below the baseline; here it becomes
        // a positive distance.
        double ascent = m_face->ascender, descent = -m_face->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
        // Keeps the division below away from zero; the two shares add up to one em.
        if (ascent + descent <= 0) {
            ascent = unitsPerEm * 0.8;
            descent = unitsPerEm * 0.2;
        }
        double pixels;
        if (description.height < 0)
            pixels = -double(description.height);
        else if (description.height > 0)
            pixels = description.height * unitsPerEm / (ascent + descent);
        else
            pixels = 16;
        pixels = std::clamp(pixels, 1.0, kMaxPixelSize);
        // At 72 dots per inch a point is a pixel, and the size is in 64ths: 14.32 pixels become
        // 917. A width of 0 means the same as the height.
        if (FT_Set_Char_Size(m_face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72) != 0)
            return false;
        m_ascent = int(std::lround(ascent * pixels / unitsPerEm));
        m_height = m_ascent + int(std::lround(descent * pixels / unitsPerEm));
        m_height = std::max(m_height, 1);
        // One twenty-fourth of the em in 64ths of a pixel: at 24 pixels the strength is 64, one
        // whole pixel.
        m_emboldenStrength = FT_Pos(pixels * 64 / 24);
        return true;
    }

    int GetHeight() const override { return m_height; }
    int GetAscent() const override { return m_ascent; }
    std::string GetFamilyName() const override { return m_family; }

    // The advance is loaded without hinting and does not depend on the render mode, so text has
    // the same width in both. It is rounded from 64ths: 600 gives 632 >> 6 = 9. A glyph that
    // cannot be loaded advances by 0.
    int GetAdvance(char32_t character) const override
    {
        if (auto found = m_advances.find(character); found != m_advances.end())
            return found->second;
        int advance = 0;
        if (LoadGlyph(character, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
            FT_Pos x = m_face->glyph->advance.x;
            // Emboldening widens the outline by this much, so the next glyph has to move along.
            if (m_embolden)
                x += m_emboldenStrength;
            advance = int((x + 32) >> 6);
        }
        // Past 4096 entries the map stops growing; further characters are measured anew on each
        // call.
        if (m_advances.size() < kMaxCachedGlyphs * 4)
            m_advances.emplace(character, advance);
        return advance;
    }

    // y is the top of the cell, so the baseline lies m_ascent below it; extra is added after each
    // character and may be negative.
    void DrawText(FontBitmap& target, int x, int y, std::u32string_view text, int extra,
        FontRenderMode mode) const override
    {
        if (target.IsEmpty())
            return;
        // Kept in 64 bits so that a long text does not overflow the position.
        int64_t pen = x;
        const int baseline = y + m_ascent;
        for (char32_t character : text) {
            // The reference holds only until the next Render, which may empty the cache;
            // GetAdvance touches another map.
            const RenderedGlyph& glyph = Render(character, mode);
            // Skips glyphs far outside the target and keeps the cast to int in range. The loop
            // still runs on, since a negative extra or a start left of the target can bring the
            // pen inside.
            if (!glyph.coverage.empty() && pen > -kMaxPixelSize * 4
                && pen < target.GetWidth() + kMaxPixelSize)
                target.Merge(glyph.coverage.data(), glyph.width, glyph.height, glyph.width,
                    int(pen) + glyph.left, baseline - glyph.top);
            pen += GetAdvance(character) + extra;
        }
    }

    // Gives the outline in pixels relative to the pen on the baseline, with y pointing up. False,
    // with no contours left, when the glyph has no outline, as for a space.
    bool GetGlyphOutline(char32_t character, FontOutline& outline) const override
    {
        outline.contours.clear();
        if (!LoadGlyph(character, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            return false;
        FT_GlyphSlot slot = m_face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0)
            return false;
        // Each load fills the slot afresh, so the emboldening does not add up over calls.
        if (m_embolden)
            FT_Outline_Embolden(&slot->outline, m_emboldenStrength);
        FT_Outline_Funcs funcs {};
        funcs.move_to = &MoveTo;
        funcs.line_to = &LineTo;
        funcs.conic_to = &ConicTo;
        funcs.cubic_to = &CubicTo;
        if (FT_Outline_Decompose(&slot->outline, &funcs, &outline) != 0) {
            outline.contours.clear();
            return false;
        }
        return !outline.contours.empty();
    }

private:
    // A character the face lacks has index 0, the missing-glyph shape, and still loads. The result
    // lies in the face's slot until the next load.
    bool LoadGlyph(char32_t character, FT_Int32 flags) const
    {
        const FT_UInt index = FT_Get_Char_Index(m_face, character);
        return FT_Load_Glyph(m_face, index, flags) == 0;
    }

    // Returns the cached image, rendering it on first use; each mode has a cache of its own.
    const RenderedGlyph& Render(char32_t character, FontRenderMode mode) const
    {
        auto& cache = m_rendered[mode == FontRenderMode::Monochrome ? 0 : 1];
        if (auto found = cache.find(character); found != cache.end())
            return found->second;
        if (cache.size() >= kMaxCachedGlyphs)
            cache.clear();
        // The entry is made before loading, so a glyph that fails or is blank stays cached as
        // empty and is not tried again.
        RenderedGlyph& glyph = cache[character];
        const bool mono = mode == FontRenderMode::Monochrome;
        if (!LoadGlyph(character, FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : 0)))
            return glyph;
        FT_GlyphSlot slot = m_face->glyph;
        // Must come before rendering, which replaces the outline in the slot with a bitmap.
        if (m_embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&slot->outline, m_emboldenStrength);
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
            return glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = int(bitmap.width);
        glyph.height = int(bitmap.rows);
        if (glyph.width <= 0 || glyph.height <= 0)
            return glyph;
        glyph.coverage.assign(size_t(glyph.width) * glyph.height, 0);
        for (int row = 0; row < glyph.height; ++row) {
            // FreeType's rows may be padded and are stepped by pitch, while the copy is packed.
            const uint8_t* in = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
            uint8_t* out = &glyph.coverage[size_t(row) * glyph.width];
            for (int col = 0; col < glyph.width; ++col) {
                // Eight pixels share a byte, the leftmost in the highest bit: column 10 is byte 1,
                // mask 0x80 >> 2 = 0x20.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    out[col] = (in[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                    out[col] = mono ? (in[col] >= 128 ? 255 : 0) : in[col];
            }
        }
        return glyph;
    }

    // From 64ths of a pixel to pixels: 96 becomes 1.5.
    static FontPoint Point(const FT_Vector* v) { return { v->x / 64.0f, v->y / 64.0f }; }

    // Returns the run that new points join, starting another only when the kind changes: two lines
    // and a conic give a line run and a quadratic run of two points each. The outline must already
    // have a contour, which the callers check.
    static FontCurve& Curve(FontOutline* outline, FontCurveKind kind)
    {
        auto& curves = outline->contours.back().curves;
        if (curves.empty() || curves.back().kind != kind)
            curves.push_back({ kind, {} });
        return curves.back();
    }

    // Called by FT_Outline_Decompose, like the three below; a nonzero result stops it and makes
    // GetGlyphOutline fail.
    static int MoveTo(const FT_Vector* to, void* user)
    {
        auto* outline = static_cast<FontOutline*>(user);
        outline->contours.push_back({ Point(to), {} });
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user)
    {
        auto* outline = static_cast<FontOutline*>(user);
        if (outline->contours.empty())
            return 1;
        Curve(outline, FontCurveKind::Line).points.push_back(Point(to));
        return 0;
    }
    // Stores the control point, then the end; the start is the last point already stored, so
    // quadratic runs grow by two and cubic runs by three.
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* outline = static_cast<FontOutline*>(user);
        if (outline->contours.empty())
            return 1;
        auto& points = Curve(outline, FontCurveKind::Quadratic).points;
        points.push_back(Point(control));
        points.push_back(Point(to));
        return 0;
    }
    static int CubicTo(
        const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto* outline = static_cast<FontOutline*>(user);
        if (outline->contours.empty())
            return 1;
        auto& points = Curve(outline, FontCurveKind::Cubic).points;
        points.push_back(Point(control1));
        points.push_back(Point(control2));
        points.push_back(Point(to));
        return 0;
    }

    std::shared_ptr<FontLibrary> m_library;
    FT_Face m_face;
    std::string m_family;
    bool m_embolden;
    FT_Pos m_emboldenStrength = 0;
    int m_height = 1;
    int m_ascent = 1;
    // Both caches hold results for one size and SetSize does not empty them; Create calls it
    // before any glyph is asked for.
    mutable std::unordered_map<char32_t, int> m_advances;
    mutable std::unordered_map<char32_t, RenderedGlyph> m_rendered[2];
};

} // namespace

std::unique_ptr<Font> Font::Create(const LogFont& description)
{
    auto library = FontLibrary::Get();
    if (!library)
        return nullptr;
    std::optional<FontFileMatch> match = MatchFontFile(description);
    if (!match)
        return nullptr;
    FT_Face face = library->OpenFace(match->path.c_str(), match->index);
    if (!face)
        return nullptr;
    // Sizes, emboldening and outlines all need a scalable face. No font owns the face yet, so it
    // is closed by hand here; once the font is made, its destructor does that, also when SetSize
    // fails.
    if (!FT_IS_SCALABLE(face)) {
        library->CloseFace(face);
        return nullptr;
    }
    auto font = std::make_unique<FreeTypeFont>(library, face, *match);
    if (!font->SetSize(description))
        return nullptr;
    return font;
}

} // namespace orbisk
