/*
 * Holds a grid of 8-bit coverage and merges smaller coverage images into it, clipped to its edges.
 */
#include "platform/fonts/FontBitmap.h"

#include <algorithm>

namespace orbisk {

FontBitmap::FontBitmap(int width, int height)
{
    if (!IsAllowedSize(width, height))
        return;
    m_width = width;
    m_height = height;
    m_pixels.assign(size_t(width) * height, 0);
}

bool FontBitmap::IsAllowedSize(int width, int height)
{
    // The product is taken in 64 bits so that it cannot overflow before the comparison.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide
        && int64_t(width) * height <= kMaxPixels;
}

void FontBitmap::Clear()
{
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
}

void FontBitmap::Merge(
    const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch, int x, int y)
{
    // With x = -3, a source 10 wide and a bitmap 5 wide, columns 0 to 4 are written from source
    // column 3 onward.
    const int x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t(x) + sourceWidth, m_width);
    const int y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t(y) + sourceHeight, m_height);
    for (int row = y0; row < y1; ++row) {
        const uint8_t* in = source + size_t(row - y) * sourcePitch + (x0 - x);
        uint8_t* out = Row(row) + x0;
        // Keeping the larger value lets overlapping shapes join without erasing each other.
        for (int col = x0; col < x1; ++col, ++in, ++out)
            *out = std::max(*out, *in);
    }
}

} // namespace orbisk
