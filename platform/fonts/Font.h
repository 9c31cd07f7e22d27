#pragma once

#include "platform/fonts/LogFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class FontBitmap;

// A point of a glyph outline in pixels of the font's size: x to the right and y up from the
// character's origin on the baseline.
struct FontPoint {
    float x = 0;
    float y = 0;
};

enum class FontCurveKind {
    Line, // straight lines through each point
    Quadratic, // pairs of points: control point, end point
    Cubic, // triples: two control points, end point
};

// One run of segments of one kind, each starting where the previous one ended.
struct FontCurve {
    FontCurveKind kind = FontCurveKind::Line;
    std::vector<FontPoint> points;
};

// A closed contour: it starts at start, runs through its curves and closes back to start.
struct FontContour {
    FontPoint start;
    std::vector<FontCurve> curves;
};

struct FontOutline {
    std::vector<FontContour> contours;
};

enum class FontRenderMode {
    Monochrome, // every pixel 0 or 255
    Smooth, // anti-aliased coverage
};

// A font at one size: its metrics, the advances of characters, text drawn into coverage
// bitmaps and glyph outlines. Characters without a glyph show the face's missing-glyph shape.
// A font belongs to one thread at a time.
class Font {
public:
    // The font best matching the description among the installed ones: the face name (and
    // the aliases the font configuration knows for it), else the family of the pitch and family
    // field, then weight, italic and the character set's language. Null when no scalable font
    // is installed at all.
    static std::unique_ptr<Font> Create(const LogFont& description);

    virtual ~Font() = default;

    // Cell height (ascent plus descent) and ascent, in whole pixels.
    virtual int GetHeight() const = 0;
    virtual int GetAscent() const = 0;
    // The family name of the face in use.
    virtual std::string GetFamilyName() const = 0;

    // The advance of each character, in whole pixels.
    virtual int GetAdvance(char32_t character) const = 0;
    // extents[j] receives the width of the first j + 1 characters.
    void GetExtents(std::u32string_view text, std::vector<int>& extents) const;
    int GetTextWidth(std::u32string_view text) const;

    // Draws the text with the top-left corner of its first character cell at (x, y); after
    // each character the pen moves by its advance plus extra pixels. Pixels outside the
    // bitmap are left out.
    virtual void DrawText(FontBitmap& target, int x, int y, std::u32string_view text, int extra,
        FontRenderMode mode) const = 0;

    // The outline of the character's glyph; false (and an empty outline) when the glyph has
    // none, as a space.
    virtual bool GetGlyphOutline(char32_t character, FontOutline& outline) const = 0;

protected:
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

// Whether a font of that family name, or one the font configuration names as standing in for
// it, is installed with the glyphs of the character set's language.
bool IsFontFamilyInstalled(std::string_view familyName, int32_t charset);

// UTF-8 to code points; a byte that does not start a valid sequence becomes U+FFFD. At most
// maxCharacters characters are decoded.
std::u32string DecodeUtf8(std::string_view text, size_t maxCharacters = SIZE_MAX);

} // namespace orbisk
