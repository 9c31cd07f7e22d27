#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbisk {

// An 8-bit coverage image that text is drawn into: 0 where nothing is drawn, 255 where a glyph
// covers the pixel wholly, values between on anti-aliased edges. Rows top first, no padding.
class FontBitmap {
public:
    // Sides beyond these are refused: text bitmaps come from world fields.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;

    FontBitmap() = default;
    // Cleared; an empty bitmap when a side is not positive or the size is beyond the limits.
    FontBitmap(int width, int height);

    static bool IsAllowedSize(int width, int height);

    bool IsEmpty() const { return m_pixels.empty(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    uint8_t At(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
    uint8_t* Row(int y) { return &m_pixels[size_t(y) * m_width]; }
    const uint8_t* Row(int y) const { return &m_pixels[size_t(y) * m_width]; }
    const std::vector<uint8_t>& GetPixels() const { return m_pixels; }

    void Clear();
    // Keeps the larger coverage of the two in every pixel of the source that lands inside.
    void Merge(
        const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch, int x, int y);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

} // namespace orbisk
