#pragma once

#include "platform/rm/RmTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbisk {

class FontBitmap;
class RmRenderContext;

// An off-screen RGBA surface that screen text is drawn on and copied from into the render
// target, where the text lies in front of the scene. It grows and never shrinks. Colours are
// given as 0x00BBGGRR. Browser thread only.
class DibTextSurface {
public:
    // Text boxes larger than this are not drawn: they come from world fields.
    static constexpr int kMaxSide = 4096;

    // Grows the surface to at least width x height (new pixels black); false, and nothing
    // changed, when either side is 0 or less or beyond kMaxSide.
    bool EnsureSize(int width, int height);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Red, green, blue, alpha of a pixel inside the surface.
    const uint8_t* Pixel(int x, int y) const { return &m_pixels[(size_t(y) * m_width + x) * 4]; }
    uint32_t ColorAt(int x, int y) const;

    // Fills the rectangle (right and bottom excluded), clipped to the surface.
    void Fill(int left, int top, int right, int bottom, uint32_t color);
    // A border of the given width inside the rectangle.
    void Frame(int left, int top, int right, int bottom, int width, uint32_t color);
    // Paints the coverage of a text bitmap placed at (x, y) in the colour, blending partly
    // covered pixels with what lies beneath.
    void Paint(const FontBitmap& coverage, int x, int y, uint32_t color);
    // The bitmap stretched over a rectangle of fullWidth x fullHeight pixels, of which the part
    // from (fromX, fromY) of width x height lands on the surface's top-left: covered pixels take
    // the text colour, the others the background colour.
    struct StretchArea {
        int64_t fullWidth = 0;
        int64_t fullHeight = 0;
        int64_t fromX = 0;
        int64_t fromY = 0;
        int width = 0;
        int height = 0;
    };
    void Stretch(
        const FontBitmap& bitmap, const StretchArea& area, uint32_t text, uint32_t background);

    // Copies the rectangle at (sourceX, sourceY) to (targetX, targetY) of the device being
    // rendered, at the depth (0 front, 1 back; clamped), only where the scene there is not
    // nearer, leaving out pixels of the key colour when keyed.
    RmResult BlitWithDepth(RmRenderContext& context, int sourceX, int sourceY, int targetX,
        int targetY, int width, int height, bool keyed, uint32_t key, float depth) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

// 0x00BBGGRR of a colour given as three components in 0 to 1 (each trunc(c x 255), limited).
uint32_t PackTextColor(const float rgb[3]);

} // namespace orbisk
