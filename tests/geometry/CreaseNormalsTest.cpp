/*
 * Crease normals are generated for small triangle lists and checked in two ways: against results
 * worked out by hand for a cube, a flat ring and malformed input, and against Reference, a slow
 * pairwise version of the same rule, on random triangle soups. Faces go in as point numbers ended
 * by -1; out come the normals, three floats each, and an index list laid out like the faces, four
 * entries per triangle. Corners of a point that are linked across shared edges form a fan and
 * share one normal.
 */
#include "geometry/CreaseNormals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace orbisk {

namespace {

using Triangle = std::array<int32_t, 3>;

std::vector<int32_t> FaceList(const std::vector<Triangle>& triangles)
{
    std::vector<int32_t> faces;
    for (const Triangle& t : triangles)
        faces.insert(faces.end(), { t[0], t[1], t[2], -1 });
    return faces;
}

// The unit cube, point x + 2y + 4z at (x, y, z), two triangles per side, wound outwards.
const std::vector<float> kCubePoints
    = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1 };
const std::vector<Triangle> kCube
    = { { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 }, { 0, 1, 5 }, { 0, 5, 4 }, { 2, 6, 7 },
          { 2, 7, 3 }, { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 } };

// Each triangle takes four index entries, so corner 1 of triangle 2 is entry 9. The corner must be
// 0 to 2: entry 3 is the -1 that ends the face.
std::array<float, 3> NormalOf(const CreaseNormals::Result& result, size_t triangle, int corner)
{
    int32_t k = result.normalIndex[triangle * 4 + size_t(corner)];
    return { result.normals[size_t(k) * 3], result.normals[size_t(k) * 3 + 1],
        result.normals[size_t(k) * 3 + 2] };
}

// The normal is the cross product of the two edges leaving corner 0, scaled to length 1. For the
// cube's first triangle, 0 2 3, the edges (0, 1, 0) and (1, 1, 0) give (0, 0, -1), outwards from
// the z = 0 side. A triangle without area divides 0 by 0 and returns NaN in all three axes, which
// Reference relies on.
std::array<float, 3> FaceNormal(const std::vector<float>& points, const Triangle& t)
{
    auto p = [&](int corner, int axis) { return points[size_t(t[corner]) * 3 + axis]; };
    float a[3], b[3];
    for (int axis = 0; axis < 3; ++axis) {
        a[axis] = p(1, axis) - p(0, axis);
        b[axis] = p(2, axis) - p(0, axis);
    }
    std::array<float, 3> n
        = { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& value : n)
        value /= length;
    return n;
}

void ExpectNear(std::array<float, 3> actual, std::array<float, 3> expected)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[axis], expected[axis], 1e-5) << "axis " << axis;
}

// The rule as stated, pair by pair at every point: the oracle for the sorted search that serves
// points with many corners.
CreaseNormals::Result Reference(
    const std::vector<Triangle>& triangles, const std::vector<float>& points, float angle)
{
    const size_t count = triangles.size();
    std::vector<std::array<float, 3>> normal(count);
    std::vector<bool> valid(count);
    for (size_t t = 0; t < count; ++t) {
        auto n = FaceNormal(points, triangles[t]);
        // One axis is enough to test, as a zero length makes all of them NaN. Points are read
        // without a range check, so Reference takes only triangles whose points exist.
        valid[t] = std::isfinite(n[0]);
        normal[t] = n;
    }
    CreaseNormals::Result result;
    // Corners of triangles without area are never visited below and keep this 0.
    result.normalIndex.assign(count * 4, 0);
    for (size_t t = 0; t < count; ++t)
        result.normalIndex[t * 4 + 3] = -1;
    // Links between corners around a point, -1 for none. A corner is numbered triangle * 3 + k,
    // and links are mutual: if prev[c] is d, then next[d] is c.
    std::vector<int32_t> prev(count * 3, -1), next(count * 3, -1);
    auto point = [&](int32_t c) { return triangles[size_t(c / 3)][size_t(c % 3)]; };
    // The point before corner c in its own triangle, wrapping round: for corner 5, the last of
    // triangle 1, it is the point of corner 4, and nextSide gives that of corner 3.
    auto prevSide = [&](int32_t c) { return point(c - c % 3 + (c + 2) % 3); };
    auto nextSide = [&](int32_t c) { return point(c - c % 3 + (c + 1) % 3); };
    auto dot = [&](int32_t a, int32_t b) {
        const auto& p = normal[size_t(a / 3)];
        const auto& q = normal[size_t(b / 3)];
        return double(p[0]) * q[0] + double(p[1]) * q[1] + double(p[2]) * q[2];
    };
    // The small allowance keeps rounding from cutting folds that lie right at the angle, such as
    // coplanar triangles at angle 0, where the cosine is 1.
    const double threshold = std::cos(double(angle)) - 1e-7;
    std::vector<std::vector<int32_t>> corners(points.size() / 3);
    for (size_t t = 0; t < count; ++t) {
        for (int k = 0; valid[t] && k < 3; ++k)
            corners[size_t(triangles[t][size_t(k)])].push_back(int32_t(t * 3) + k);
    }
    for (const auto& list : corners) {
        for (size_t a = 0; a < list.size(); ++a) {
            int32_t c = list[a];
            // Earlier corners choose first, and the search for c ends once both its sides are
            // taken. Where several triangles share an edge, the links therefore depend on the
            // order of the triangles.
            for (size_t b = a + 1; b < list.size() && (prev[c] < 0 || next[c] < 0); ++b) {
                int32_t d = list[b];
                // Equal points here mean that the two triangles run along the shared edge in
                // opposite directions, as neighbours with the same winding do. A pair gets one
                // link at most, even if both its edges match.
                if (prev[c] < 0 && next[d] < 0 && prevSide(c) == nextSide(d))
                    prev[c] = d, next[d] = c;
                else if (next[c] < 0 && prev[d] < 0 && nextSide(c) == prevSide(d))
                    next[c] = d, prev[d] = c;
            }
        }
    }
    for (const auto& list : corners) {
        for (int32_t c : list) {
            // Folds are cut only after all the linking is done, so a corner that loses a sharp
            // neighbour is not offered a flatter one instead. Both ends are cleared to keep the
            // links mutual.
            if (prev[c] >= 0 && dot(c, prev[c]) < threshold)
                next[prev[c]] = -1, prev[c] = -1;
            if (next[c] >= 0 && dot(c, next[c]) < threshold)
                prev[next[c]] = -1, next[c] = -1;
        }
        std::vector<bool> done(count * 3);
        for (int32_t c : list) {
            if (done[c])
                continue;
            // Normals are numbered in the order in which their fans are first met, by point and
            // then by corner. The soup test compares indices exactly, so this order matters.
            auto number = int32_t(result.normals.size() / 3);
            double sum[3] = { 0, 0, 0 };
            std::vector<int32_t> fan = { c };
            for (int32_t d = prev[c]; d >= 0 && d != c; d = prev[d])
                fan.push_back(d);
            // In a closed ring this second walk meets the same corners again; done keeps them from
            // being added twice.
            for (int32_t d = next[c]; d >= 0 && d != c; d = next[d])
                fan.push_back(d);
            for (int32_t d : fan) {
                if (done[d])
                    continue;
                done[d] = true;
                result.normalIndex[size_t(d / 3) * 4 + size_t(d % 3)] = number;
                for (int axis = 0; axis < 3; ++axis)
                    sum[axis] += normal[size_t(d / 3)][size_t(axis)];
            }
            // Unit normals are added, so each triangle weighs the same whatever its size. If they
            // cancel out, the normal becomes (1, 0, 0).
            double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            for (int axis = 0; axis < 3; ++axis)
                result.normals.push_back(
                    length > 1e-38 ? float(sum[axis] / length) : (axis == 0 ? 1.0f : 0.0f));
        }
    }
    return result;
}

} // namespace

TEST(CreaseNormalsTest, CubeFoldsAreCutBelowTheirAngleAndSmoothedAbove)
{
    CreaseNormals::Result sharp;
    ASSERT_TRUE(CreaseNormals::Generate(FaceList(kCube), kCubePoints, 0.5f, sharp));
    // The folds are 1.57 radians, above 0.5, so all are cut. The two triangles of a side still
    // join along their diagonal: 6 sides of 4 corners make 24 normals.
    EXPECT_EQ(sharp.normals.size(), 24u * 3);
    ASSERT_EQ(sharp.normalIndex.size(), kCube.size() * 4);
    for (size_t t = 0; t < kCube.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(sharp.normalIndex[t * 4 + 3], -1);
        for (int corner = 0; corner < 3; ++corner)
            ExpectNear(NormalOf(sharp, t, corner), FaceNormal(kCubePoints, kCube[t]));
    }

    CreaseNormals::Result smooth;
    ASSERT_TRUE(CreaseNormals::Generate(FaceList(kCube), kCubePoints, 2.0f, smooth));
    // At 2.0 no fold is cut, leaving one normal for each of the 8 points.
    EXPECT_EQ(smooth.normals.size(), 8u * 3);
    const float third = 1 / std::sqrt(3.0f);
    // Point 0 lies in two triangles of each of its three sides.
    ExpectNear(NormalOf(smooth, 0, 0), { -third, -third, -third });
    // Point 1 lies in two triangles of the +x side and one of each other side.
    const float sixth = 1 / std::sqrt(6.0f);
    // The sum is (2, -1, -1), of length sqrt(6).
    ExpectNear(NormalOf(smooth, 1, 2), { 2 * sixth, -sixth, -sixth });
}

TEST(CreaseNormalsTest, FansFollowSharedEdgesRunInOppositeDirections)
{
    // Six coplanar triangles around point 0 close a ring: one fan there, facing +z.
    std::vector<float> ring = { 0, 0, 0 };
    std::vector<Triangle> fan;
    for (int i = 0; i < 6; ++i) {
        ring.insert(ring.end(), { std::cos(i * 1.0472f), std::sin(i * 1.0472f), 0 });
        // The last triangle wraps to the first rim point: i = 5 gives 0, 6, 1.
        fan.push_back({ 0, i + 1, (i + 1) % 6 + 1 });
    }
    CreaseNormals::Result result;
    ASSERT_TRUE(CreaseNormals::Generate(FaceList(fan), ring, 0.5f, result));
    // One normal for the centre and one for each of the six rim points, whose two triangles join
    // along a spoke.
    EXPECT_EQ(result.normals.size(), 7u * 3);
    for (size_t t = 0; t < fan.size(); ++t)
        ExpectNear(NormalOf(result, t, 0), { 0, 0, 1 });

    // Two triangles that both run from point 0 to point 1 stay apart, even when flat.
    const std::vector<float> points = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0 };
    ASSERT_TRUE(
        CreaseNormals::Generate(FaceList({ { 0, 1, 2 }, { 0, 1, 3 } }), points, 3.0f, result));
    // Each triangle keeps three normals of its own. The result still held the ring's seven, so the
    // count also shows that Generate replaces what it is given.
    EXPECT_EQ(result.normals.size(), 6u * 3);
    EXPECT_NE(result.normalIndex[0], result.normalIndex[4]);
}

TEST(CreaseNormalsTest, GivesUpOnFacesOtherThanTrianglesAndOnASingleTriangle)
{
    // All the faces below name points that exist, so only the shape of the list can be the reason
    // for refusal.
    const std::vector<float> points = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
    struct Case {
        const char* name;
        std::vector<int32_t> faces;
    };
    const Case cases[] = {
        { "one triangle", { 0, 1, 2, -1 } },
        { "a quadrilateral", { 0, 1, 2, -1, 0, 1, 2, 3, -1 } },
        { "a face of two corners", { 0, 1, 2, -1, 0, 1, -1, 0, 2, 3, -1 } },
        { "no final -1", { 0, 1, 2, -1, 0, 2, 3 } },
        { "no faces", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreaseNormals::Result result;
        EXPECT_FALSE(CreaseNormals::Generate(c.faces, points, 0.5f, result));
        EXPECT_TRUE(result.normals.empty());
        EXPECT_TRUE(result.normalIndex.empty());
    }
}

TEST(CreaseNormalsTest, DegenerateAndOutOfRangeTrianglesJoinNoFan)
{
    const std::vector<float> points = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0 };
    // A flat quad of two triangles, then one without area and one naming point 9.
    CreaseNormals::Result result;
    ASSERT_TRUE(CreaseNormals::Generate(
        FaceList({ { 0, 1, 3 }, { 0, 3, 2 }, { 0, 0, 1 }, { 1, 9, 2 } }), points, 0.5f, result));
    // The flat quad alone yields normals, one per point; the other two triangles add none but do
    // not make Generate fail.
    EXPECT_EQ(result.normals.size(), 4u * 3);
    for (int32_t index : { result.normalIndex[8], result.normalIndex[9], result.normalIndex[12] })
        EXPECT_EQ(index, 0);
    ExpectNear(NormalOf(result, 0, 0), { 0, 0, 1 });
}

TEST(CreaseNormalsTest, ManyCornersAtOnePointLinkAsThePairwiseRuleDoes)
{
    // Triangle soups on a few points give points with far more corners than the pairwise search
    // serves, and edges shared by several triangles in both directions.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int pointCount = 5 + round % 4;
        std::vector<float> points;
        std::uniform_real_distribution<float> coordinate(-1, 1);
        for (int p = 0; p < pointCount * 3; ++p)
            points.push_back(coordinate(random));
        std::uniform_int_distribution<int32_t> pick(0, pointCount - 1);
        std::vector<Triangle> soup;
        for (int t = 0; t < 120; ++t)
            soup.push_back({ pick(random), pick(random), pick(random) });
        // Angles run from 0 to 2.7 in steps of 0.3, and each is used in two rounds with different
        // numbers of points.
        const float angle = 0.3f * float(round % 10);
        CreaseNormals::Result result;
        ASSERT_TRUE(CreaseNormals::Generate(FaceList(soup), points, angle, result));
        CreaseNormals::Result expected = Reference(soup, points, angle);
        // Indices must match exactly, which checks both the fans and their numbering; the normals
        // may differ by rounding.
        EXPECT_EQ(result.normalIndex, expected.normalIndex);
        ASSERT_EQ(result.normals.size(), expected.normals.size());
        for (size_t i = 0; i < result.normals.size(); ++i)
            EXPECT_NEAR(result.normals[i], expected.normals[i], 1e-5);
    }
}

} // namespace orbisk
