/*
 * Checks the cutting of polygons into triangles, given as a flat list of indices into x, y, z
 * triples. The tests pass vertices, contours separated by -1 and a limit on the number of output
 * indices, then judge the result by its triangle count, index range and signed area. Area does the
 * geometric checking, because the choice and order of triangles are left to GLU. One Tessellator
 * serves several calls in a row, including calls after a failure, so no state may leak from one
 * polygon to the next.
 */
#include "geometry/Tessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orbisk {

namespace {

// Signed area of the triangles in the xy plane (counter-clockwise positive).
double Area(const std::vector<double>& v, const std::vector<int32_t>& triangles)
{
    // Adds half the cross product of two edges for each triangle. Clockwise triangles count as
    // negative, so mixed windings cancel out and the sum falls short of the true area.
    double area = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const double* a = &v[size_t(triangles[t]) * 3];
        const double* b = &v[size_t(triangles[t + 1]) * 3];
        const double* c = &v[size_t(triangles[t + 2]) * 3];
        area += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    }
    return area;
}

// A square of side 4 around the origin (0 .. 3) and one of side 2 inside it (4 .. 7), both
// counter-clockwise.
const std::vector<double> kSquares
    = { -2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0 };

} // namespace

TEST(TessellatorTest, CutsPolygonsIntoTrianglesOverTheGivenVertices)
{
    struct Case {
        const char* name;
        std::vector<int32_t> indices;
        Tessellator::Contours contours;
        size_t triangles;
        double area;
    };
    // A polygon with n vertices and h holes gives n + 2h - 2 triangles: 8 + 2 - 2 = 8 for the
    // square with a hole, whose area is 16 - 4 = 12. Filled separately, the squares give 2 + 2
    // triangles and 16 + 4 = 20, counting the overlap twice. A -1 at the end adds no empty
    // contour.
    const Case cases[] = {
        { "empty list", {}, Tessellator::Contours::OnePolygon, 0, 0 },
        { "square", { 0, 1, 2, 3 }, Tessellator::Contours::OnePolygon, 2, 16 },
        { "square ending in -1", { 0, 1, 2, 3, -1 }, Tessellator::Contours::OnePolygon, 2, 16 },
        { "square with a hole", { 0, 1, 2, 3, -1, 4, 5, 6, 7 }, Tessellator::Contours::OnePolygon,
            8, 12 },
        { "two squares each filled", { 0, 1, 2, 3, -1, 4, 5, 6, 7 },
            Tessellator::Contours::EachAPolygon, 4, 20 },
    };
    Tessellator tessellator;
    ASSERT_TRUE(tessellator.IsReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content must be replaced and not appended to; the empty list shows this most
        // plainly.
        std::vector<int32_t> triangles = { 99 };
        ASSERT_TRUE(tessellator.Tessellate(kSquares, c.indices, c.contours, triangles, 1000));
        EXPECT_EQ(triangles.size(), c.triangles * 3);
        // Only the size of the area counts here; the winding has its own test below.
        EXPECT_NEAR(std::abs(Area(kSquares, triangles)), c.area, 1e-9);
        for (int32_t index : triangles) {
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 8);
        }
    }
}

TEST(TessellatorTest, CrossingEdgesReuseExistingVertices)
{
    // A bow tie: its edges cross at the origin, where GLU would make a vertex.
    const std::vector<double> vertices = { -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, 1, 0 };
    Tessellator tessellator;
    std::vector<int32_t> triangles;
    // No area or count is expected, since moving the crossing to an existing vertex changes the
    // shape. What must hold is that each index names one of the four input vertices.
    ASSERT_TRUE(tessellator.Tessellate(vertices, std::vector<int32_t> { 0, 1, 2, 3 },
        Tessellator::Contours::OnePolygon, triangles, 100));
    EXPECT_FALSE(triangles.empty());
    for (int32_t index : triangles) {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 4);
    }
}

TEST(TessellatorTest, KeepsTheWindingOfAConcavePolygon)
{
    // A comb of 40 teeth, counter-clockwise: GLU answers with strips and fans as it likes, and
    // every triangle must come out counter-clockwise with the comb's area.
    std::vector<double> vertices;
    std::vector<int32_t> indices;
    // The index is taken before the insertion, while the size still gives the position of the new
    // vertex.
    auto add = [&](double x, double y) {
        indices.push_back(static_cast<int32_t>(vertices.size() / 3));
        vertices.insert(vertices.end(), { x, y, 0 });
    };
    add(0, 0);
    add(80, 0);
    // Walks back from right to left along the top, which keeps the outline counter-clockwise after
    // the base edge. Each tooth is 1 wide and rises from 1 to 3.
    for (int tooth = 39; tooth >= 0; --tooth) {
        add(tooth * 2 + 2, 3);
        add(tooth * 2 + 1, 3);
        add(tooth * 2 + 1, 1);
        add(tooth * 2, 1);
    }
    Tessellator tessellator;
    std::vector<int32_t> triangles;
    ASSERT_TRUE(tessellator.Tessellate(
        vertices, indices, Tessellator::Contours::OnePolygon, triangles, 100000));
    // The outline has 2 + 40 * 4 = 162 vertices, so 160 triangles. The area is the 80 by 1 back
    // plus 40 teeth of area 2, 160 in all.
    EXPECT_EQ(triangles.size(), (indices.size() - 2) * 3);
    EXPECT_NEAR(Area(vertices, triangles), 80 * 1 + 40 * 2, 1e-6);
    // Each triangle is tested alone, because a total can hide a reversed or flat one. In a strip
    // every second triangle runs the other way round and has to be turned.
    for (size_t t = 0; t < triangles.size(); t += 3) {
        std::vector<int32_t> one(triangles.begin() + t, triangles.begin() + t + 3);
        EXPECT_GT(Area(vertices, one), 0) << "triangle " << t / 3;
    }
}

TEST(TessellatorTest, FailsWithoutOutputWhenItCannotFinish)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> vertices;
        std::vector<int32_t> indices;
        size_t maxIndices;
    };
    // The limit counts indices, not triangles: a square needs 6, so 5 is one too few. In the last
    // case index 3 is used with only three vertices.
    const Case cases[] = {
        { "room for less than both triangles", { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 },
            { 0, 1, 2, 3 }, 5 },
        { "a corner that is not a number", { 0, 0, 0, 1, 0, 0, nan, 1, 0, 0, 1, 0 }, { 0, 1, 2, 3 },
            100 },
        { "an index past the vertices", { 0, 0, 0, 1, 0, 0, 1, 1, 0 }, { 0, 1, 2, 3 }, 100 },
    };
    Tessellator tessellator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, to show that a failed call empties the list instead of leaving old or
        // partial triangles.
        std::vector<int32_t> triangles = { 1, 2, 3 };
        EXPECT_FALSE(tessellator.Tessellate(
            c.vertices, c.indices, Tessellator::Contours::OnePolygon, triangles, c.maxIndices));
        EXPECT_TRUE(triangles.empty());
    }
    // The object still works after failures.
    std::vector<int32_t> triangles;
    // A limit of exactly 6 is enough for the same square that failed with 5.
    EXPECT_TRUE(tessellator.Tessellate(
        cases[0].vertices, cases[0].indices, Tessellator::Contours::OnePolygon, triangles, 6));
    EXPECT_EQ(triangles.size(), 6u);
}

TEST(TessellatorTest, HugeAndTinyCoordinatesKeepTheirShape)
{
    // The outer corners end up at plus and minus the scale, as 2 * scale / 2. At 3e38 they are
    // just below the largest float, and products of such coordinates, like 1e60 or 1e-60, fit a
    // double but not a float.
    for (double scale : { 1e-30, 1e30, 3e38 }) {
        SCOPED_TRACE(scale);
        std::vector<double> vertices = kSquares;
        for (double& value : vertices)
            value *= scale / 2;
        Tessellator tessellator;
        std::vector<int32_t> triangles;
        ASSERT_TRUE(
            tessellator.Tessellate(vertices, std::vector<int32_t> { 0, 1, 2, 3, -1, 4, 5, 6, 7 },
                Tessellator::Contours::OnePolygon, triangles, 1000));
        // The same 8 triangles as for the square with a hole at its normal size.
        EXPECT_EQ(triangles.size(), 24u);
    }
}

} // namespace orbisk
