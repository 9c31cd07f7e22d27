/*
 * Turns glyph contours made of lines, quadratic splines and cubics into plain polygons. The
 * font-outline constructor translates the font's curve records and passes the contours to
 * AddContour, which flattens them, drops those left with fewer than three points and widens the
 * horizontal extent. Flatten sends the records through one PointSink whose last point is where the
 * next curve begins, so the start point must go in first and the records must keep their order.
 */
#include "geometry/GlyphOutline.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// Cubic segments are never cut into more lines than this.
constexpr int kMaxCubicSteps = 64;

FontPoint Quadratic(FontPoint a, FontPoint b, FontPoint c, float t)
{
    const float u = 1 - t;
    return { u * u * a.x + 2 * t * u * b.x + t * t * c.x,
        u * u * a.y + 2 * t * u * b.y + t * t * c.y };
}

FontPoint Cubic(FontPoint a, FontPoint b, FontPoint c, FontPoint d, float t)
{
    const float u = 1 - t;
    const float wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
    return { wa * a.x + wb * b.x + wc * c.x + wd * d.x, wa * a.y + wb * b.y + wc * c.y + wd * d.y };
}

class PointSink {
public:
    explicit PointSink(std::vector<FontPoint>& points)
        : m_points(points)
    {
    }
    void Add(FontPoint p)
    {
        if (m_points.empty() || m_points.back().x != p.x || m_points.back().y != p.y)
            m_points.push_back(p);
    }
    // Needs a non-empty list; Flatten stores the start point before it makes the sink.
    FontPoint Last() const { return m_points.back(); }

private:
    std::vector<FontPoint>& m_points;
};

// Quadratic pieces of a spline record, each from the previous end over a control point to the
// next on-curve point (the record's last point, else the midpoint of two control points), at
// t = 1/3, 2/3 and 1.
void FlattenSpline(const std::vector<FontPoint>& points, PointSink& sink)
{
    const size_t m = points.size();
    if (m < 2) {
        for (const FontPoint& p : points)
            sink.Add(p);
        return;
    }
    FontPoint a = sink.Last();
    for (size_t i = 0; i + 1 < m;) {
        const FontPoint b = points[i];
        FontPoint c;
        // With control points P0 and P1 and end P2, the first pass runs over P0 to the midpoint of
        // P0 and P1, the second over P1 to P2. Stepping by 2 on the last pair ends the loop.
        if (i + 2 == m) {
            c = points[i + 1];
            i += 2;
        } else {
            c = { (points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2 };
            i += 1;
        }
        // The end is stored as c itself, not evaluated, so the exact comparison in Add still
        // recognises a repeat of it.
        for (int k = 1; k <= 3; ++k)
            sink.Add(k == 3 ? c : Quadratic(a, b, c, float(k) * 0.33333334f));
        a = c;
    }
}

void FlattenCubics(const std::vector<FontPoint>& points, PointSink& sink)
{
    FontPoint a = sink.Last();
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        const FontPoint b = points[i], c = points[i + 1], d = points[i + 2];
        // The largest second difference of the control polygon bounds how far lines through
        // n even steps stray from the curve.
        const float dd = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
            std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
        // The distance from the curve is at most 0.75 * dd / n^2, solved here for n: dd = 12 with
        // a tolerance of 0.25 gives sqrt(36) = 6 lines. An evenly spaced straight polygon has dd =
        // 0 and is raised to one line. The 1e6 limit keeps the conversion to int in range.
        const float steps = std::ceil(std::sqrt(0.75f * dd / GlyphOutline::kCubicTolerance));
        const int n
            = std::clamp(std::isfinite(steps) ? int(std::min(steps, 1e6f)) : 1, 1, kMaxCubicSteps);
        for (int k = 1; k <= n; ++k)
            sink.Add(k == n ? d : Cubic(a, b, c, d, float(k) / float(n)));
        a = d;
    }
}

} // namespace

void GlyphContour::Flatten()
{
    points.clear();
    points.push_back(start);
    PointSink sink(points);
    for (const GlyphCurve& curve : curves) {
        switch (curve.kind) {
        case GlyphCurve::kQuadraticSpline:
            FlattenSpline(curve.points, sink);
            break;
        case GlyphCurve::kCubic:
            FlattenCubics(curve.points, sink);
            break;
        default:
            for (const FontPoint& p : curve.points)
                sink.Add(p);
            break;
        }
    }
    // The size check keeps the start of a contour that collapses to a single point.
    while (points.size() > 1 && points.back().x == start.x && points.back().y == start.y)
        points.pop_back();
}

GlyphOutline::GlyphOutline(const FontOutline& outline)
{
    for (const FontContour& source : outline.contours) {
        GlyphContour contour;
        contour.start = source.start;
        for (const FontCurve& curve : source.curves) {
            if (curve.kind == FontCurveKind::Quadratic) {
                // Points are taken as pairs of control point and end; an odd last one is left out.
                for (size_t i = 0; i + 1 < curve.points.size(); i += 2)
                    contour.curves.push_back(
                        { GlyphCurve::kQuadraticSpline, { curve.points[i], curve.points[i + 1] } });
            } else {
                contour.curves.push_back(
                    { curve.kind == FontCurveKind::Cubic ? GlyphCurve::kCubic : GlyphCurve::kLine,
                        curve.points });
            }
        }
        AddContour(std::move(contour));
    }
}

void GlyphOutline::AddContour(GlyphContour contour)
{
    contour.Flatten();
    if (contour.points.size() < 3)
        return;
    for (const FontPoint& p : contour.points) {
        // The first kept point seeds both bounds; the initial 0 would otherwise stretch a glyph
        // that lies wholly to one side of it.
        if (m_pointCount == 0) {
            m_minX = m_maxX = p.x;
        } else {
            m_minX = std::min(m_minX, p.x);
            m_maxX = std::max(m_maxX, p.x);
        }
        ++m_pointCount;
    }
    m_contours.push_back(std::move(contour));
}

} // namespace orbisk
