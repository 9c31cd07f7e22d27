/*
 * Software drawing of text and boxes into a row-by-row RGBA buffer, which is then handed to the
 * render context with a depth. EnsureSize must have made the buffer large enough first, since the
 * drawing calls clip to its present size and do not grow it. Colours travel as 0x00BBGGRR, are
 * split into bytes on writing and are reordered only for the final blit.
 */
#include "geometry/DibTextSurface.h"

#include "platform/fonts/FontBitmap.h"
#include "platform/rm/RmUserVisual.h"

#include <algorithm>

namespace orbisk {

namespace {

uint8_t Red(uint32_t color)
{
    return uint8_t(color & 0xFF);
}
uint8_t Green(uint32_t color)
{
    return uint8_t((color >> 8) & 0xFF);
}
uint8_t Blue(uint32_t color)
{
    return uint8_t((color >> 16) & 0xFF);
}

} // namespace

// Red lands in the low byte: (1, 0.5, 0) scales to 255, 127.5 and 0 and packs to 0x007FFF. A NaN
// fails the test against 0 and becomes 0, and the limit of 255 is applied before the conversion,
// so a component cannot spill into its neighbour.
uint32_t PackTextColor(const float rgb[3])
{
    uint32_t packed = 0;
    for (int i = 0; i < 3; ++i) {
        const float scaled = rgb[i] * 255;
        const uint32_t component = scaled > 0 ? uint32_t(std::min(scaled, 255.0f)) : 0;
        packed |= component << (8 * i);
    }
    return packed;
}

bool DibTextSurface::EnsureSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (width <= m_width && height <= m_height)
        return true;
    // Each side keeps its larger value: a 100 x 20 surface asked for 50 x 40 becomes 100 x 40.
    // Growth replaces the buffer, so pointers from Pixel do not outlive it.
    const int newWidth = std::max(width, m_width), newHeight = std::max(height, m_height);
    std::vector<uint8_t> pixels(size_t(newWidth) * newHeight * 4, 0);
    // Rows are copied one by one because the row length changes with the width.
    for (int y = 0; y < m_height; ++y)
        std::copy_n(&m_pixels[size_t(y) * m_width * 4], size_t(m_width) * 4,
            &pixels[size_t(y) * newWidth * 4]);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    m_pixels = std::move(pixels);
    m_width = newWidth;
    m_height = newHeight;
    return true;
}

uint32_t DibTextSurface::ColorAt(int x, int y) const
{
    const uint8_t* p = Pixel(x, y);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void DibTextSurface::Fill(int left, int top, int right, int bottom, uint32_t color)
{
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, m_width), bottom = std::min(bottom, m_height);
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = &m_pixels[(size_t(y) * m_width + left) * 4];
        for (int x = left; x < right; ++x, p += 4) {
            p[0] = Red(color), p[1] = Green(color), p[2] = Blue(color), p[3] = 255;
        }
    }
}

void DibTextSurface::Frame(int left, int top, int right, int bottom, int width, uint32_t color)
{
    if (width <= 0 || right <= left || bottom <= top)
        return;
    // Each strip is limited to the rectangle, so a border thicker than the box fills it and does
    // not spill over.
    Fill(left, top, right, std::min(top + width, bottom), color);
    Fill(left, std::max(bottom - width, top), right, bottom, color);
    Fill(left, top, std::min(left + width, right), bottom, color);
    Fill(std::max(right - width, left), top, right, bottom, color);
}

void DibTextSurface::Paint(const FontBitmap& coverage, int x, int y, uint32_t color)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sum is taken in 64 bits because a position near the int limit plus the bitmap's size
    // would overflow.
    const int x1 = int(std::min<int64_t>(int64_t(x) + coverage.GetWidth(), m_width));
    const int y1 = int(std::min<int64_t>(int64_t(y) + coverage.GetHeight(), m_height));
    const uint8_t rgb[3] = { Red(color), Green(color), Blue(color) };
    for (int row = y0; row < y1; ++row) {
        const uint8_t* in = coverage.Row(row - y) + (x0 - x);
        uint8_t* p = &m_pixels[(size_t(row) * m_width + x0) * 4];
        for (int col = x0; col < x1; ++col, ++in, p += 4) {
            const int a = *in;
            if (a == 0)
                continue;
            // Adding 127 rounds the division to nearest: 200 over 100 at coverage 128 gives (25600
            // + 12700 + 127) / 255 = 150. Alpha is left at 255.
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t((rgb[i] * a + p[i] * (255 - a) + 127) / 255);
        }
    }
}

void DibTextSurface::Stretch(
    const FontBitmap& bitmap, const StretchArea& area, uint32_t text, uint32_t background)
{
    const int width = std::min(area.width, m_width), height = std::min(area.height, m_height);
    if (bitmap.IsEmpty() || width <= 0 || height <= 0 || area.fullWidth <= 0
        || area.fullHeight <= 0)
        return;
    // The scale comes from the full rectangle, not the visible part, so moving the part does not
    // change the text's size. With 10 source pixels over 40, pixel 4 samples 4.5 x 0.25 = 1.125,
    // source pixel 1.
    const double xScale = double(bitmap.GetWidth()) / double(area.fullWidth);
    const double yScale = double(bitmap.GetHeight()) / double(area.fullHeight);
    for (int y = 0; y < height; ++y) {
        // Each pixel samples the source at its centre.
        const double sourceY = (double(area.fromY + y) + 0.5) * yScale;
        const int sy = std::clamp(int(sourceY), 0, bitmap.GetHeight() - 1);
        const uint8_t* row = bitmap.Row(sy);
        uint8_t* p = &m_pixels[size_t(y) * m_width * 4];
        for (int x = 0; x < width; ++x, p += 4) {
            const double sourceX = (double(area.fromX + x) + 0.5) * xScale;
            const int sx = std::clamp(int(sourceX), 0, bitmap.GetWidth() - 1);
            // A hard threshold instead of a blend leaves just the two given colours, so a
            // background equal to the key drops out completely in a keyed blit.
            const uint32_t color = row[sx] >= 128 ? text : background;
            p[0] = Red(color), p[1] = Green(color), p[2] = Blue(color), p[3] = 255;
        }
    }
}

RmResult DibTextSurface::BlitWithDepth(RmRenderContext& context, int sourceX, int sourceY,
    int targetX, int targetY, int width, int height, bool keyed, uint32_t key, float depth) const
{
    if (m_pixels.empty())
        return kRmOk;
    // The layer's colours are 0xAARRGGBB.
    const RmColor layerKey = RmColor(Red(key)) << 16 | RmColor(Green(key)) << 8 | Blue(key);
    return context.BlitWithDepth(m_pixels.data(), m_width, m_height, m_width * 4, sourceX, sourceY,
        targetX, targetY, width, height, keyed, layerKey, depth);
}

} // namespace orbisk
