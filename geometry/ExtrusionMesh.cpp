/*
 * Sweeps a cross-section along a spine and writes the resulting triangles as index lists for the
 * face-set base class. Apply empties the lists and runs a Sweep, which reads the fields, finds a
 * starting frame, places one ring of points per spine point, joins neighbouring rings with bands
 * and adds caps to an open spine. Texture coordinates come last, and their layout must match the
 * indices already emitted. Coordinates and texture coordinates have separate index lists because a
 * closed section or spine shares points at its seam but needs different texture values there.
 */
#include "geometry/ExtrusionMesh.h"

#include "core/FieldValue.h"
#include "geometry/GeometryReports.h"
#include "geometry/IndexedFaceSetMesh.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/NodeFields.h"

#include <cmath>

namespace orbisk {

namespace {

struct V3 {
    double x = 0;
    double y = 0;
    double z = 0;

    V3 operator+(const V3& o) const { return { x + o.x, y + o.y, z + o.z }; }
    V3 operator-(const V3& o) const { return { x - o.x, y - o.y, z - o.z }; }
    V3 operator*(double s) const { return { x * s, y * s, z * s }; }
    double Dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
    double LengthSquared() const { return Dot(*this); }
    V3 Cross(const V3& o) const
    {
        return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x };
    }
    V3 Normalized() const
    {
        double length = std::sqrt(LengthSquared());
        // A vector too short to divide by, or one with a length that is not finite, is returned
        // unchanged, so callers that need a unit vector test the length first.
        return length > 1e-38 && std::isfinite(length) ? *this * (1 / length) : *this;
    }
};

// The tolerance applies to each axis separately, and a NaN coordinate makes the points differ.
bool SamePoint(const V3& a, const V3& b)
{
    return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6 && std::abs(a.z - b.z) < 1e-6;
}

// A corner of a generated triangle: the ring whose point it uses, the ring whose texture
// coordinate it takes (they differ only on the band that closes a closed spine) and the
// cross-section point.
struct RingCorner {
    int64_t ring;
    int64_t texRing;
    // On the quad that closes a section this equals the ring size. EmitTriangle wraps it to point
    // 0 for the coordinate but keeps it for the texture, which has an extra column there.
    int64_t point;
};

} // namespace

// One sweep: the spine frames, the rings, the bands between them, the caps and the texture
// coordinates, written into the mesh's four sweep lists.
class ExtrusionMesh::Sweep {
public:
    Sweep(ExtrusionMesh& mesh, GeometryReporter& reporter)
        : m_mesh(mesh)
        , m_reporter(reporter)
    {
    }

    void Run();

private:
    void ComputeFirstY();
    void ComputeFirstZ();
    V3 ComputeY(size_t i, const V3& previous) const;
    V3 ComputeZ(size_t i, const V3& previous) const;
    void MakeRing(size_t i, const V3& y, const V3& z);
    bool RingMatchesFirst(size_t i) const;
    void EmitBand(int64_t from, int64_t to, int64_t texTo);
    void EmitQuad(RingCorner a, RingCorner b, RingCorner d, RingCorner e);
    void EmitTriangle(RingCorner a, RingCorner b, RingCorner d);
    void EmitCap(int64_t ring, int64_t texBase, bool reverse);
    void MakeTexCoords(int caps);

    ExtrusionMesh& m_mesh;
    GeometryReporter& m_reporter;
    std::vector<V3> m_spine;
    std::vector<double> m_crossSection; // x, z per point
    FloatList m_scale;
    FloatList m_orientation;
    size_t m_spineCount = 0;
    size_t m_sectionCount = 0;
    // n', and 1 when the cross-section is closed.
    int64_t m_ring = 0;
    // Added to m_ring it gives the number of texture columns per ring. A square given as five
    // points with the last equal to the first has m_ring 4 and an extra of 1.
    int64_t m_closedExtra = 0;
    bool m_useScale = false;
    bool m_useOrientation = false;
    // Set by ComputeFirstY and read by ComputeFirstZ and Run; while it is true, every ring uses
    // the first frame.
    bool m_collinear = false;
    V3 m_y0;
    V3 m_z0;
};

// The order matters: sizes are fixed and checked first, then the first frame is found, then rings
// are appended in spine order, because indices are computed from ring numbers. An early return
// leaves the sweep lists empty.
void ExtrusionMesh::Sweep::Run()
{
    Node* node = m_mesh.GetOwner();
    FloatList spine = ReadFloatList<kMFVec3f>(node, { BuiltinType::Extrusion, "spine" });
    FloatList section = ReadFloatList<kMFVec2f>(node, { BuiltinType::Extrusion, "crossSection" });
    m_scale = ReadFloatList<kMFVec2f>(node, { BuiltinType::Extrusion, "scale" });
    m_orientation = ReadFloatList<kMFRotation>(node, { BuiltinType::Extrusion, "orientation" });
    m_spineCount = spine.size() / 3;
    m_sectionCount = section.size() / 2;
    for (size_t i = 0; i < m_spineCount; ++i)
        m_spine.push_back({ spine[i * 3], spine[i * 3 + 1], spine[i * 3 + 2] });
    m_crossSection.assign(section.begin(), section.begin() + m_sectionCount * 2);

    const size_t n = m_sectionCount;
    const size_t spineCount = m_spineCount;
    m_mesh.m_spineClosed = spineCount > 1 && SamePoint(m_spine[0], m_spine[spineCount - 1]);
    if (n < 1 || spineCount < 2)
        return;
    // A section of one point compares equal to itself and counts as closed, which leaves a ring
    // size of 0 and is turned away below.
    m_mesh.m_crossSectionClosed = std::abs(m_crossSection[0] - m_crossSection[(n - 1) * 2]) < 1e-6
        && std::abs(m_crossSection[1] - m_crossSection[(n - 1) * 2 + 1]) < 1e-6;
    m_closedExtra = m_mesh.m_crossSectionClosed ? 1 : 0;
    m_ring = static_cast<int64_t>(n) - m_closedExtra;
    m_mesh.m_ringSize = static_cast<int32_t>(m_ring);
    // A cross-section of fewer than two distinct points sweeps no surface.
    if (m_ring < 2)
        return;

    // Two triangles per band segment and two caps: refuse what no mesh could hold, before
    // anything is allocated for it.
    const auto rings = static_cast<int64_t>(spineCount);
    // These are upper bounds. A closed square on a two-point spine counts 2 x 2 x 4 + 2 x 4 = 24
    // triangles, though its one band and two caps need just 12. The 16 points are exact when both
    // caps are made.
    const int64_t triangles = 2 * rings * m_ring + 2 * m_ring;
    const int64_t points = (rings + 2) * m_ring;
    if (triangles > int64_t(RmMeshBuilder::kMaxFaces)
        || points > int64_t(RmMeshBuilder::kMaxVertices)) {
        m_reporter.Warning(
            kMsgGeometryTooLarge, { "Extrusion", DecimalText(std::max(triangles, points)) });
        return;
    }

    const size_t scales = m_scale.size() / 2;
    const size_t orientations = m_orientation.size() / 4;
    m_useScale = true;
    // One scale serves every ring; otherwise there must be at least one per spine point, and
    // surplus entries are ignored. A shorter list, even an empty one, is dropped entirely with a
    // warning. Orientations follow the same rule.
    if (scales != 1 && scales < spineCount) {
        m_reporter.Warning(kMsgExtrusionScaleCount);
        m_useScale = false;
    }
    m_useOrientation = true;
    if (orientations != 1 && orientations < spineCount) {
        m_reporter.Warning(kMsgExtrusionOrientationCount);
        m_useOrientation = false;
    }

    // Y has to come first, since ComputeFirstZ reads both m_y0 and m_collinear.
    ComputeFirstY();
    ComputeFirstZ();
    m_mesh.m_sweepPoints.reserve(size_t(points) * 3);
    m_mesh.m_sweepCoordIndex.reserve(size_t(triangles) * 4 + size_t(m_ring) * 2 + 4);
    m_mesh.m_sweepTexCoordIndex.reserve(m_mesh.m_sweepCoordIndex.capacity());

    V3 y = m_y0;
    V3 z = m_z0;
    for (size_t i = 0; i < spineCount; ++i) {
        // A repeated spine point gives no direction of its own, so its ring keeps the previous
        // frame.
        if (i > 0 && !m_collinear && !SamePoint(m_spine[i - 1], m_spine[i])) {
            V3 previousZ = z;
            y = ComputeY(i, y);
            z = ComputeZ(i, z);
            // The cross product changes sign when the spine bends the other way. Without the flip
            // the section would turn by half a circle between two rings and the band would be
            // twisted.
            if (z.Dot(previousZ) < 0)
                z = z * -1;
        }
        MakeRing(i, y, z);
        const auto ring = static_cast<int64_t>(i);
        // Ring i has to be placed before it can be compared. If scale or orientation makes it
        // differ from ring 0, the band goes to the last ring's own points instead.
        if (m_mesh.m_spineClosed && i == spineCount - 1 && RingMatchesFirst(i)) {
            // The last band closes on ring 0's points, keeping the last ring's texture
            // coordinates; the last ring's own points stay unused.
            EmitBand(ring - 1, 0, ring);
            break;
        }
        if (i > 0)
            EmitBand(ring - 1, ring, ring);
    }

    int caps = 0;
    if (!m_mesh.m_spineClosed) {
        // Cap texture coordinates start after those of all the rings. For a closed square on two
        // spine points that is 2 x 5 = 10, and the end cap follows at 14, or at 10 when there is
        // no begin cap.
        int64_t texNext = rings * (m_ring + m_closedExtra);
        if (ReadBool(node, { BuiltinType::Extrusion, "beginCap" }, true)) {
            // The two caps face opposite ways along the spine, hence the opposite winding.
            EmitCap(0, texNext, m_mesh.m_nodeCcw);
            texNext += m_ring;
            ++caps;
        }
        if (ReadBool(node, { BuiltinType::Extrusion, "endCap" }, true)) {
            EmitCap(rings - 1, texNext, !m_mesh.m_nodeCcw);
            ++caps;
        }
    }
    MakeTexCoords(caps);
}

// Finds the first y axis and decides whether the spine is straight. It takes the direction into
// the anchor point (point 0 when closed, point 1 when open) and looks for a later point off that
// line. If all points coincide, y stays (0, 1, 0) and the spine counts as collinear.
void ExtrusionMesh::Sweep::ComputeFirstY()
{
    const size_t count = m_spineCount;
    m_y0 = { 0, 1, 0 };
    m_collinear = true;
    const bool closed = m_mesh.m_spineClosed;
    const size_t a = closed ? 0 : 1;
    const V3 pointA = m_spine[a];
    V3 d = pointA - (closed ? m_spine[count - 2] : m_spine[0]);
    size_t from = a + 1;
    bool searched = false;
    // The step into the anchor has practically no length, so the direction is taken to the first
    // later point that is clearly apart from it.
    if (d.LengthSquared() < 1e-6) {
        searched = true;
        size_t p = a + 1;
        while (p < count && (m_spine[p] - pointA).LengthSquared() <= 1e-6)
            ++p;
        if (p == count)
            return;
        d = m_spine[p] - pointA;
        from = p + 1;
    }
    for (size_t q = from; q < count; ++q) {
        V3 w = m_spine[q] - pointA;
        // The cross product vanishes for parallel vectors, so a squared length above the tolerance
        // proves a bend.
        if (d.Cross(w).LengthSquared() > 1e-6) {
            m_collinear = false;
            // A closed spine's first axis runs from the point before the seam to the one after.
            m_y0 = closed && !searched && q == 1 ? (w + d).Normalized() : d.Normalized();
            return;
        }
    }
    m_y0 = d.Normalized();
}

void ExtrusionMesh::Sweep::ComputeFirstZ()
{
    const size_t count = m_spineCount;
    m_z0 = { 0, 0, 1 };
    // For a spine along x, the turning axis is (0, 0, -1) and the angle 90 degrees, so z stays (0,
    // 0, 1). A spine along the y axis, up or down, gives no turning axis and keeps the default z.
    if (m_collinear) {
        // Turn the y axis onto the spine; z turns with it.
        V3 axis = V3 { 0, 1, 0 }.Cross(m_y0);
        if (axis.LengthSquared() < 1e-6)
            return;
        // Rounding can push a unit vector's component slightly past 1 or -1, where acos would
        // return NaN.
        double angle = m_y0.y > 1 ? 0.0 : std::acos(std::max(-1.0, m_y0.y));
        RmVector turned = RmRotateVector(
            { 0, 0, 1 }, { float(axis.x), float(axis.y), float(axis.z) }, float(angle));
        m_z0 = { turned.x, turned.y, turned.z };
        return;
    }
    // A bend needs at least three spine points, so corner(1) stays in range here. The result is
    // perpendicular to both segments that meet at the point.
    auto corner = [&](size_t j) {
        return (m_spine[j + 1] - m_spine[j]).Cross(m_spine[j - 1] - m_spine[j]);
    };
    V3 c = m_mesh.m_spineClosed ? (m_spine[1] - m_spine[0]).Cross(m_spine[count - 2] - m_spine[0])
                                : corner(1);
    // A straight stretch at the start has no usable normal, so the first corner that really bends
    // supplies it.
    for (size_t j = 1; c.LengthSquared() < 1e-6 && j + 1 < count; ++j)
        c = corner(j);
    // A spine whose corners all lie on lines keeps the default z.
    if (c.LengthSquared() > 0 && std::isfinite(c.LengthSquared()))
        m_z0 = c * (1 / std::sqrt(c.LengthSquared()));
}

// Between the ends, y follows the chord from the previous point to the next. For the spine
// (0,0,0), (0,1,0), (1,1,0), ring 1 gets (1,1,0) scaled to unit length, halfway between the two
// segments. On a closed spine the chord at the end reaches across the seam. A chord of nearly no
// length keeps the previous axis.
V3 ExtrusionMesh::Sweep::ComputeY(size_t i, const V3& previous) const
{
    const size_t last = m_spineCount - 1;
    V3 y;
    if (i > 0 && i < last)
        y = m_spine[i + 1] - m_spine[i - 1];
    else if (m_mesh.m_spineClosed)
        y = m_spine[1] - m_spine[last - 1];
    else if (i == last)
        y = m_spine[last] - m_spine[last - 1];
    else
        y = m_spine[1] - m_spine[0];
    return y.LengthSquared() < 1e-6 ? previous : y.Normalized();
}

// Takes the normal of the plane through a spine point and its two neighbours. Where these lie on
// one line there is no such plane, and the previous z carries on. The sign depends on the bend,
// which is why Run compares the result with the previous z.
V3 ExtrusionMesh::Sweep::ComputeZ(size_t i, const V3& previous) const
{
    const size_t count = m_spineCount;
    if (count <= 2)
        return previous;
    size_t j = i == 0 ? 1 : (i == count - 1 ? count - 2 : i);
    V3 c = (m_spine[j + 1] - m_spine[j]).Cross(m_spine[j - 1] - m_spine[j]);
    if (c.LengthSquared() < 1e-6 || !std::isfinite(c.LengthSquared()))
        return previous;
    return c * (1 / std::sqrt(c.LengthSquared()));
}

// Appends exactly m_ring points, so point k of ring i has index i x m_ring + k; EmitTriangle and
// EmitCap rely on this. The repeated last point of a closed section is left out.
void ExtrusionMesh::Sweep::MakeRing(size_t i, const V3& y, const V3& z)
{
    const V3 x = y.Cross(z);
    const size_t scaleAt = m_scale.size() / 2 == 1 ? 0 : i;
    const size_t turnAt = m_orientation.size() / 4 == 1 ? 0 : i;
    double sx = 1;
    double sz = 1;
    if (m_useScale) {
        sx = m_scale[scaleAt * 2];
        sz = m_scale[scaleAt * 2 + 1];
    }
    RmMatrix turn = RmIdentity();
    if (m_useOrientation) {
        const float* r = &m_orientation[turnAt * 4];
        turn = RmRotation({ r[0], r[1], r[2] }, r[3]);
    }
    for (int64_t k = 0; k < m_ring; ++k) {
        // Scale comes first, then the orientation, both in the section's own plane, and only then
        // is the point carried onto the ring's axes. In another order a non-uniform scale would
        // skew a turned section.
        RmVector p = { float(m_crossSection[size_t(k) * 2] * sx), 0,
            float(m_crossSection[size_t(k) * 2 + 1] * sz) };
        p = RmTransformPoint(p, turn);
        V3 placed = x * p.x + y * p.y + z * p.z + m_spine[i];
        m_mesh.m_sweepPoints.insert(
            m_mesh.m_sweepPoints.end(), { float(placed.x), float(placed.y), float(placed.z) });
    }
}

bool ExtrusionMesh::Sweep::RingMatchesFirst(size_t i) const
{
    const auto& points = m_mesh.m_sweepPoints;
    const size_t last = i * size_t(m_ring) * 3;
    for (size_t k = 0; k < size_t(m_ring) * 3; ++k) {
        // Written as a negated test so that a NaN coordinate counts as a mismatch.
        if (!(std::abs(points[last + k] - points[k]) <= 0.001f))
            return false;
    }
    return true;
}

void ExtrusionMesh::Sweep::EmitBand(int64_t from, int64_t to, int64_t texTo)
{
    for (int64_t k = 0; k + 1 < m_ring; ++k)
        EmitQuad({ from, from, k }, { from, from, k + 1 }, { to, texTo, k + 1 }, { to, texTo, k });
    // A closed section needs one more quad, from its last point back to the first. With m_ring = 4
    // it runs from point 3 to point 4, which wraps to point 0 while keeping texture column 4.
    if (m_closedExtra) {
        const int64_t k = m_ring - 1;
        EmitQuad({ from, from, k }, { from, from, k + 1 }, { to, texTo, k + 1 }, { to, texTo, k });
    }
}

void ExtrusionMesh::Sweep::EmitQuad(RingCorner a, RingCorner b, RingCorner d, RingCorner e)
{
    EmitTriangle(a, b, d);
    EmitTriangle(a, d, e);
}

void ExtrusionMesh::Sweep::EmitTriangle(RingCorner a, RingCorner b, RingCorner d)
{
    // Exchanging two corners reverses the winding, so this single place handles ccw FALSE for all
    // bands.
    if (!m_mesh.m_nodeCcw)
        std::swap(a, d);
    for (const RingCorner& corner : { a, b, d }) {
        // With m_ring = 4 and a closed section, point 4 of ring 1 gives coordinate 1 x 4 + 0 = 4
        // but texture coordinate 1 x 5 + 4 = 9. Both lists grow in step, separators included.
        m_mesh.m_sweepCoordIndex.push_back(
            static_cast<int32_t>(corner.ring * m_ring + corner.point % m_ring));
        m_mesh.m_sweepTexCoordIndex.push_back(
            static_cast<int32_t>(corner.texRing * (m_ring + m_closedExtra) + corner.point));
    }
    m_mesh.m_sweepCoordIndex.push_back(-1);
    m_mesh.m_sweepTexCoordIndex.push_back(-1);
}

// The cap gets its own copy of the ring's points, so it has no indices in common with the bands
// beside it. Run's point limit already counts two such copies.
void ExtrusionMesh::Sweep::EmitCap(int64_t ring, int64_t texBase, bool reverse)
{
    auto& points = m_mesh.m_sweepPoints;
    const auto pointBase = static_cast<int64_t>(points.size() / 3);
    const size_t from = size_t(ring * m_ring) * 3;
    for (size_t k = 0; k < size_t(m_ring) * 3; ++k)
        points.push_back(points[from + k]);
    // An open cross-section's cap repeats its first corner at the end.
    const size_t n = m_sectionCount;
    const bool exactlyClosed = m_crossSection[0] == m_crossSection[(n - 1) * 2]
        && m_crossSection[1] == m_crossSection[(n - 1) * 2 + 1];
    const int64_t corners = exactlyClosed ? m_ring : m_ring + 1;
    for (int64_t j = 0; j < corners; ++j) {
        // With m_ring = 4 the reversed order is 3, 2, 1, 0, and the modulo leads a further corner
        // back to the first one used.
        int64_t k = reverse ? m_ring - 1 - j % m_ring : j % m_ring;
        m_mesh.m_sweepCoordIndex.push_back(static_cast<int32_t>(pointBase + k));
        m_mesh.m_sweepTexCoordIndex.push_back(static_cast<int32_t>(texBase + k));
    }
    m_mesh.m_sweepCoordIndex.push_back(-1);
    m_mesh.m_sweepTexCoordIndex.push_back(-1);
}

// Values are written ring by ring and then cap by cap, the same layout the emitted indices assume.
// Across a ring s is the share of the section's outline, and along the sweep t is the share of the
// spine's length.
void ExtrusionMesh::Sweep::MakeTexCoords(int caps)
{
    auto& tex = m_mesh.m_sweepTexCoords;
    const size_t perRing = size_t(m_ring + m_closedExtra);
    std::vector<double> along(m_spineCount, 0.0);
    for (size_t i = 1; i < m_spineCount; ++i)
        along[i] = along[i - 1] + std::sqrt((m_spine[i] - m_spine[i - 1]).LengthSquared());
    // A closed square with sides of 2 gives 0, 2, 4, 6, 8 and so s values of 0, 0.25, 0.5, 0.75
    // and 1. The extra column lets the last side end at 1 instead of running back to 0.
    std::vector<double> around(perRing, 0.0);
    for (size_t j = 1; j < perRing; ++j) {
        double dx = m_crossSection[j * 2] - m_crossSection[(j - 1) * 2];
        double dz = m_crossSection[j * 2 + 1] - m_crossSection[(j - 1) * 2 + 1];
        around[j] = around[j - 1] + std::sqrt(dx * dx + dz * dz);
    }
    // A spine or cross-section without length maps to 0 along it.
    const double spineLength = along.back();
    const double sectionLength = around.back();
    auto share = [](double part, double whole) { return whole > 0 ? part / whole : 0.0; };
    tex.reserve((m_spineCount * perRing + size_t(m_ring) * 2) * 2);
    for (size_t i = 0; i < m_spineCount; ++i) {
        for (size_t j = 0; j < perRing; ++j) {
            tex.push_back(float(share(around[j], sectionLength)));
            tex.push_back(float(share(along[i], spineLength)));
        }
    }
    if (caps == 0)
        return;
    double low[2] = { 1e37, 1e37 };
    double high[2] = { -1e37, -1e37 };
    for (size_t k = 0; k < size_t(m_ring); ++k) {
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::min(low[axis], m_crossSection[k * 2 + axis]);
            high[axis] = std::max(high[axis], m_crossSection[k * 2 + axis]);
        }
    }
    // Both axes are divided by the larger side, which keeps the section's proportions: a section 2
    // wide and 1 deep covers 0 to 1 in s and 0 to 0.5 in t.
    const double size = std::max(high[0] - low[0], high[1] - low[1]);
    const double f = size != 0 ? 1 / size : 0;
    // Both caps get identical values, so the number of caps is enough and it does not matter which
    // one is present.
    for (int cap = 0; cap < caps; ++cap) {
        for (size_t k = 0; k < size_t(m_ring); ++k) {
            tex.push_back(float((m_crossSection[k * 2] - low[0]) * f));
            tex.push_back(float((m_crossSection[k * 2 + 1] - low[1]) * f));
        }
    }
}

ExtrusionMesh::ExtrusionMesh(Node* node)
    : FaceSetMesh(node, {})
    , m_nodeCcw(ReadBool(node, { BuiltinType::Extrusion, "ccw" }, true))
{
    FaceSetOptions options = ReadFaceSetOptions(node);
    // The sweep writes its triangles in the order ccw asks for; the face-set build then reverses
    // them as it does for every ccw face set.
    options.ccw = true;
    // The sweep makes no per-face colour or normal lists, so per-face binding is ruled out here.
    options.colorPerVertex = true;
    options.normalPerVertex = true;
    SetOptions(options);
}

void ExtrusionMesh::Apply()
{
    // The sweep only appends, so leftovers from an earlier run would shift every index.
    m_sweepCoordIndex.clear();
    m_sweepTexCoordIndex.clear();
    m_sweepPoints.clear();
    m_sweepTexCoords.clear();
    m_crossSectionClosed = false;
    m_ringSize = 0;
    {
        GeometryReporter reporter(GetOwner());
        Sweep(*this, reporter).Run();
    }
    FaceSetMesh::Apply();
}

IndexList ExtrusionMesh::GetIndexList(IndexKind kind, bool fallback)
{
    // Texture indices are returned even without a fallback, because coordinate indices would pick
    // wrong values on a closed section, where each ring has one more texture column than points.
    if (kind == IndexKind::TexCoord)
        return m_sweepTexCoordIndex;
    if (kind == IndexKind::Coord || fallback)
        return m_sweepCoordIndex;
    return {};
}

} // namespace orbisk
