#pragma once

#include "platform/fonts/Font.h"

#include <cstdint>
#include <vector>

namespace orbisk {

// One record of a glyph contour: straight lines through its points, a quadratic spline whose
// inner points are control points with implied on-curve midpoints between them, or cubic
// segments given as triples (two control points, end point).
struct GlyphCurve {
    enum Kind : int32_t { kLine = 0, kQuadraticSpline = 1, kCubic = 2 };
    Kind kind = kLine;
    std::vector<FontPoint> points;
};

// A closed contour of a glyph and its points after flattening: the start point first, no point
// repeated right after itself, and no closing point equal to the start.
struct GlyphContour {
    FontPoint start;
    std::vector<GlyphCurve> curves;
    std::vector<FontPoint> points;

    // Fills points from start and curves.
    void Flatten();
};

// The outline of one character, flattened, and after tessellation its triangles over the
// flattened points (three vertex numbers each, contour by contour in order).
class GlyphOutline {
public:
    // Cubic segments are cut into lines that stray at most this far (in the outline's pixels)
    // from the curve.
    static constexpr float kCubicTolerance = 0.25f;

    GlyphOutline() = default;
    // The contours of a font outline, flattened; quadratic segments become two-point spline
    // records.
    explicit GlyphOutline(const FontOutline& outline);

    // Flattens the contour; contours of fewer than three distinct points are dropped.
    void AddContour(GlyphContour contour);

    const std::vector<GlyphContour>& GetContours() const { return m_contours; }
    size_t GetPointCount() const { return m_pointCount; }
    bool IsEmpty() const { return m_pointCount == 0; }
    // Smallest and largest x of the flattened points; 0 and 0 for an empty glyph.
    float GetMinX() const { return m_minX; }
    float GetMaxX() const { return m_maxX; }

    const std::vector<int32_t>& GetTriangles() const { return m_triangles; }
    void SetTriangles(std::vector<int32_t> triangles) { m_triangles = std::move(triangles); }

private:
    std::vector<GlyphContour> m_contours;
    size_t m_pointCount = 0;
    float m_minX = 0;
    float m_maxX = 0;
    std::vector<int32_t> m_triangles;
};

} // namespace orbisk
