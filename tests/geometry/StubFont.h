#pragma once

#include "platform/fonts/Font.h"
#include "platform/fonts/FontBitmap.h"

#include <string>
#include <vector>

namespace orbisk {

// A font of fixed metrics for layout tests: every character is advance pixels wide in a cell
// of height pixels with the given ascent. Drawing fills each character's cell except a
// one-pixel margin; a space draws nothing and has no outline. An outline is the cell's box from
// the baseline to the ascent, less the margin.
class StubFont final : public Font {
public:
    struct Log {
        std::vector<std::string> made;
        std::vector<std::string> deleted;
    };

    StubFont(int height, int ascent, int advance, std::string name = {}, Log* log = nullptr)
        : m_height(height)
        , m_ascent(ascent)
        , m_advance(advance)
        , m_name(std::move(name))
        , m_log(log)
    {
        if (m_log)
            m_log->made.push_back(m_name);
    }
    ~StubFont() override
    {
        if (m_log)
            m_log->deleted.push_back(m_name);
    }

    int GetHeight() const override { return m_height; }
    int GetAscent() const override { return m_ascent; }
    std::string GetFamilyName() const override { return m_name; }
    int GetAdvance(char32_t) const override { return m_advance; }

    void DrawText(FontBitmap& target, int x, int y, std::u32string_view text, int extra,
        FontRenderMode) const override
    {
        for (char32_t c : text) {
            if (c != U' ') {
                std::vector<uint8_t> cell(size_t(m_advance) * m_height, 0);
                for (int row = 1; row < m_height - 1; ++row) {
                    for (int col = 1; col < m_advance - 1; ++col)
                        cell[size_t(row) * m_advance + col] = 255;
                }
                target.Merge(cell.data(), m_advance, m_height, m_advance, x, y);
            }
            x += m_advance + extra;
        }
    }

    bool GetGlyphOutline(char32_t c, FontOutline& outline) const override
    {
        outline.contours.clear();
        if (c == U' ')
            return false;
        const float left = 1, right = float(m_advance - 1), top = float(m_ascent - 1);
        FontContour box { { left, 0 }, {} };
        box.curves.push_back(
            { FontCurveKind::Line, { { right, 0 }, { right, top }, { left, top } } });
        outline.contours.push_back(std::move(box));
        return true;
    }

private:
    int m_height;
    int m_ascent;
    int m_advance;
    std::string m_name;
    Log* m_log;
};

} // namespace orbisk
