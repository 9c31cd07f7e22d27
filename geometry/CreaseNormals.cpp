#include "geometry/CreaseNormals.h"

#include "geometry/GeometryMath.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// Below this many corners a vertex links its corners by trying every pair, as the rule is
// stated; above it a sorted search gives the same links without the quadratic cost, which a
// file naming one point in a million triangles would otherwise make unbounded.
constexpr size_t kPairwiseCorners = 32;
// The normal index of a corner whose fan is not averaged yet.
constexpr int32_t kUnassigned = -2;

// Corners are numbered 3 t + k for corner k of triangle t. The previous side of a corner is the
// edge to the triangle's corner k + 2, the next side the edge to corner k + 1. Links join corners
// of one point only, so they are kept for one point at a time, by position in its corner group:
// lists over every corner would cost 8 bytes a corner for the whole build.
class CreaseBuilder {
public:
    CreaseBuilder(std::span<const int32_t> faces, int32_t triangles, size_t pointCount)
        : m_faces(faces)
        , m_triangles(triangles)
        , m_pointCount(pointCount)
    {
    }

    void Build(std::span<const float> coordinates, double cosCrease, CreaseNormals::Result& out);

private:
    int32_t Point(int32_t corner) const { return m_faces[size_t(corner / 3) * 4 + corner % 3]; }
    int32_t PrevSidePoint(int32_t corner) const
    {
        return Point(corner - corner % 3 + (corner + 2) % 3);
    }
    int32_t NextSidePoint(int32_t corner) const
    {
        return Point(corner - corner % 3 + (corner + 1) % 3);
    }
    double FaceDot(int32_t a, int32_t b) const
    {
        const float* p = &m_faceNormals[size_t(a / 3) * 3];
        const float* q = &m_faceNormals[size_t(b / 3) * 3];
        return double(p[0]) * q[0] + double(p[1]) * q[1] + double(p[2]) * q[2];
    }
    void LinkPrev(int32_t a, int32_t b)
    {
        m_prev[size_t(a)] = b;
        m_next[size_t(b)] = a;
    }
    void LinkNext(int32_t a, int32_t b)
    {
        m_next[size_t(a)] = b;
        m_prev[size_t(b)] = a;
    }

    void InitTriangles(std::span<const float> coordinates);
    void GroupCorners();
    void LinkPairwise(std::span<const int32_t> corners);
    void LinkSorted(std::span<const int32_t> corners);
    void AverageNormals(
        std::span<const int32_t> corners, double threshold, CreaseNormals::Result& out);

    std::span<const int32_t> m_faces;
    int32_t m_triangles;
    size_t m_pointCount;
    std::vector<float> m_faceNormals;
    std::vector<uint8_t> m_valid;
    // Corners of valid triangles grouped by point, in the order they were added.
    std::vector<int32_t> m_cornerStart;
    std::vector<int32_t> m_corners;
    // The links of the point at hand: positions in its corner group, -1 for none.
    std::vector<int32_t> m_prev;
    std::vector<int32_t> m_next;
};

void CreaseBuilder::InitTriangles(std::span<const float> coordinates)
{
    m_faceNormals.assign(size_t(m_triangles) * 3, 0.0f);
    m_valid.assign(m_triangles, 0);
    for (int32_t t = 0; t < m_triangles; ++t) {
        const int32_t* corner = &m_faces[size_t(t) * 4];
        bool inRange = true;
        for (int k = 0; k < 3; ++k)
            inRange = inRange && corner[k] >= 0 && size_t(corner[k]) < m_pointCount;
        if (!inRange)
            continue;
        const float* p0 = &coordinates[size_t(corner[0]) * 3];
        const float* p1 = &coordinates[size_t(corner[1]) * 3];
        const float* p2 = &coordinates[size_t(corner[2]) * 3];
        double a[3] = { double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2] };
        double b[3] = { double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2] };
        double n[3]
            = { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
        if (!NormalizeVector(n))
            continue;
        m_valid[t] = 1;
        for (int i = 0; i < 3; ++i)
            m_faceNormals[size_t(t) * 3 + i] = static_cast<float>(n[i]);
    }
}

void CreaseBuilder::GroupCorners()
{
    m_cornerStart.assign(m_pointCount + 1, 0);
    for (int32_t t = 0; t < m_triangles; ++t) {
        if (m_valid[t]) {
            for (int k = 0; k < 3; ++k)
                ++m_cornerStart[size_t(Point(t * 3 + k)) + 1];
        }
    }
    for (size_t p = 0; p < m_pointCount; ++p)
        m_cornerStart[p + 1] += m_cornerStart[p];
    m_corners.resize(size_t(m_cornerStart[m_pointCount]));
    // Each point's start serves as its fill position, ending at the next point's start; moved up
    // by one afterwards, the starts are back.
    for (int32_t t = 0; t < m_triangles; ++t) {
        if (m_valid[t]) {
            for (int k = 0; k < 3; ++k)
                m_corners[size_t(m_cornerStart[size_t(Point(t * 3 + k))]++)] = t * 3 + k;
        }
    }
    for (size_t p = m_pointCount; p > 0; --p)
        m_cornerStart[p] = m_cornerStart[p - 1];
    m_cornerStart[0] = 0;
}

// Two corners become neighbours when their triangles share the edge through the point and run
// along it in opposite directions; each corner takes the first such partner after it.
void CreaseBuilder::LinkPairwise(std::span<const int32_t> corners)
{
    // Each pair compares side points: looked up once per corner, not once per pair.
    const auto size = static_cast<int32_t>(corners.size());
    int32_t prevSide[kPairwiseCorners];
    int32_t nextSide[kPairwiseCorners];
    for (int32_t a = 0; a < size; ++a) {
        prevSide[a] = PrevSidePoint(corners[size_t(a)]);
        nextSide[a] = NextSidePoint(corners[size_t(a)]);
    }
    for (int32_t a = 0; a < size; ++a) {
        for (int32_t b = a + 1; b < size && (m_prev[size_t(a)] < 0 || m_next[size_t(a)] < 0); ++b) {
            if (m_prev[size_t(a)] < 0 && m_next[size_t(b)] < 0 && prevSide[a] == nextSide[b])
                LinkPrev(a, b);
            else if (m_next[size_t(a)] < 0 && m_prev[size_t(b)] < 0 && nextSide[a] == prevSide[b])
                LinkNext(a, b);
        }
    }
}

namespace {

struct SideEntry {
    int32_t point;
    int32_t position;
    bool operator<(const SideEntry& other) const
    {
        return point != other.point ? point < other.point : position < other.position;
    }
};

// The entries of one side, sorted by (point, position), with a skip list past entries whose
// corner is linked on that side already.
class SideIndex {
public:
    template <typename PointOf> SideIndex(std::span<const int32_t> corners, PointOf pointOf)
    {
        m_entries.reserve(corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            m_entries.push_back({ pointOf(corners[i]), static_cast<int32_t>(i) });
        std::sort(m_entries.begin(), m_entries.end());
        m_jump.resize(m_entries.size());
        for (size_t i = 0; i < m_jump.size(); ++i)
            m_jump[i] = static_cast<int32_t>(i);
    }

    // The position of the first entry for point after position `after` whose corner is still
    // free on this side; -1 when there is none.
    template <typename IsLinked> int32_t FindFree(int32_t point, int32_t after, IsLinked isLinked)
    {
        auto size = static_cast<int32_t>(m_entries.size());
        auto start = static_cast<int32_t>(
            std::lower_bound(m_entries.begin(), m_entries.end(), SideEntry { point, after + 1 })
            - m_entries.begin());
        int32_t r = start;
        while (r < size && isLinked(m_entries[r].position))
            r = m_jump[r] > r ? m_jump[r] : r + 1;
        for (int32_t i = start; i < r;) {
            int32_t next = m_jump[i] > i ? m_jump[i] : i + 1;
            m_jump[i] = r;
            i = next;
        }
        return r < size && m_entries[r].point == point ? m_entries[r].position : -1;
    }

private:
    std::vector<SideEntry> m_entries;
    std::vector<int32_t> m_jump;
};

} // namespace

// The same links as LinkPairwise: for each corner, the first later corner that can take its
// previous side and the first that can take its next side, the previous side winning when one
// corner could take both.
void CreaseBuilder::LinkSorted(std::span<const int32_t> corners)
{
    SideIndex nextSides(corners, [this](int32_t d) { return NextSidePoint(d); });
    SideIndex prevSides(corners, [this](int32_t d) { return PrevSidePoint(d); });
    auto nextLinked = [&](int32_t position) { return m_next[size_t(position)] >= 0; };
    auto prevLinked = [&](int32_t position) { return m_prev[size_t(position)] >= 0; };
    const auto size = static_cast<int32_t>(corners.size());
    for (int32_t a = 0; a < size; ++a) {
        const int32_t c = corners[size_t(a)];
        int32_t p
            = m_prev[size_t(a)] < 0 ? nextSides.FindFree(PrevSidePoint(c), a, nextLinked) : -1;
        int32_t q
            = m_next[size_t(a)] < 0 ? prevSides.FindFree(NextSidePoint(c), a, prevLinked) : -1;
        if (p >= 0)
            LinkPrev(a, p);
        if (q >= 0 && q == p)
            q = prevSides.FindFree(NextSidePoint(c), p, prevLinked);
        if (q >= 0)
            LinkNext(a, q);
    }
}

void CreaseBuilder::AverageNormals(
    std::span<const int32_t> corners, double threshold, CreaseNormals::Result& out)
{
    const auto size = static_cast<int32_t>(corners.size());
    for (int32_t a = 0; a < size; ++a) {
        const int32_t c = corners[size_t(a)];
        int32_t b = m_prev[size_t(a)];
        if (b >= 0 && FaceDot(c, corners[size_t(b)]) < threshold) {
            m_prev[size_t(a)] = -1;
            m_next[size_t(b)] = -1;
        }
        b = m_next[size_t(a)];
        if (b >= 0 && FaceDot(c, corners[size_t(b)]) < threshold) {
            m_next[size_t(a)] = -1;
            m_prev[size_t(b)] = -1;
        }
    }
    // A corner of a valid triangle is done once its normal index is no longer kUnassigned.
    auto done = [&out](int32_t corner) {
        return out.normalIndex[size_t(corner / 3) * 4 + corner % 3] != kUnassigned;
    };
    for (int32_t a = 0; a < size; ++a) {
        const int32_t c = corners[size_t(a)];
        if (done(c))
            continue;
        auto number = static_cast<int32_t>(out.normals.size() / 3);
        double sum[3] = { 0, 0, 0 };
        auto take = [&](int32_t corner) {
            out.normalIndex[size_t(corner / 3) * 4 + corner % 3] = number;
            const float* n = &m_faceNormals[size_t(corner / 3) * 3];
            for (int i = 0; i < 3; ++i)
                sum[i] += n[i];
        };
        take(c);
        for (int32_t b = m_prev[size_t(a)]; b >= 0 && !done(corners[size_t(b)]);
             b = m_prev[size_t(b)])
            take(corners[size_t(b)]);
        for (int32_t b = m_next[size_t(a)]; b >= 0 && !done(corners[size_t(b)]);
             b = m_next[size_t(b)])
            take(corners[size_t(b)]);
        if (!NormalizeVector(sum)) {
            sum[0] = 1;
            sum[1] = sum[2] = 0;
        }
        for (int i = 0; i < 3; ++i)
            out.normals.push_back(static_cast<float>(sum[i]));
    }
}

void CreaseBuilder::Build(
    std::span<const float> coordinates, double cosCrease, CreaseNormals::Result& out)
{
    InitTriangles(coordinates);
    GroupCorners();

    out.normals.clear();
    // Usually about one normal per point; more where folds cut fans. Room for exactly that
    // spares the copy that trimming a larger reserve makes while everything else is alive.
    out.normals.reserve(m_pointCount * 3);
    // Corners of triangles that join no fan take normal 0.
    out.normalIndex.resize(size_t(m_triangles) * 4);
    for (int32_t t = 0; t < m_triangles; ++t) {
        int32_t* corner = &out.normalIndex[size_t(t) * 4];
        const int32_t first = m_valid[t] ? kUnassigned : 0;
        corner[0] = corner[1] = corner[2] = first;
        corner[3] = -1;
    }

    const double threshold = cosCrease - 1e-7;
    for (size_t p = 0; p < m_pointCount; ++p) {
        std::span<const int32_t> corners(
            m_corners.data() + m_cornerStart[p], size_t(m_cornerStart[p + 1] - m_cornerStart[p]));
        m_prev.assign(corners.size(), -1);
        m_next.assign(corners.size(), -1);
        if (corners.size() > kPairwiseCorners)
            LinkSorted(corners);
        else if (corners.size() >= 2)
            LinkPairwise(corners);
        AverageNormals(corners, threshold, out);
        if (out.firstFanPoint < 0 && !out.normals.empty())
            out.firstFanPoint = static_cast<int32_t>(p);
    }
    if (out.normals.capacity() > out.normals.size() + out.normals.size() / 4)
        out.normals.shrink_to_fit();
}

} // namespace

bool CreaseNormals::Generate(std::span<const int32_t> triangles, std::span<const float> coordinates,
    float creaseAngle, Result& result)
{
    result.normals.clear();
    result.normalIndex.clear();
    result.firstFanPoint = -1;
    if (triangles.size() % 4 != 0 || triangles.size() / 4 < 2)
        return false;
    for (size_t i = 0; i < triangles.size(); i += 4) {
        if (triangles[i] == -1 || triangles[i + 1] == -1 || triangles[i + 2] == -1
            || triangles[i + 3] != -1)
            return false;
    }
    CreaseBuilder builder(
        triangles, static_cast<int32_t>(triangles.size() / 4), coordinates.size() / 3);
    builder.Build(coordinates, std::cos(double(creaseAngle)), result);
    return true;
}

} // namespace orbisk
