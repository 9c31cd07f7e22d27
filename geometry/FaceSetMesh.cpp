/*
 * Turns a node's index lists, in which -1 ends each face, into a builder mesh with colours,
 * normals and texture coordinates. BuildMesh comes first: it cuts faces into triangles where
 * needed, merges corners into shared vertices and fills the builder. It leaves expanded lists,
 * face tables and counts in members that the later stages read. Those stages walk the built list
 * and the builder's faces in step, through ForEachCorner, to find the vertex of each corner. Scene
 * z is negated on the way in, and an unsolid mesh has a second copy of its vertices and faces
 * behind the first.
 */
#include "geometry/FaceSetMesh.h"

#include "geometry/CreaseNormals.h"
#include "geometry/GeometryMath.h"
#include "geometry/GeometryReports.h"
#include "geometry/Tessellator.h"
#include "geometry/TextureTransformValues.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orbisk {

namespace {

// Crease angles below this are faceted: flat faces, no crease normals.
constexpr double kFacetedAngle = 1e-12;
// Crease angles from this on are smooth: the builder's own normals serve.
constexpr double kSmoothAngle = 3.14;
// Self-intersecting faces can make more triangles than corners; the builder's limit caps them.
constexpr size_t kMaxTriangles = RmMeshBuilder::kMaxFaces;

// A position past the end reads as 0, so an empty list gives every corner the same entry and
// splits no vertices.
int32_t At(IndexList list, size_t i)
{
    return i < list.size() ? list[i] : 0;
}

// Compares address and length, not contents: a list with equal entries stored elsewhere counts as
// different and is then handled as a list of its own.
bool SameList(IndexList a, IndexList b)
{
    return a.data() == b.data() && a.size() == b.size();
}

bool Finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void Cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Reports 20003 and answers 0 for an index outside [0, count).
int32_t ValidateIndex(int32_t index, size_t count, const char* name, GeometryReporter& reporter)
{
    if (index >= 0 && size_t(index) < count)
        return index;
    // Index 0 is only usable when count is not 0, so callers return early on an empty array before
    // they validate indices against it.
    reporter.Warning(kMsgBadFieldValue, { name, DecimalText(index) });
    return 0;
}

// True when list has coordList's length and its -1 entries where coordList has them; otherwise
// reports 20001 or 20002 naming the list.
bool CheckIndexList(
    IndexList list, IndexList coordList, const char* name, GeometryReporter& reporter)
{
    // Lengths are compared first because the loop below reads both lists at the same position.
    if (list.size() != coordList.size()) {
        reporter.Warning(kMsgIndexListLength, { name });
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // Only the places of -1 matter here. Other negative or too large entries pass and are left
        // to ValidateIndex.
        if ((list[i] == -1) != (coordList[i] == -1)) {
            reporter.Warning(kMsgIndexListMismatch, { name });
            return false;
        }
    }
    return true;
}

// For every position of an index list, the number of the face it belongs to (-1 entries
// included, each in the face it ends).
std::vector<int32_t> FaceNumbers(IndexList list)
{
    // For example 0 1 2 -1 2 3 0 -1 gives 0 0 0 0 1 1 1 1.
    std::vector<int32_t> numbers(list.size());
    int32_t face = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        numbers[i] = face;
        if (list[i] == -1)
            ++face;
    }
    return numbers;
}

// The same for a list of triangles (four entries each), given how many triangles each face
// became.
std::vector<int32_t> ListFaceNumbers(const std::vector<int32_t>& trianglesPerFace, int perTriangle)
{
    // A face that became no triangles leaves a gap in the numbers: counts 2, 0, 1 with four
    // entries per triangle give eight 0s and then four 2s.
    std::vector<int32_t> numbers;
    for (size_t face = 0; face < trianglesPerFace.size(); ++face)
        numbers.insert(numbers.end(), size_t(trianglesPerFace[face]) * size_t(perTriangle),
            static_cast<int32_t>(face));
    return numbers;
}

// A scene point as the builder stores it.
RmVector ToBuilder(const float* p)
{
    // Negating z mirrors the scene between right-handed and left-handed axes. Normals, moved
    // vertices and the bounding box have to change sign in the same way, or they would no longer
    // match these positions.
    return { p[0], p[1], -p[2] };
}

} // namespace

// Rewrites a -1 separated list as runs with their length in front, ended by 0: 0 1 2 -1 3 4 5 -1
// becomes 3 0 1 2 3 3 4 5 0. Empty faces are counted in faceCount and stand as 0 in faceSizes, but
// get no run. An empty list gives an empty result without the closing 0.
std::vector<int32_t> BuildFaceList(
    IndexList list, bool reverse, int32_t& faceCount, std::vector<int32_t>* faceSizes)
{
    faceCount = 0;
    std::vector<int32_t> faces;
    if (faceSizes)
        faceSizes->clear();
    if (list.empty())
        return faces;
    // Each -1 gives way to a length; the two extra entries are the length of a last face without
    // -1 and the closing 0.
    faces.reserve(list.size() + 2);
    size_t i = 0;
    while (i < list.size()) {
        size_t start = i;
        while (i < list.size() && list[i] != -1)
            ++i;
        // Two -1 in a row enclose an empty face, which still takes a number, so that per-face
        // colours and normals stay with their faces.
        ++faceCount;
        auto count = static_cast<int32_t>(i - start);
        if (faceSizes)
            faceSizes->push_back(count);
        if (count > 0) {
            faces.push_back(count);
            // Counted from the back, these iterators run from entry i - 1 down to entry start,
            // which is the face in reverse.
            if (reverse)
                faces.insert(faces.end(), list.rbegin() + (list.size() - i),
                    list.rbegin() + (list.size() - start));
            else
                faces.insert(faces.end(), list.begin() + start, list.begin() + i);
        }
        if (i < list.size())
            ++i;
    }
    // Since empty faces write no run, a 0 where a length is expected can only mean the end.
    faces.push_back(0);
    return faces;
}

// Cuts one face into nearly flat pieces. vertices holds the face's corners in order, and the
// pieces name corners by their place in it; of list only the length is read before it is replaced.
// The quad (0,0,0) (1,0,0) (1,1,0) (0,1,1) has corner 3 one unit off the plane of the first three,
// so the list becomes 0 1 2 -1 2 3 0 -1. A face that stays in its plane leaves list as it was.
void SplitNonPlanarFace(std::span<const double> vertices, std::vector<int32_t>& list)
{
    const size_t k = vertices.size() / 3;
    if (k < 4 || list.size() < 4)
        return;
    auto point = [&](size_t j) { return &vertices[j * 3]; };
    auto planeOf = [&](size_t a, size_t b, size_t c, double normal[3]) {
        // (p(a) - p(b)) x (p(c) - p(b)), normalised when it can be.
        double u[3];
        double w[3];
        for (int axis = 0; axis < 3; ++axis) {
            u[axis] = point(a)[axis] - point(b)[axis];
            w[axis] = point(c)[axis] - point(b)[axis];
        }
        Cross(u, w, normal);
        NormalizeVector(normal);
    };
    // With a unit normal the dot product is the distance between the two corners along that
    // normal, so the limit is 0.001 in coordinate units. The sign of the normal does not matter.
    // Each corner is measured against the one before it, not against a fixed point of the plane.
    auto inPlane = [&](const double normal[3], size_t from, size_t to) {
        double dot = 0;
        for (int axis = 0; axis < 3; ++axis)
            dot += normal[axis] * (point(from)[axis] - point(to)[axis]);
        return std::abs(dot) < 0.001;
    };

    double normal[3];
    planeOf(0, 1, 2, normal);
    // 0 can stand for "none found" because the search starts at corner 3; three corners always
    // share a plane.
    size_t first = 0;
    for (size_t j = 3; j < k && !first; ++j) {
        if (!inPlane(normal, j - 1, j))
            first = j;
    }
    if (!first)
        return;

    std::vector<int32_t> pieces;
    auto add = [&pieces](size_t corner) { pieces.push_back(static_cast<int32_t>(corner)); };
    for (size_t j = 0; j < first; ++j)
        add(j);
    pieces.push_back(-1);
    // The last corner of the first piece; every later piece starts from it.
    const size_t pivot = first - 1;
    if (first == k - 1) {
        add(pivot);
        add(k - 1);
        add(0);
        pieces.push_back(-1);
    } else {
        // Whenever a corner leaves the current plane, the run so far is closed as a piece from the
        // pivot, and the next one begins at corner j - 1, so that neighbouring pieces share the
        // edge from pivot to j - 1. With six corners and first 3, a corner 5 out of plane gives 0
        // 1 2, then 2 3 4, then a piece starting 2 4 5.
        size_t start = first;
        for (size_t j = first + 2; j < k; ++j) {
            if (inPlane(normal, j - 1, j))
                continue;
            add(pivot);
            for (size_t m = start; m < j; ++m)
                add(m);
            pieces.push_back(-1);
            start = j - 1;
            planeOf(pivot, j - 1, j, normal);
        }
        add(pivot);
        for (size_t m = start; m < k; ++m)
            add(m);
        // The edge from the pivot to corner 0 is the open side of the first piece, so the last
        // piece must reach corner 0. If that corner is off the plane, a separate triangle closes
        // the gap: 2 4 5 0 in one case, 2 4 5 and 2 5 0 in the other.
        if (inPlane(normal, k - 1, 0)) {
            add(0);
            pieces.push_back(-1);
        } else {
            pieces.push_back(-1);
            add(pivot);
            add(k - 1);
            add(0);
            pieces.push_back(-1);
        }
    }
    list = std::move(pieces);
}

// What TriangulateFaces hands to ExpandIndexLists, so that the other index lists can be cut in the
// same way as the coordinate list.
struct FaceSetMesh::Triangulation {
    // The triangles as an index list, three corners and -1 each, and for every corner of a face
    // that was cut its position within the face of the index list it came from (a face of three
    // corners keeps its own, 0, 1 and 2).
    std::vector<int32_t> faces;
    // Faces of three corners add no entries here, so a reader may advance through it only for
    // faces with more than three.
    std::vector<int32_t> corners;
    // Running triangle totals over the non-empty faces, starting with 0: the triangles of face f
    // are table[f] up to, not including, table[f + 1]. A triangle followed by a five-cornered face
    // cut in three gives 0 1 4.
    std::vector<int32_t> table;
};

FaceSetMesh::FaceSetMesh(Node* owner, const FaceSetOptions& options)
    : m_owner(owner)
    , m_options(options)
{
}

FaceSetMesh::~FaceSetMesh() = default;

// The list whose non-empty faces are the front mesh faces in order: the triangles when faces were
// cut, otherwise the node's own coordinate list.
IndexList FaceSetMesh::GetBuiltList()
{
    return m_expanded[0].empty() ? GetIndexList(IndexKind::Coord, false) : IndexList(m_expanded[0]);
}

// Calls visit with a position in list and the mesh vertex of that corner, by walking the list's
// faces and the builder's face records together. A vertex shared by several corners is visited
// once for each, so the last value written to it stays. Only front faces are walked; callers treat
// the back copies themselves.
template <typename Visit> void FaceSetMesh::ForEachCorner(IndexList list, Visit visit) const
{
    if (!m_builder)
        return;
    const auto& faces = m_builder->GetFaceRecords();
    const auto& corners = m_builder->GetCorners();
    size_t face = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t start = i;
        while (i < list.size() && list[i] != -1)
            ++i;
        const size_t count = i - start;
        // Empty faces have no mesh face, so the face counter must not move for them.
        if (count == 0)
            continue;
        // A list that no longer has the mesh's faces has nothing more to say about them.
        if (face >= size_t(m_frontFaceCount) || faces[face].cornerCount != count)
            return;
        const size_t first = faces[face].firstCorner;
        for (size_t c = 0; c < count; ++c) {
            // Undoes the reversal made for ccw: corners listed as 5 6 7 are stored as 7 6 5, so
            // list corner 0 is found at stored corner 2.
            const size_t corner = first + (m_reversed ? count - 1 - c : c);
            visit(start + c, static_cast<int32_t>(corners[corner].vertex));
        }
        ++face;
    }
}

// Starts from a copy of the built list and overwrites the corners with their vertex numbers; the
// -1 entries are never visited and so stay in place.
std::vector<int32_t> FaceSetMesh::GetRemappedIndex()
{
    if (!m_builder)
        return {};
    const IndexList list = GetBuiltList();
    std::vector<int32_t> remapped(list.begin(), list.end());
    ForEachCorner(list, [&remapped](size_t i, int32_t v) { remapped[i] = v; });
    return remapped;
}

// The order matters: colours and normals need the builder and the expanded lists that BuildMesh
// leaves. When BuildMesh gives up, m_builder is null and the other two return at once. Texture
// coordinates are not set here but in ResetTextureCoordinates.
void FaceSetMesh::Apply()
{
    BuildMesh();
    BuildColors();
    ApplyNormals();
}

// Must run before each build, since a leftover triangle list or table would be taken for part of
// the new mesh. Swapping with an empty vector gives the memory back, which clear() need not do.
void FaceSetMesh::ReleaseBuild()
{
    m_builder = nullptr;
    for (auto& list : m_expanded)
        std::vector<int32_t>().swap(list);
    std::vector<float>().swap(m_creaseNormals);
    m_firstFanPoint = -1;
    std::vector<int32_t>().swap(m_creaseVertexNormals);
    std::vector<int32_t>().swap(m_triangleTable);
    std::vector<int32_t>().swap(m_meshFaceStart);
    m_faceCount = 0;
    m_vertexCount = 0;
    m_frontFaceCount = 0;
}

// Collects and repairs the inputs, triangulates if needed, shares vertices and fills the builder.
// Every early return leaves m_builder null, which the other methods take to mean that there is no
// mesh.
void FaceSetMesh::BuildMesh()
{
    ReleaseBuild();
    GeometryReporter reporter(m_owner);
    FloatList coords = GetCoordinates();
    // Whole points only; one or two floats left over at the end are ignored.
    const size_t pointCount = coords.size() / 3;
    if (pointCount == 0)
        return;
    IndexList coordList = GetIndexList(IndexKind::Coord, false);
    if (coordList.size() < 3)
        return;

    // Coordinates that are not numbers stand at the origin.
    std::vector<float> finiteCoords;
    // The array is copied only once a bad point turns up; with finite coordinates the build reads
    // the node's own array throughout.
    for (size_t p = 0; p < pointCount; ++p) {
        if (Finite3(&coords[p * 3]))
            continue;
        if (finiteCoords.empty())
            finiteCoords.assign(coords.begin(), coords.begin() + pointCount * 3);
        reporter.Warning(kMsgBadFieldValue, { "coordinate", DecimalText(int64_t(p)) });
        std::fill_n(&finiteCoords[p * 3], 3, 0.0f);
    }
    // From here on coords may be a view of finiteCoords, which therefore has to live until the end
    // of the method.
    coords = finiteCoords.empty() ? coords.first(pointCount * 3) : FloatList(finiteCoords);

    IndexList normalList
        = m_options.normalPerVertex ? GetIndexList(IndexKind::Normal, true) : IndexList {};
    IndexList colorList
        = m_options.colorPerVertex ? GetIndexList(IndexKind::Color, true) : IndexList {};
    IndexList texList = GetIndexList(IndexKind::TexCoord, true);
    m_faceted = m_options.creaseAngle < kFacetedAngle;

    const double crease = m_options.creaseAngle;
    // Triangles are needed for concave faces, and also for crease normals, which are generated
    // from triangles. A convex set without normals and with a crease angle of 0.5 is therefore cut
    // too, while one at 0 or 3.14 keeps its faces.
    const bool tessellate = !m_options.convex
        || (GetNormals().empty() && crease >= kFacetedAngle && crease < kSmoothAngle);
    std::vector<int32_t> listFaceSizes;
    if (tessellate) {
        if (!Triangulate(coordList, coords, listFaceSizes, reporter))
            return;
        // A kind without an expanded copy either was the coordinate list itself or is not given
        // per vertex, so the triangle list stands in for it.
        if (!m_expanded[int(IndexKind::Coord)].empty()) {
            coordList = m_expanded[int(IndexKind::Coord)];
            auto expandedOr = [&](IndexKind kind) {
                const auto& list = m_expanded[int(kind)];
                return list.empty() ? coordList : IndexList(list);
            };
            texList = expandedOr(IndexKind::TexCoord);
            normalList = expandedOr(IndexKind::Normal);
            colorList = expandedOr(IndexKind::Color);
        } else if (!m_expanded[int(IndexKind::Normal)].empty()) {
            // The list already consisted of triangles and stayed in place; only the generated
            // normal index is new.
            normalList = m_expanded[int(IndexKind::Normal)];
        } else if (m_options.normalPerVertex) {
            // Triangulate can turn normalPerVertex on after normalList was chosen above, so the
            // list is fetched again.
            normalList = GetIndexList(IndexKind::Normal, true);
        }
    }
    // Using the coordinate index as colour or normal index adds nothing to a vertex's key: corners
    // at one point then agree in it.
    if (colorList.empty())
        colorList = coordList;
    if (normalList.empty())
        normalList = coordList;
    // Normals given per face need vertices of their own in every face.
    std::vector<int32_t> faceNumbers;
    // The face number serves as the normal index, so two faces meeting at a point get separate
    // vertices there. Triangles cut from one face carry the same number and still share theirs.
    if (!m_options.normalPerVertex && !GetNormals().empty()) {
        faceNumbers = tessellate && !listFaceSizes.empty() ? TriangleFaceNumbers(listFaceSizes)
                                                           : FaceNumbers(coordList);
        normalList = faceNumbers;
    }

    std::vector<RmVector> positions;
    std::vector<RmMeshBuilder::Corner> corners;
    ShareVertices(coordList, texList, normalList, colorList, coords, positions, corners, reporter);
    // Corners share a vertex only when they share a normal: crease normals are kept per vertex
    // from here on, not per corner.
    if (!m_creaseNormals.empty())
        std::vector<int32_t>().swap(m_expanded[int(IndexKind::Normal)]);
    int32_t frontCount = 0;
    size_t meshFaces = 0;
    if (!tessellate)
        listFaceSizes.clear();
    // Counts all faces and the non-empty ones. For an uncut list it also collects the face sizes;
    // after tessellation this walk sees triangles, and the sizes of the original faces come from
    // Triangulate.
    for (size_t i = 0; i < coordList.size();) {
        const size_t start = i;
        while (i < coordList.size() && coordList[i] != -1)
            ++i;
        ++frontCount;
        if (!tessellate)
            listFaceSizes.push_back(static_cast<int32_t>(i - start));
        meshFaces += i > start;
        if (i < coordList.size())
            ++i;
    }
    // Triangulate has already set the number of original faces; it must not be replaced by the
    // number of triangles, since per-face colours are counted against it.
    if (m_faceCount == 0)
        m_faceCount = frontCount;
    if (meshFaces == 0)
        return;
    MakeFaceTable(listFaceSizes);
    std::vector<int32_t>().swap(listFaceSizes);
    MakeBuilder(std::move(positions), std::move(corners), coordList, meshFaces, reporter);
}

// Gives the original face number for each entry of the triangle list. The triangle table skips
// empty faces, so it is read with a counter of its own: sizes 3, 0, 4 with table 0 1 3 give four
// 0s and then eight 2s.
std::vector<int32_t> FaceSetMesh::TriangleFaceNumbers(
    const std::vector<int32_t>& listFaceSizes) const
{
    std::vector<int32_t> perFace;
    size_t nonEmpty = 0;
    for (int32_t size : listFaceSizes) {
        int32_t made = 0;
        if (size > 0) {
            // Without a table every face was a triangle already.
            made = m_triangleTable.empty()
                ? 1
                : m_triangleTable[nonEmpty + 1] - m_triangleTable[nonEmpty];
            ++nonEmpty;
        }
        perFace.push_back(made);
    }
    return ListFaceNumbers(perFace, 4);
}

// Either keeps the node's list, when it is made of triangles already, or cuts the faces and leaves
// the new lists in m_expanded. Crease normals are tried on both ways. False means that no face
// gave a triangle.
bool FaceSetMesh::Triangulate(IndexList coordList, FloatList coords,
    std::vector<int32_t>& listFaceSizes, GeometryReporter& reporter)
{
    const size_t pointCount = coords.size() / 3;
    // A list of triangles whose other lists line up with it is its own triangulation: no copy,
    // no table, no face sizes.
    if (IsTriangleList(coordList, pointCount)) {
        m_faceCount = static_cast<int32_t>(coordList.size() / 4);
        listFaceSizes.clear();
        AddCreaseNormals(coordList, coords);
        return true;
    }
    Triangulation triangulation;
    std::vector<int32_t> faces = BuildFaceList(coordList, false, m_faceCount, &listFaceSizes);
    for (size_t position = 0; position < faces.size() && faces[position] != 0;) {
        size_t count = size_t(faces[position]);
        for (size_t c = position + 1; c <= position + count; ++c) {
            // Bad indices are moved to point 0 here because TriangulateFaces reads the coordinates
            // without checking again.
            if (faces[c] < 0 || size_t(faces[c]) >= pointCount) {
                reporter.UnattributedError(kMsgFaceSetIndexRange);
                faces[c] = 0;
            }
        }
        position += count + 1;
    }
    if (!TriangulateFaces(coords, faces, triangulation))
        return false;
    std::vector<int32_t>().swap(faces);

    // Normals come before the expansion: when they were made, ExpandIndexLists must leave the
    // normal list alone, and it also moves the triangles out of triangulation.
    const bool creased = AddCreaseNormals(triangulation.faces, coords);
    ExpandIndexLists(triangulation, coordList, creased);
    m_triangleTable = std::move(triangulation.table);
    return true;
}

// Requires groups of exactly three valid points and -1. A list such as 0 1 2 -1 2 3 0, whose last
// face is not closed, fails on its length of seven and is cut the general way.
bool FaceSetMesh::IsTriangleList(IndexList coordList, size_t pointCount)
{
    if (coordList.empty() || coordList.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < coordList.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (coordList[i + c] < 0 || size_t(coordList[i + c]) >= pointCount)
                return false;
        }
        if (coordList[i + 3] != -1)
            return false;
    }
    // The lists the triangulation would copy must already have the coordinate list's shape.
    auto linedUp = [coordList](IndexList list) {
        if (SameList(list, coordList))
            return true;
        if (list.size() != coordList.size())
            return false;
        for (size_t i = 0; i < list.size(); ++i) {
            if ((list[i] == -1) != (coordList[i] == -1))
                return false;
        }
        return true;
    };
    // The colour list only counts when colours are per vertex. If a list is out of step, the
    // general way is taken, which pads missing entries with 0.
    return linedUp(GetIndexList(IndexKind::TexCoord, true))
        && (!m_options.colorPerVertex || linedUp(GetIndexList(IndexKind::Color, true)))
        && linedUp(GetIndexList(IndexKind::Normal, true));
}

// Makes normals only when the node has none and the crease angle lies between the faceted and
// smooth limits. True means that m_creaseNormals and the normal index in m_expanded were filled;
// that index may be there while the expanded coordinate list is empty.
bool FaceSetMesh::AddCreaseNormals(IndexList triangles, FloatList coords)
{
    if (!GetNormals().empty() || m_options.creaseAngle >= kSmoothAngle || m_faceted)
        return false;
    // Generated normals belong to vertices, so BuildNormals must not read them as one per face.
    // The setting outlasts this build.
    m_options.normalPerVertex = true;
    CreaseNormals::Result result;
    if (!CreaseNormals::Generate(triangles, coords, m_options.creaseAngle, result))
        return false;
    // The generator's normals follow the right-hand rule of each triangle as listed; faces
    // listed clockwise have their front on the other side.
    if (!m_options.ccw) {
        for (float& component : result.normals)
            component = -component;
    }
    m_creaseNormals = std::move(result.normals);
    m_firstFanPoint = result.firstFanPoint;
    m_expanded[int(IndexKind::Normal)] = std::move(result.normalIndex);
    return true;
}

// Writes the triangles of each face in order, with one table entry per non-empty face even if that
// face gave nothing, so that table positions keep matching the faces.
bool FaceSetMesh::TriangulateFaces(
    FloatList coords, const std::vector<int32_t>& faces, Triangulation& out)
{
    size_t largest = 0;
    size_t faceTotal = 0;
    for (size_t position = 0; position < faces.size() && faces[position] != 0;) {
        largest = std::max(largest, size_t(faces[position]));
        position += size_t(faces[position]) + 1;
        ++faceTotal;
    }
    out.faces.clear();
    out.corners.clear();
    out.faces.reserve(faces.size());
    out.table.assign(1, 0);
    out.table.reserve(faceTotal + 1);

    std::optional<Tessellator> tessellator;
    // Created only if some face needs cutting; the test for more than three corners below keeps
    // the empty optional from being used.
    if (largest > 3)
        tessellator.emplace();
    std::vector<double> local;
    std::vector<int32_t> pieces;
    std::vector<int32_t> triangles;
    size_t triangleCount = 0;
    for (size_t position = 0; position < faces.size() && faces[position] != 0;) {
        const size_t count = size_t(faces[position]);
        const int32_t* corners = &faces[position + 1];
        position += count + 1;
        size_t made = 0;
        if (count == 3) {
            out.faces.insert(out.faces.end(), { corners[0], corners[1], corners[2], -1 });
            made = 1;
        } else if (count > 3 && tessellator->IsReady()) {
            // The tessellator works on the face's own corners, numbered from 0. Its results are
            // places within the face: corners turns them into point indices, and out.corners keeps
            // them as they are for the other lists.
            local.resize(count * 3);
            for (size_t c = 0; c < count; ++c) {
                for (int axis = 0; axis < 3; ++axis)
                    local[c * 3 + axis] = coords[size_t(corners[c]) * 3 + axis];
            }
            pieces.resize(count);
            for (size_t c = 0; c < count; ++c)
                pieces[c] = static_cast<int32_t>(c);
            SplitNonPlanarFace(local, pieces);
            // The corners still allowed before the triangle limit is reached. The min keeps the
            // unsigned subtraction from wrapping once the total is at or past the limit.
            size_t room = (kMaxTriangles - std::min(kMaxTriangles, triangleCount)) * 3;
            if (tessellator->Tessellate(
                    local, pieces, Tessellator::Contours::EachAPolygon, triangles, room)) {
                for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
                    const int32_t* a = &triangles[t];
                    out.faces.insert(
                        out.faces.end(), { corners[a[0]], corners[a[1]], corners[a[2]], -1 });
                    out.corners.insert(out.corners.end(), { a[0], a[1], a[2] });
                }
                made = triangles.size() / 3;
            }
        }
        // A face of one or two corners covers nothing and is left out, so that the crease
        // normals of the other faces still apply.
        triangleCount += made;
        out.table.push_back(static_cast<int32_t>(triangleCount));
    }
    return triangleCount > 0;
}

// Repeats the cut of the coordinate list on each list that differs from it. A four-cornered face
// starting at position 4 and cut into 0 1 2 and 0 2 3 takes the other list's entries 4 5 6 -1 4 6
// 7 -1. Lists that are the coordinate list itself get no copy.
void FaceSetMesh::ExpandIndexLists(Triangulation& triangulation, IndexList coordList, bool creased)
{
    IndexList sources[4] = { coordList };
    bool made[4] = { false, false, false, false };
    IndexList texList = GetIndexList(IndexKind::TexCoord, true);
    if (!SameList(texList, coordList)) {
        sources[int(IndexKind::TexCoord)] = texList;
        made[int(IndexKind::TexCoord)] = true;
    }
    if (m_options.colorPerVertex) {
        IndexList list = GetIndexList(IndexKind::Color, true);
        if (!SameList(list, coordList)) {
            sources[int(IndexKind::Color)] = list;
            made[int(IndexKind::Color)] = true;
        }
    }
    // With crease normals the expanded normal list is already filled, and appending to it would
    // spoil it.
    if (m_options.normalPerVertex && !creased) {
        IndexList list = GetIndexList(IndexKind::Normal, true);
        if (!SameList(list, coordList)) {
            sources[int(IndexKind::Normal)] = list;
            made[int(IndexKind::Normal)] = true;
        }
    }
    const size_t length = triangulation.faces.size();
    for (int kind = 1; kind < 4; ++kind) {
        if (made[kind])
            m_expanded[kind].reserve(length);
    }

    // Every triangle corner keeps the entries its corner had in the lists before.
    const auto& table = triangulation.table;
    size_t cutCorner = 0;
    size_t listPosition = 0;
    // If no list needs a copy the whole walk is skipped. Otherwise f counts non-empty faces, as
    // the table does.
    for (size_t f = 0; made[1] + made[2] + made[3] > 0 && f + 1 < table.size(); ++f) {
        // Skips the -1 before the next face together with any empty faces, which have no table
        // entry.
        while (listPosition < coordList.size() && coordList[listPosition] == -1)
            ++listPosition;
        const size_t faceStart = listPosition;
        while (listPosition < coordList.size() && coordList[listPosition] != -1)
            ++listPosition;
        // The same limit by which TriangulateFaces decides whether to record corners; cutCorner
        // stays in step only while the two agree.
        const bool cut = listPosition - faceStart > 3;
        for (int32_t t = table[f]; t < table[f + 1]; ++t) {
            for (size_t c = 0; c < 3; ++c) {
                const size_t position = cut ? size_t(triangulation.corners[cutCorner++]) : c;
                for (int kind = 1; kind < 4; ++kind) {
                    if (made[kind])
                        m_expanded[kind].push_back(At(sources[kind], faceStart + position));
                }
            }
            // Closing each triangle here as in the coordinate list gives both the same shape,
            // which CheckIndexList demands later.
            for (int kind = 1; kind < 4; ++kind) {
                if (made[kind])
                    m_expanded[kind].push_back(-1);
            }
        }
    }
    m_expanded[int(IndexKind::Coord)] = std::move(triangulation.faces);
}

// Turns list corners into mesh corners, making a new vertex only when no earlier one has the same
// point and the same texture, normal and colour index. Point 5 used with texture index 0 in one
// face and 1 in the next becomes two vertices at one position.
void FaceSetMesh::ShareVertices(IndexList coordList, IndexList texList, IndexList normalList,
    IndexList colorList, FloatList coords, std::vector<RmVector>& positions,
    std::vector<RmMeshBuilder::Corner>& corners, GeometryReporter& reporter)
{
    const size_t pointCount = coords.size() / 3;
    positions.clear();
    corners.clear();
    corners.reserve(coordList.size() - size_t(std::count(coordList.begin(), coordList.end(), -1)));
    // The shortcut looks at point and normal alone, so it may be tried only when the texture and
    // colour lists add no distinctions.
    if (SameList(texList, coordList) && SameList(colorList, coordList)
        && MakeFanVertices(coordList, normalList, coords, positions, corners))
        return;
    // Most corners share their point's vertex: room for one vertex per point, growing beyond.
    const size_t expected = std::min(coordList.size(), pointCount + pointCount / 8);
    positions.reserve(expected);
    // A chain of vertices per point: two corners share a vertex exactly when all four of their
    // indices agree.
    struct Key {
        // The previously made vertex of the same point; -1 ends the chain.
        int32_t next;
        int32_t tex;
        int32_t normal;
        int32_t color;
    };
    std::vector<int32_t> chainHead(pointCount, -1);
    std::vector<Key> keys;
    keys.reserve(expected);
    size_t faceStart = 0;
    for (size_t i = 0; i < coordList.size(); ++i) {
        if (coordList[i] == -1) {
            // With ccw the builder takes each face's corners in the reverse of the list's order.
            if (m_options.ccw)
                std::reverse(corners.begin() + ptrdiff_t(faceStart), corners.end());
            faceStart = corners.size();
            continue;
        }
        int32_t c = ValidateIndex(coordList[i], pointCount, "coordIndex", reporter);
        // The point itself is not part of the key because each chain holds the vertices of one
        // point only.
        const Key key { -1, At(texList, i), At(normalList, i), At(colorList, i) };
        int32_t vertex = chainHead[c];
        while (vertex >= 0
            && (keys[vertex].tex != key.tex || keys[vertex].normal != key.normal
                || keys[vertex].color != key.color))
            vertex = keys[vertex].next;
        if (vertex < 0) {
            vertex = static_cast<int32_t>(keys.size());
            keys.push_back(key);
            keys.back().next = chainHead[c];
            chainHead[c] = vertex;
            positions.push_back(ToBuilder(&coords[size_t(c) * 3]));
        }
        corners.push_back({ static_cast<uint32_t>(vertex) });
    }
    // Reverses a last face that has no closing -1. After a closed face the range is empty and
    // nothing happens.
    if (m_options.ccw)
        std::reverse(corners.begin() + ptrdiff_t(faceStart), corners.end());
    m_vertexCount = static_cast<int32_t>(positions.size());
    // The normal index is part of the key, so all corners of a vertex agree on it and one entry
    // per vertex is enough for BuildNormals.
    if (!m_creaseNormals.empty()) {
        m_creaseVertexNormals.resize(keys.size());
        for (size_t v = 0; v < keys.size(); ++v)
            m_creaseVertexNormals[v] = keys[v].normal;
    }
}

// Shortcut for generated normals: the normal's number becomes the vertex number, without any
// search. All checks come before the first write, so on false the two output vectors are still
// empty and ShareVertices can go on with them.
bool FaceSetMesh::MakeFanVertices(IndexList coordList, IndexList normalList, FloatList coords,
    std::vector<RmVector>& positions, std::vector<RmMeshBuilder::Corner>& corners)
{
    const size_t pointCount = coords.size() / 3;
    const size_t fans = m_creaseNormals.size() / 3;
    if (fans == 0 || m_firstFanPoint < 0 || normalList.size() != coordList.size()
        || !SameList(normalList, m_expanded[int(IndexKind::Normal)]))
        return false;
    for (size_t i = 0; i < coordList.size(); ++i) {
        if (coordList[i] == -1)
            continue;
        if (coordList[i] < 0 || size_t(coordList[i]) >= pointCount || normalList[i] < 0
            || size_t(normalList[i]) >= fans)
            return false;
    }
    // Corners share a vertex when they share point and normal: a fan's number is its vertex's.
    // Corners of triangles that joined no fan have normal 0 at any point; away from fan 0's
    // point each such point gets a vertex of its own after the fans.
    positions.resize(fans);
    // Filled only once a corner outside the fans turns up. With 10 fans and fan 0 at point 3, a
    // corner at point 7 with normal 0 gets vertex 10, and the next such point gets 11.
    std::vector<int32_t> outsideVertex;
    size_t faceStart = 0;
    // Runs one step past the end so that a last face without -1 is reversed as well; the end test
    // comes first and keeps the list from being read there.
    for (size_t i = 0; i <= coordList.size(); ++i) {
        if (i == coordList.size() || coordList[i] == -1) {
            if (m_options.ccw)
                std::reverse(corners.begin() + ptrdiff_t(faceStart), corners.end());
            faceStart = corners.size();
            continue;
        }
        const int32_t point = coordList[i];
        int32_t vertex = normalList[i];
        if (vertex == 0 && point != m_firstFanPoint) {
            if (outsideVertex.empty())
                outsideVertex.assign(pointCount, -1);
            if (outsideVertex[size_t(point)] < 0) {
                outsideVertex[size_t(point)] = static_cast<int32_t>(positions.size());
                positions.push_back({});
            }
            vertex = outsideVertex[size_t(point)];
        }
        positions[size_t(vertex)] = ToBuilder(&coords[size_t(point) * 3]);
        corners.push_back({ static_cast<uint32_t>(vertex) });
    }
    m_vertexCount = static_cast<int32_t>(positions.size());
    // Vertices after the fans keep normal 0, the index their corners had; each fan vertex takes
    // the normal of its own number.
    m_creaseVertexNormals.assign(positions.size(), 0);
    for (size_t v = 0; v < fans; ++v)
        m_creaseVertexNormals[v] = static_cast<int32_t>(v);
    return true;
}

// Stores running totals over all original faces, empty ones included: sizes 3, 0, 4 with triangle
// table 0 1 3 give 0 1 1 3, so face 2 owns mesh faces 1 and 2.
void FaceSetMesh::MakeFaceTable(IndexList listFaceSizes)
{
    // Which mesh faces each face of the index list became; no table where face i became mesh
    // face i, as in a list of triangles, which would make it as long as the face list.
    m_meshFaceStart.clear();
    // An empty face shifts the number of every later mesh face, so it calls for a table even when
    // nothing was cut.
    if (m_triangleTable.empty()
        && std::find(listFaceSizes.begin(), listFaceSizes.end(), 0) == listFaceSizes.end())
        return;
    m_meshFaceStart.assign(1, 0);
    m_meshFaceStart.reserve(listFaceSizes.size() + 1);
    size_t nonEmpty = 0;
    for (int32_t size : listFaceSizes) {
        int32_t made = 0;
        if (size > 0) {
            made = m_triangleTable.empty()
                ? 1
                : m_triangleTable[nonEmpty + 1] - m_triangleTable[nonEmpty];
            ++nonEmpty;
        }
        m_meshFaceStart.push_back(m_meshFaceStart.back() + made);
    }
}

// Checks the size against the builder's limits, then fills a new builder. m_builder is set only at
// the very end, so a failure at any step leaves no half-made mesh behind.
void FaceSetMesh::MakeBuilder(std::vector<RmVector>&& positions,
    std::vector<RmMeshBuilder::Corner>&& corners, IndexList shape, size_t faces,
    GeometryReporter& reporter)
{
    // An unsolid mesh is seen from both sides and needs everything twice. The totals are 64-bit so
    // that doubling cannot overflow before the comparison.
    const uint64_t sides = m_options.solid ? 1 : 2;
    const uint64_t vertices = uint64_t(m_vertexCount) * sides;
    const uint64_t faceTotal = uint64_t(faces) * sides;
    const uint64_t cornerTotal = uint64_t(corners.size()) * sides;
    if (vertices > RmMeshBuilder::kMaxVertices || faceTotal > RmMeshBuilder::kMaxFaces
        || cornerTotal > RmMeshBuilder::kMaxCorners) {
        reporter.Warning(kMsgGeometryTooLarge,
            { GetTypeName(), DecimalText(int64_t(std::max(vertices, faceTotal))) });
        return;
    }

    RefPtr<RmMeshBuilder> builder = RefPtr<RmMeshBuilder>::Adopt(D3drmCreateMeshBuilder());
    if (!builder)
        return;
    // The builder takes the positions and corners as they are; back faces are its own copies.
    D3drmMeshBuilderReserveSpace(
        builder.Get(), 0, static_cast<uint32_t>(vertices), static_cast<uint32_t>(faceTotal));
    if (RmFailed(builder->AddFaces(std::move(positions), std::move(corners), shape)))
        return;
    // Read before the back faces are added: this is both the number of front faces and the offset
    // from a front face to its back copy.
    m_frontFaceCount = static_cast<int32_t>(builder->GetFaceCount());
    // Records for ForEachCorner that the corners were stored in reverse.
    m_reversed = m_options.ccw;
    if (!m_options.solid && RmFailed(builder->AddBackFaces()))
        return;
    m_builder = std::move(builder);
}

// Needs a mesh and at least one whole colour; the methods called from here rely on that when they
// fall back to colour 0.
void FaceSetMesh::BuildColors()
{
    FloatList colors = GetColors();
    IndexList coordList = GetIndexList(IndexKind::Coord, false);
    if (!m_builder || colors.size() < 3 || coordList.empty())
        return;
    GeometryReporter reporter(m_owner);
    m_usesColorNode = true;
    RefPtr<RmFaceArray> faces
        = RefPtr<RmFaceArray>::Adopt(D3drmMeshBuilderGetFaceArray(m_builder.Get()));
    if (m_options.colorPerVertex)
        BuildColorsPerVertex(faces.Get(), colors, reporter);
    else
        BuildColorsPerFace(faces.Get(), colors, reporter);
}

namespace {

// Does no range check: k must be below a third of the list's length, which the callers ensure.
RmColor ColorAt(FloatList colors, size_t k, float alpha)
{
    return D3drmCreateColorRGBA(colors[k * 3], colors[k * 3 + 1], colors[k * 3 + 2], alpha);
}

} // namespace

// Works in two passes: first a mean colour for each face, from the node's lists as they stand,
// then a colour for each vertex through the built list, which may consist of triangles.
void FaceSetMesh::BuildColorsPerVertex(
    RmFaceArray* faces, FloatList colors, GeometryReporter& reporter)
{
    const size_t colorCount = colors.size() / 3;
    IndexList coordList = GetIndexList(IndexKind::Coord, false);
    IndexList colorIndex = GetIndexList(IndexKind::Color, false);
    if (colorIndex.empty())
        colorIndex = coordList;
    // After triangulation the faces of the expanded list are the mesh faces themselves.
    const bool triangles = !m_expanded[0].empty() && SameList(coordList, m_expanded[0]);

    // Every face also gets the mean colour of its corners, and a face set whose corners do not
    // all share one colour is marked as varying.
    double sum[3] = { 0, 0, 0 };
    int32_t corners = 0;
    int32_t face = 0;
    const float* last = nullptr;
    for (size_t i = 0; i < coordList.size(); ++i) {
        if (coordList[i] != -1) {
            ++corners;
            int32_t k = At(colorIndex, i);
            if (k < 0 || size_t(k) >= colorCount)
                continue;
            const float* color = &colors[size_t(k) * 3];
            // The last colour is kept from one face to the next, so two faces that are each of one
            // colour but differ from each other also count as varying.
            if (last && !std::equal(color, color + 3, last))
                m_hasVaryingColors = true;
            last = color;
            for (int c = 0; c < 3; ++c)
                sum[c] += color[c];
            continue;
        }
        if (corners > 0) {
            RmColor mean = D3drmCreateColorRGBA(float(sum[0] / corners), float(sum[1] / corners),
                float(sum[2] / corners), m_colorAlpha);
            // Clears the two lowest bits of the three low colour bytes and sets the third: 0x80
            // becomes 0x84 and 0xFF becomes 0xFC. The top byte is untouched.
            mean = (mean & ~0x030303u) | 0x040404u;
            // The face counter is a mesh face number for a triangle list, but an original face
            // number otherwise, which SetFaceColor must first translate.
            if (triangles)
                SetMeshFaceColor(faces, face, mean);
            else
                SetFaceColor(faces, face, mean);
        }
        sum[0] = sum[1] = sum[2] = 0;
        corners = 0;
        ++face;
    }
    D3drmMeshBuilderSetColorSource(m_builder.Get(), int32_t(RmColorSource::Vertex));

    IndexList vertexColors = m_expanded[int(IndexKind::Color)];
    if (vertexColors.empty())
        vertexColors = GetIndexList(IndexKind::Color, false);
    if (SameList(vertexColors, coordList))
        vertexColors = {};
    const IndexList builtList = GetBuiltList();
    if (!vertexColors.empty()) {
        if (!CheckIndexList(vertexColors, builtList, "colorIndex", reporter))
            return;
    } else {
        // Without a colour index of its own, a corner takes the colour with its coordinate index.
        vertexColors = builtList;
    }
    ForEachCorner(builtList, [&](size_t i, int32_t v) {
        int32_t k = ValidateIndex(At(vertexColors, i), colorCount, "color index", reporter);
        RmColor color = ColorAt(colors, size_t(k), m_colorAlpha);
        D3drmMeshBuilderSetVertexColor(m_builder.Get(), v, color);
        if (!m_options.solid)
            D3drmMeshBuilderSetVertexColor(m_builder.Get(), v + m_vertexCount, color);
    });
}

// Face i takes the colour its index entry names or, without an index, colour i. Empty faces use up
// a number too. If there are too few entries, the remaining faces are left as they are.
void FaceSetMesh::BuildColorsPerFace(
    RmFaceArray* faces, FloatList colors, GeometryReporter& reporter)
{
    const auto colorCount = static_cast<int32_t>(colors.size() / 3);
    D3drmMeshBuilderSetColorSource(m_builder.Get(), int32_t(RmColorSource::Face));
    IndexList colorIndex = GetIndexList(IndexKind::Color, false);
    const auto indexCount = static_cast<int32_t>(colorIndex.size());
    if (indexCount > 0) {
        if (indexCount < m_faceCount)
            reporter.Warning(
                kMsgTooFewColors, { DecimalText(indexCount), DecimalText(m_faceCount) });
        for (int32_t i = 0; i < std::min(indexCount, m_faceCount); ++i) {
            int32_t k = colorIndex[i];
            if (k < 0 || k >= colorCount) {
                reporter.Warning(
                    kMsgColorIndexRange, { DecimalText(k), DecimalText(colorCount - 1) });
                k = 0;
            }
            SetFaceColor(faces, i, ColorAt(colors, size_t(k), m_colorAlpha));
        }
        return;
    }
    if (colorCount < m_faceCount)
        reporter.Warning(kMsgTooFewColors, { DecimalText(colorCount), DecimalText(m_faceCount) });
    for (int32_t i = 0; i < std::min(colorCount, m_faceCount); ++i)
        SetFaceColor(faces, i, ColorAt(colors, size_t(i), m_colorAlpha));
}

// Takes an original face number. Without a table it is the mesh face number as well; with the
// table 0 1 1 3, face 1 colours nothing and face 2 colours mesh faces 1 and 2.
void FaceSetMesh::SetFaceColor(RmFaceArray* faces, int32_t face, RmColor color)
{
    if (m_meshFaceStart.empty()) {
        if (face >= 0 && face < m_faceCount)
            SetMeshFaceColor(faces, face, color);
        return;
    }
    if (face < 0 || size_t(face) + 1 >= m_meshFaceStart.size())
        return;
    for (int32_t meshFace = m_meshFaceStart[face]; meshFace < m_meshFaceStart[face + 1]; ++meshFace)
        SetMeshFaceColor(faces, meshFace, color);
}

// Takes a mesh face number on the front side. The back copies follow in the same order, so each
// lies m_frontFaceCount further on.
void FaceSetMesh::SetMeshFaceColor(RmFaceArray* faces, int32_t meshFace, RmColor color)
{
    if (meshFace < 0 || meshFace >= m_frontFaceCount)
        return;
    SetFaceColorInArray(faces, meshFace, color);
    if (!m_options.solid)
        SetFaceColorInArray(faces, meshFace + m_frontFaceCount, color);
}

// The builder makes its own normals whenever BuildNormals has none to give or its lists do not
// line up.
void FaceSetMesh::ApplyNormals()
{
    if (!m_builder)
        return;
    GeometryReporter reporter(m_owner);
    if (!BuildNormals(reporter))
        D3drmMeshBuilderGenerateNormals(m_builder.Get());
}

bool FaceSetMesh::BuildNormals(GeometryReporter& reporter)
{
    // The two sources cannot compete: crease normals are made only when the node has none.
    FloatList normals = m_creaseNormals.empty() ? GetNormals() : FloatList(m_creaseNormals);
    const size_t normalCount = normals.size() / 3;
    if (normalCount == 0)
        return false;
    if (!m_options.normalPerVertex)
        return ApplyPerFaceNormals(normals, GetIndexList(IndexKind::Normal, false));
    // Crease normals are already sorted by vertex, so they are set directly without walking the
    // faces.
    if (!m_creaseVertexNormals.empty()) {
        for (size_t v = 0; v < m_creaseVertexNormals.size(); ++v) {
            const int32_t k = m_creaseVertexNormals[v];
            if (k >= 0 && size_t(k) < normalCount)
                SetVertexNormal(static_cast<int32_t>(v), &normals[size_t(k) * 3]);
        }
        return true;
    }

    IndexList coordList = GetIndexList(IndexKind::Coord, false);
    IndexList normalList = m_expanded[int(IndexKind::Normal)];
    if (normalList.empty())
        normalList = GetIndexList(IndexKind::Normal, true);
    // The node's coordinate list may have been cut since. Dropping normalList here lets the
    // triangle list take its place below; otherwise the lengths would no longer match.
    if (SameList(normalList, coordList))
        normalList = {};
    if (!m_expanded[0].empty())
        coordList = m_expanded[0];
    if (normalList.empty())
        normalList = coordList;
    if (coordList.empty() || !CheckIndexList(normalList, coordList, "normalIndex", reporter))
        return false;

    ForEachCorner(coordList, [&](size_t i, int32_t v) {
        int32_t k = ValidateIndex(At(normalList, i), normalCount, "normalIndex", reporter);
        SetVertexNormal(v, &normals[size_t(k) * 3]);
    });
    return true;
}

// Negates z as for positions and sets unit length. The back copy of the vertex gets the opposite
// normal, since it faces the other way.
void FaceSetMesh::SetVertexNormal(int32_t vertex, const float* normal)
{
    double n[3] = { normal[0], normal[1], -double(normal[2]) };
    NormalizeVector(n);
    D3drmMeshBuilderSetNormal(m_builder.Get(), vertex, float(n[0]), float(n[1]), float(n[2]));
    if (!m_options.solid)
        D3drmMeshBuilderSetNormal(
            m_builder.Get(), vertex + m_vertexCount, float(-n[0]), float(-n[1]), float(-n[2]));
}

// Finds for each corner the original face it came from and gives its vertex that face's normal.
// This works because BuildMesh put the face number into the vertex keys, so faces with different
// normals share no vertex.
bool FaceSetMesh::ApplyPerFaceNormals(FloatList normals, IndexList faceNormalIndex)
{
    const size_t normalCount = normals.size() / 3;
    IndexList coordList
        = m_expanded[0].empty() ? GetIndexList(IndexKind::Coord, false) : IndexList(m_expanded[0]);
    // The faces of a triangulated list are triangles; each takes the normal of the face it was
    // cut from.
    std::vector<int32_t> faceOf;
    if (!m_expanded[0].empty()) {
        std::vector<int32_t> sizes;
        for (size_t i = 0; i + 1 < m_meshFaceStart.size(); ++i)
            sizes.push_back(m_meshFaceStart[i + 1] - m_meshFaceStart[i]);
        faceOf = ListFaceNumbers(sizes, 4);
    } else {
        faceOf = FaceNumbers(coordList);
    }
    ForEachCorner(coordList, [&](size_t i, int32_t v) {
        const size_t face = size_t(At(faceOf, i));
        // Without an index, face i takes normal i. An index out of range falls back to normal 0
        // without a report.
        int32_t k
            = faceNormalIndex.empty() ? static_cast<int32_t>(face) : At(faceNormalIndex, face);
        if (k < 0 || size_t(k) >= normalCount)
            k = 0;
        SetVertexNormal(v, &normals[size_t(k) * 3]);
    });
    return true;
}

// The base coordinates are written afresh before the transform, so a second call with another
// transform does not build on the first.
void FaceSetMesh::ResetTextureCoordinates(const TextureTransformValues* transform)
{
    if (!m_builder)
        return;
    GeometryReporter reporter(m_owner);
    if (!BuildTexCoords(reporter))
        SetDefaultTexCoords();
    if (transform)
        ApplyTextureTransform(m_builder.Get(), *transform);
}

// Returns false when there are no texture coordinates or their index does not fit the mesh; the
// caller then derives them from the bounding box.
bool FaceSetMesh::BuildTexCoords(GeometryReporter& reporter)
{
    FloatList texCoords = GetTexCoords();
    const size_t texCount = texCoords.size() / 2;
    IndexList coordList = GetIndexList(IndexKind::Coord, false);
    if (texCount == 0 || coordList.empty())
        return false;
    IndexList texList = m_expanded[int(IndexKind::TexCoord)];
    if (texList.empty())
        texList = GetIndexList(IndexKind::TexCoord, true);
    // As with normals, a list that is the coordinate list itself gives way to the triangles once
    // faces were cut.
    if (SameList(texList, coordList))
        texList = {};
    if (texList.empty())
        texList = m_expanded[0].empty() ? coordList : IndexList(m_expanded[0]);
    const IndexList builtList = GetBuiltList();
    if (!CheckIndexList(texList, builtList, "texCoordIndex", reporter))
        return false;
    ForEachCorner(builtList, [&](size_t i, int32_t v) {
        int32_t k = ValidateIndex(texList[i], texCount, "texCoordIndex", reporter);
        float s = texCoords[size_t(k) * 2];
        // Texture rows count downwards in the builder and upwards in the scene, so 0.25 becomes
        // 0.75.
        float t = 1.0f - texCoords[size_t(k) * 2 + 1];
        D3drmMeshBuilderSetTextureCoordinates(m_builder.Get(), v, s, t);
        if (!m_options.solid)
            D3drmMeshBuilderSetTextureCoordinates(m_builder.Get(), v + m_vertexCount, s, t);
    });
    return true;
}

// Lays the texture over the bounding box: s runs along the longest side and t along the second
// longest, both at the scale of the longest, so that the image is not stretched. A box of 4 by 2
// by 1 gives s from 0 to 1 and t from 0 to 0.5, stored as 1 down to 0.5. On equal sides x goes
// before y and y before z.
void FaceSetMesh::SetDefaultTexCoords()
{
    RmBox box;
    D3drmMeshBuilderGetBox(m_builder.Get(), &box);
    // In scene orientation.
    const double low[3] = { box.min.x, box.min.y, -double(box.max.z) };
    // Changing the sign of z swaps the ends: a builder range of -3 to 1 is -1 to 3 in the scene.
    const double high[3] = { box.max.x, box.max.y, -double(box.min.z) };
    const double size[3] = { high[0] - low[0], high[1] - low[1], high[2] - low[2] };
    int axisS = 2;
    if (size[0] >= size[1] && size[0] >= size[2])
        axisS = 0;
    else if (size[1] >= size[2])
        axisS = 1;
    const int others[3][2] = { { 1, 2 }, { 0, 2 }, { 0, 1 } };
    const int first = others[axisS][0];
    const int second = others[axisS][1];
    const int axisT = size[second] > size[first] ? second : first;

    // A side of almost no length is not divided by; its tiny extent serves as the factor, which
    // leaves the coordinate close to 0.
    auto scaleOf = [](double extent) { return extent > 1e-6 ? 1.0 / extent : extent; };
    const double scaleS = scaleOf(size[axisS]);
    const double scaleT = scaleOf(size[axisT]);
    const double ratio = size[axisS] > 1e-6 ? size[axisT] / size[axisS] : 1.0;

    const auto& positions = m_builder->GetPositions();
    for (size_t v = 0; v < positions.size(); ++v) {
        const double p[3] = { positions[v].x, positions[v].y, -double(positions[v].z) };
        double s = (p[axisS] - low[axisS]) * scaleS;
        double t = (p[axisT] - low[axisT]) * scaleT * ratio;
        D3drmMeshBuilderSetTextureCoordinates(
            m_builder.Get(), static_cast<uint32_t>(v), float(s), float(1.0 - t));
    }
}

// Moves the vertices of the existing mesh without rebuilding it, so the index lists must be those
// it was built from. The cut into triangles, the normals and the texture coordinates stay as they
// were, even if the new positions would give others.
void FaceSetMesh::UpdateCoordinates()
{
    FloatList coords = GetCoordinates();
    const size_t pointCount = coords.size() / 3;
    if (!m_builder || pointCount == 0 || GetIndexList(IndexKind::Coord, false).empty())
        return;
    GeometryReporter reporter(m_owner);
    // The list the mesh was built from: after triangulation its own triangles' corners.
    const IndexList coordList = GetBuiltList();
    ForEachCorner(coordList, [&](size_t i, int32_t v) {
        int32_t c = ValidateIndex(coordList[i], pointCount, "coordIndex", reporter);
        const float* p = &coords[size_t(c) * 3];
        // A point that is not finite leaves its vertex where it was, whereas BuildMesh puts such
        // points at the origin.
        if (!Finite3(p))
            return;
        D3drmMeshBuilderSetVertex(m_builder.Get(), v, p[0], p[1], -p[2]);
        if (!m_options.solid)
            D3drmMeshBuilderSetVertex(m_builder.Get(), v + m_vertexCount, p[0], p[1], -p[2]);
    });
}

} // namespace orbisk
