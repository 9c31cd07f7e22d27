/*
 * Stores a polygon mesh as flat lists: a face is a run of corners, a corner names a vertex, and
 * textures and materials sit in a counted table of looks that faces index. The methods that add
 * faces check their input before they touch a list, then append with indices moved past what is
 * already there. Corners get normal indices of their own only when vertex and normal indices can
 * no longer be the same. Moved geometry also invalidates the bounds of the frames that hold the
 * mesh, and GetCache rebuilds the derived batches on demand. RmFace is a handle of builder and
 * index.
 */
#include "platform/rm/RmMeshBuilder.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmTexture.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace orbisk {

namespace {

bool Finite(RmVector v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Room for a total of elements, at least doubling: room for only what is added would copy the
// list on each of many small additions.
template <typename T> void ReserveFor(std::vector<T>& list, size_t total)
{
    if (list.capacity() < total)
        list.reserve(std::max(total, list.capacity() * 2));
}

} // namespace

// The table of looks starts with slot 0, the look without texture or material. New faces count
// there, so the slot must exist before the first face is added.
RmMeshBuilder::RmMeshBuilder()
    : RmObject(RmKind::MeshBuilder)
    , m_looks(1)
{
}

// Copies the content but not the holders or the cache: no frame holds the copy yet, and it builds
// its own batches when GetCache is first called. The int keeps this from being the copy
// constructor.
RmMeshBuilder::RmMeshBuilder(const RmMeshBuilder& other, int)
    : RmObject(RmKind::MeshBuilder, other)
    , m_positions(other.m_positions)
    , m_texCoords(other.m_texCoords)
    , m_vertexColors(other.m_vertexColors)
    , m_normals(other.m_normals)
    , m_corners(other.m_corners)
    , m_cornerNormals(other.m_cornerNormals)
    , m_faces(other.m_faces)
    , m_faceColors(other.m_faceColors)
    , m_faceLooks(other.m_faceLooks)
    , m_looks(other.m_looks)
    , m_quality(other.m_quality)
    , m_colorSource(other.m_colorSource)
    , m_perspective(other.m_perspective)
    , m_wrapU(other.m_wrapU)
    , m_wrapV(other.m_wrapV)
{
}

// Defined here, where RmMeshCache is a complete type, which the deleter of the owning pointer
// needs.
RmMeshBuilder::~RmMeshBuilder() = default;

void RmMeshBuilder::RemoveHolder(RmFrame* frame)
{
    // A frame that holds the builder twice is listed twice; one entry goes per letting go.
    auto found = std::find(m_holders.begin(), m_holders.end(), frame);
    if (found != m_holders.end())
        m_holders.erase(found);
}

// For edits that move, add or scale vertices. Beyond Changed it tells the holding frames to drop
// their bounds, which were worked out from the old positions; edits of colours or normals need
// only Changed.
void RmMeshBuilder::PositionsChanged()
{
    Changed();
    for (RmFrame* frame : m_holders)
        frame->InvalidateBounds();
}

// The copy is returned with one reference, which the caller must release.
RmObject* RmMeshBuilder::Clone() const
{
    auto* copy = new RmMeshBuilder(*this, 0);
    copy->AddRef();
    return copy;
}

// Only a hint to the processor, meant to run somewhat before the cache is read. It never builds
// the cache and does nothing when there is none. The second hint reaches the 64 bytes after the
// first ones, and the batch list is hinted only when it has storage.
void RmMeshBuilder::PrefetchCache() const
{
    if (!m_cache)
        return;
    __builtin_prefetch(m_cache.get());
    __builtin_prefetch(reinterpret_cast<const char*>(m_cache.get()) + 64);
    if (!m_cache->batches.empty())
        __builtin_prefetch(m_cache->batches.data());
}

uint64_t RmMeshBuilder::NextContent()
{
    // Builders live on every browser's thread.
    static std::atomic<uint64_t> s_next { 1 };
    // Relaxed order is enough: the numbers only have to differ, and they order no other memory.
    // Counting starts at 1, so 0 is not handed out.
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

// Builds a key from content numbers rather than from the data, so its cost does not grow with the
// vertex count. The order of the parts is fixed, and the looks come last because their number
// varies. Texture and material count by address, not by what they hold. The wrap and perspective
// flags are not in the key, and their setters do not call Changed.
void RmMeshBuilder::GetContentKey(std::vector<uint64_t>& key) const
{
    key.clear();
    for (uint64_t content :
        { m_positions.GetContent(), m_texCoords.GetContent(), m_normals.GetContent(),
            m_corners.GetContent(), m_cornerNormals.GetContent(), m_faces.GetContent() })
        key.push_back(content);
    m_vertexColors.AddContentKey(key);
    m_faceColors.AddContentKey(key);
    m_faceLooks.AddContentKey(key);
    key.push_back(m_quality);
    key.push_back(static_cast<uint64_t>(m_colorSource));
    for (const Look& look : m_looks) {
        key.push_back(reinterpret_cast<uintptr_t>(look.texture.Get()));
        key.push_back(reinterpret_cast<uintptr_t>(look.material.Get()));
    }
}

RmMeshCache& RmMeshBuilder::GetCache()
{
    if (!m_cache)
        m_cache = std::make_unique<RmMeshCache>();
    // Two separate reasons to rebuild: the mesh has been edited since the last build, or the cache
    // itself reports that it is stale.
    if (m_cache->version != m_version || m_cache->IsStale()) {
        m_cache->Build(*this);
        // Stored after the build, so that the cache carries the version it was made from.
        m_cache->version = m_version;
    }
    return *m_cache;
}

// Reads faces as a count followed by that many vertex indices, or by vertex and normal index pairs
// when normals are given; a count of 0 or the end of the data ends the list. Without normals, the
// triangle 3, 0, 1, 2, 0 takes five values; with normals it takes 3, 0, 0, 1, 1, 2, 2, 0. Indices
// count from the start of the arrays passed in, not from the start of the mesh.
RmResult RmMeshBuilder::AddFaces(uint32_t vertexCount, const RmVector* vertices,
    uint32_t normalCount, const RmVector* normals, const uint32_t* faceData, size_t faceDataCount,
    RefPtr<RmFaceArray>* createdFaces)
{
    // Cleared first, so the caller finds null after a refusal.
    if (createdFaces)
        *createdFaces = nullptr;
    if ((vertexCount && !vertices) || (!faceData && faceDataCount) || (normalCount && !normals))
        return kRmErrBadValue;
    bool withNormals = normalCount > 0;
    // Compares with the room left rather than adding, so the sum cannot wrap.
    if (vertexCount > kMaxVertices - m_positions.Get().size() || normalCount > kMaxVertices)
        return kRmErrBadValue;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        if (!Finite(vertices[i]))
            return kRmErrBadValue;
    }
    if (withNormals) {
        for (uint32_t i = 0; i < normalCount; ++i) {
            if (!Finite(normals[i]))
                return kRmErrBadValue;
        }
    }

    // Check the whole list first, so that a bad face adds nothing.
    size_t step = withNormals ? 2 : 1;
    size_t position = 0;
    size_t newFaces = 0;
    size_t newCorners = 0;
    while (position < faceDataCount && faceData[position] != 0) {
        size_t count = faceData[position++];
        // The count is compared alone first, so that a huge value cannot wrap the product. With
        // seven values in total and a count of 3 with normals, 3 * 2 = 6 values must follow and
        // exactly 6 are left, so the face is taken even without a closing 0.
        if (count > faceDataCount || count * step > faceDataCount - position)
            return kRmErrBadValue;
        for (size_t c = 0; c < count; ++c) {
            if (faceData[position + c * step] >= vertexCount)
                return kRmErrBadValue;
            if (withNormals && faceData[position + c * step + 1] >= normalCount)
                return kRmErrBadValue;
        }
        position += count * step;
        ++newFaces;
        newCorners += count;
    }
    if (newFaces > kMaxFaces - m_faces.Get().size()
        || newCorners > kMaxCorners - m_corners.Get().size())
        return kRmErrBadValue;

    // Taken before anything is appended. In a mesh that already has 4 vertices, index 0 of the new
    // data becomes vertex 4. The normal base is separate because the mesh can hold more or fewer
    // normals than vertices.
    auto vertexBase = static_cast<uint32_t>(m_positions.Get().size());
    auto normalBase = static_cast<uint32_t>(m_normals.Get().size());
    auto faceBase = static_cast<uint32_t>(m_faces.Get().size());
    std::vector<Corner>& corners = m_corners.Edit();
    std::vector<Face>& faces = m_faces.Edit();
    ReserveFor(corners, corners.size() + newCorners);
    ReserveFor(faces, faces.size() + newFaces);
    AppendVertices(vertices, vertexCount);
    // Without normals the new vertices get zero normals, one each, so that a corner's normal index
    // still points into the list. GetCornerNormal takes a zero normal as the sign to use the face
    // normal.
    std::vector<RmVector>& newNormals = m_normals.Edit();
    if (withNormals)
        newNormals.insert(newNormals.end(), normals, normals + normalCount);
    else
        newNormals.resize(newNormals.size() + vertexCount, RmVector {});

    // Corners name their own normals only when some corner's normal is not its vertex's.
    bool ownNormals = !m_cornerNormals.Get().empty() || vertexBase != normalBase;
    // Looks for one pair whose two indices differ; the first one settles it. Pairs such as 3, 0,
    // 0, 1, 1, 2, 2 need no list of their own as long as both bases are equal too.
    for (position = 0;
         withNormals && !ownNormals && position < faceDataCount && faceData[position] != 0;) {
        const size_t count = faceData[position++];
        for (size_t c = 0; c < count && !ownNormals; ++c)
            ownNormals = faceData[position + c * 2] != faceData[position + c * 2 + 1];
        position += count * 2;
    }
    std::vector<uint32_t>* cornerNormals = nullptr;
    if (ownNormals) {
        cornerNormals = &m_cornerNormals.Edit();
        ReserveFor(*cornerNormals, corners.size() + newCorners);
        // Corners added before the list existed used their vertex index for the normal, and that
        // is written out for them now. The list must run parallel to the corners from the first
        // one on, so this comes before new corners are added.
        for (size_t i = cornerNormals->size(); i < corners.size(); ++i)
            cornerNormals->push_back(corners[i].vertex);
    }

    position = 0;
    while (position < faceDataCount && faceData[position] != 0) {
        uint32_t count = faceData[position++];
        Face face;
        face.firstCorner = static_cast<uint32_t>(corners.size());
        face.cornerCount = count;
        for (uint32_t c = 0; c < count; ++c) {
            uint32_t vertex = faceData[position + c * step];
            corners.push_back({ vertexBase + vertex });
            if (cornerNormals) {
                // New normals follow the vertices one to one when none were passed, so the vertex
                // index serves for both.
                uint32_t normal = withNormals ? faceData[position + c * step + 1] : vertex;
                cornerNormals->push_back(normalBase + normal);
            }
        }
        position += count * step;
        faces.push_back(std::move(face));
    }
    // Needs the face base from before the append, as it is where the new colours and looks start.
    AddFaceLooks(faceBase, newFaces);
    PositionsChanged();

    if (createdFaces) {
        auto* array = new RmFaceArray;
        *createdFaces = array;
        // Handles are made only for the faces of this call, from the old face count upwards.
        for (auto i = faceBase; i < m_faces.Get().size(); ++i)
            array->m_faces.emplace_back(new RmFace(this, i));
    }
    return kRmOk;
}

// Tells whether new corners must write a normal index, and if so first brings the list level with
// the corners already there. Call it before adding vertices, normals or corners: it compares the
// old counts, and after an append the fill would give new corners indices without the normal base.
// While no list exists and vertices equal normals in number, one index serves both and it returns
// false.
bool RmMeshBuilder::StartCornerNormals(size_t newCorners)
{
    if (m_cornerNormals.Get().empty() && m_positions.Get().size() == m_normals.Get().size())
        return false;
    std::vector<uint32_t>& cornerNormals = m_cornerNormals.Edit();
    const std::vector<Corner>& corners = m_corners.Get();
    ReserveFor(cornerNormals, corners.size() + newCorners);
    for (size_t i = cornerNormals.size(); i < corners.size(); ++i)
        cornerNormals.push_back(corners[i].vertex);
    return true;
}

// Grows the lists that run parallel to the positions: two texture coordinates per vertex, starting
// at 0, and a white opaque colour. SetTextureCoordinates indexes by vertex without checking the
// coordinate list, so the lengths must stay in step. Normals are left to the caller, since their
// number can differ.
void RmMeshBuilder::AppendVertices(const RmVector* vertices, size_t count)
{
    std::vector<RmVector>& positions = m_positions.Edit();
    const size_t oldCount = positions.size();
    positions.insert(positions.end(), vertices, vertices + count);
    m_texCoords.Edit().resize(positions.size() * 2, 0.0f);
    m_vertexColors.Grow(oldCount, positions.size(), 0xFFFFFFFF);
}

// New faces start white with look 0. The use count of slot 0 rises by the same number, as the
// counts of the table have to add up to the number of faces.
void RmMeshBuilder::AddFaceLooks(size_t faceBase, size_t newFaces)
{
    m_faceColors.Grow(faceBase, faceBase + newFaces, 0xFFFFFFFF);
    m_faceLooks.Grow(faceBase, faceBase + newFaces, 0);
    m_looks[0].uses += static_cast<uint32_t>(newFaces);
}

// Reads vertex indices with -1 after each face; the last -1 may be left out and empty runs add no
// face. The list 0, 1, 2, -1, 2, 1, 3 gives two faces and six corners. With reverse the corners of
// a face are stored from last to first, which turns its normal round.
RmResult RmMeshBuilder::AddIndexedFaces(
    uint32_t vertexCount, const RmVector* vertices, std::span<const int32_t> list, bool reverse)
{
    if (vertexCount && !vertices)
        return kRmErrBadValue;
    if (vertexCount > kMaxVertices - m_positions.Get().size())
        return kRmErrBadValue;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        if (!Finite(vertices[i]))
            return kRmErrBadValue;
    }
    size_t newFaces = 0;
    size_t newCorners = 0;
    size_t count = 0;
    // Runs one step past the end so that a last face without -1 is counted like the others. The
    // second pass below splits the list by the same rule, so the counts checked here are the ones
    // added.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == -1) {
            newFaces += count > 0;
            count = 0;
            continue;
        }
        if (list[i] < 0 || uint32_t(list[i]) >= vertexCount)
            return kRmErrBadValue;
        ++count;
        ++newCorners;
    }
    if (newFaces > kMaxFaces - m_faces.Get().size()
        || newCorners > kMaxCorners - m_corners.Get().size())
        return kRmErrBadValue;

    const auto vertexBase = static_cast<uint32_t>(m_positions.Get().size());
    const auto normalBase = static_cast<uint32_t>(m_normals.Get().size());
    const size_t faceBase = m_faces.Get().size();
    // Has to come before the appends below, as it compares the old list sizes.
    const bool ownNormals = StartCornerNormals(newCorners);
    std::vector<Corner>& corners = m_corners.Edit();
    std::vector<Face>& faces = m_faces.Edit();
    std::vector<uint32_t>* cornerNormals = ownNormals ? &m_cornerNormals.Edit() : nullptr;
    ReserveFor(corners, corners.size() + newCorners);
    ReserveFor(faces, faces.size() + newFaces);
    AppendVertices(vertices, vertexCount);
    m_normals.Edit().resize(normalBase + vertexCount, RmVector {});

    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != -1)
            continue;
        if (i > start) {
            Face face;
            face.firstCorner = static_cast<uint32_t>(corners.size());
            face.cornerCount = static_cast<uint32_t>(i - start);
            for (size_t c = 0; c < i - start; ++c) {
                // For a face at positions 4 to 6, i is 7: reversed, c = 0 takes position 6 and c =
                // 2 takes position 4.
                const auto vertex = static_cast<uint32_t>(list[reverse ? i - 1 - c : start + c]);
                corners.push_back({ vertexBase + vertex });
                if (cornerNormals)
                    cornerNormals->push_back(normalBase + vertex);
            }
            faces.push_back(face);
        }
        start = i + 1;
    }
    AddFaceLooks(faceBase, newFaces);
    PositionsChanged();
    return kRmOk;
}

// Takes over lists that are already made, to avoid a second copy of a large mesh. Corners hold
// plain vertex indices, and shape only says where faces end: values other than -1 count as one
// corner, whatever they are. The shape 0, 0, 0, -1, 0, 0, 0, 0 splits seven corners into a
// triangle and a quad. On a refusal the caller's lists are untouched.
RmResult RmMeshBuilder::AddFaces(
    std::vector<RmVector>&& vertices, std::vector<Corner>&& corners, std::span<const int32_t> shape)
{
    const size_t vertexCount = vertices.size();
    if (vertexCount > kMaxVertices - m_positions.Get().size())
        return kRmErrBadValue;
    for (const RmVector& v : vertices) {
        if (!Finite(v))
            return kRmErrBadValue;
    }
    for (const Corner& corner : corners) {
        if (corner.vertex >= vertexCount)
            return kRmErrBadValue;
    }
    size_t newFaces = 0;
    size_t newCorners = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != -1) {
            // A face starts at a value that is first or follows a -1, so repeated -1 entries add
            // no empty face.
            newFaces += i == 0 || shape[i - 1] == -1;
            ++newCorners;
        }
    }
    // The shape must account for exactly the corners given; otherwise the last face would run past
    // the list or corners would belong to no face.
    if (newCorners != corners.size() || newFaces > kMaxFaces - m_faces.Get().size()
        || newCorners > kMaxCorners - m_corners.Get().size())
        return kRmErrBadValue;

    const auto vertexBase = static_cast<uint32_t>(m_positions.Get().size());
    const auto normalBase = static_cast<uint32_t>(m_normals.Get().size());
    const auto cornerBase = static_cast<uint32_t>(m_corners.Get().size());
    const size_t faceBase = m_faces.Get().size();
    const bool ownNormals = StartCornerNormals(newCorners);
    std::vector<Face>& faces = m_faces.Edit();
    ReserveFor(faces, faces.size() + newFaces);
    // Corners are appended in order after the old ones, so the start of a face is a running sum of
    // the counts before it.
    uint32_t first = cornerBase;
    for (size_t i = 0; i < shape.size();) {
        const size_t start = i;
        while (i < shape.size() && shape[i] != -1)
            ++i;
        if (i > start) {
            Face face;
            face.firstCorner = first;
            face.cornerCount = static_cast<uint32_t>(i - start);
            first += face.cornerCount;
            faces.push_back(face);
        }
        ++i;
    }
    // Done while the corners still hold indices counted from 0: further down the list is moved
    // away and the vertex base is added, and the normal base can be a different number.
    if (ownNormals) {
        std::vector<uint32_t>& cornerNormals = m_cornerNormals.Edit();
        for (const Corner& corner : corners)
            cornerNormals.push_back(normalBase + corner.vertex);
    }
    // An empty mesh takes the storage itself. Otherwise the corners are copied and the caller's
    // memory is given back at once, before the vertices are handled, to keep the peak use low.
    if (m_corners.Get().empty()) {
        m_corners.Set(std::move(corners));
    } else {
        std::vector<Corner>& ours = m_corners.Edit();
        ours.insert(ours.end(), corners.begin(), corners.end());
        std::vector<Corner>().swap(corners);
    }
    // Only the new corners are moved, from the old corner count on. The test skips the pass for a
    // mesh without earlier vertices, where the indices are right already.
    if (vertexBase > 0) {
        std::vector<Corner>& ours = m_corners.Edit();
        for (size_t i = cornerBase; i < ours.size(); ++i)
            ours[i].vertex += vertexBase;
    }
    if (m_positions.Get().empty()) {
        m_positions.Set(std::move(vertices));
        m_texCoords.Edit().resize(vertexCount * 2, 0.0f);
        m_vertexColors.Grow(0, vertexCount, 0xFFFFFFFF);
    } else {
        AppendVertices(vertices.data(), vertexCount);
        std::vector<RmVector>().swap(vertices);
    }
    m_normals.Edit().resize(normalBase + vertexCount, RmVector {});
    AddFaceLooks(faceBase, newFaces);
    PositionsChanged();
    return kRmOk;
}

// Gives the mesh a second side: vertices are doubled and each face is repeated with its corners in
// reverse order, so that its normal points the other way. The copies have vertices of their own
// because both sides cannot share one vertex normal. They start like other new vertices, with zero
// normals and coordinates and in white, and the new faces have look 0.
RmResult RmMeshBuilder::AddBackFaces()
{
    const size_t vertexCount = m_positions.Get().size();
    const size_t faceCount = m_faces.Get().size();
    const size_t cornerCount = m_corners.Get().size();
    // Doubling adds as many elements as there are, so the present count is compared with the room
    // left.
    if (vertexCount > kMaxVertices - vertexCount || faceCount > kMaxFaces - faceCount
        || cornerCount > kMaxCorners - cornerCount)
        return kRmErrBadValue;
    const auto vertexBase = static_cast<uint32_t>(vertexCount);
    const auto normalBase = static_cast<uint32_t>(m_normals.Get().size());
    const bool ownNormals = StartCornerNormals(cornerCount);
    std::vector<RmVector>& positions = m_positions.Edit();
    // Resized first and copied afterwards: the source is in the same list, and growing it during
    // the copy could move it.
    positions.resize(vertexCount * 2);
    std::copy_n(positions.begin(), vertexCount, positions.begin() + vertexCount);
    m_texCoords.Edit().resize(positions.size() * 2, 0.0f);
    m_vertexColors.Grow(vertexCount, positions.size(), 0xFFFFFFFF);
    m_normals.Edit().resize(normalBase + vertexCount, RmVector {});
    std::vector<Corner>& corners = m_corners.Edit();
    std::vector<Face>& faces = m_faces.Edit();
    std::vector<uint32_t>* cornerNormals = ownNormals ? &m_cornerNormals.Edit() : nullptr;
    corners.reserve(cornerCount * 2);
    // With the room made beforehand and the loop bound to the old face count, the loop reads the
    // front faces while it appends, and never visits the back faces it adds.
    faces.reserve(faceCount * 2);
    for (size_t f = 0; f < faceCount; ++f) {
        Face back;
        back.firstCorner = static_cast<uint32_t>(corners.size());
        back.cornerCount = faces[f].cornerCount;
        // Counts down from the last corner to the first; a face 0, 1, 2 in a mesh of 3 vertices
        // gets the back face 5, 4, 3.
        for (uint32_t c = back.cornerCount; c-- > 0;) {
            const uint32_t vertex = corners[faces[f].firstCorner + c].vertex;
            corners.push_back({ vertexBase + vertex });
            if (cornerNormals)
                cornerNormals->push_back(normalBase + vertex);
        }
        faces.push_back(back);
    }
    AddFaceLooks(faceCount, faceCount);
    PositionsChanged();
    return kRmOk;
}

// Sets capacity for totals, not for an addition, and changes no content. Smaller numbers than the
// present capacity have no effect.
RmResult RmMeshBuilder::ReserveSpace(uint32_t vertexCount, uint32_t normalCount, uint32_t faceCount)
{
    if (vertexCount > kMaxVertices || normalCount > kMaxVertices || faceCount > kMaxFaces)
        return kRmErrBadValue;
    m_positions.Edit().reserve(vertexCount);
    m_texCoords.Edit().reserve(size_t(vertexCount) * 2);
    m_normals.Edit().reserve(normalCount);
    m_faces.Edit().reserve(faceCount);
    return kRmOk;
}

// Adds up the normals of the faces around a vertex and scales the sum to unit length.
// GetFaceNormal gives unit vectors, so a small face weighs as much as a large one. Faces with
// normals (0, 0, 1) and (1, 0, 0) give (0.707, 0, 0.707) at a vertex they share.
RmResult RmMeshBuilder::GenerateNormals()
{
    std::vector<RmVector> sums(m_positions.Get().size());
    for (uint32_t f = 0; f < m_faces.Get().size(); ++f) {
        const Face& face = m_faces.Get()[f];
        RmVector normal = GetFaceNormal(f);
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            RmVector& sum = sums[m_corners.Get()[face.firstCorner + c].vertex];
            sum = sum + normal;
        }
    }
    for (RmVector& sum : sums) {
        // Vertices without faces, or whose face normals cancel out, keep a zero normal, for which
        // GetCornerNormal uses the face normal.
        if (!RmNormalize(sum))
            sum = {};
    }
    m_normals.Set(std::move(sums));
    // There is now exactly one normal per vertex, so the vertex index names it and the separate
    // list must go; its old indices would point to the wrong normals.
    m_cornerNormals.Clear();
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetColorRGB(float red, float green, float blue)
{
    return SetColor(RmCreateColorRGB(red, green, blue));
}

// Sets faces and vertices alike, so the colour shows whichever of them is the colour source.
RmResult RmMeshBuilder::SetColor(RmColor color)
{
    m_faceColors.SetAll(color);
    m_vertexColors.SetAll(color);
    Changed();
    return kRmOk;
}

// Returns the slot of the pair, or prepares one for it. A prepared slot still has no uses and
// would be handed out again, so the caller must move a face to it before the next search. Slot 0
// is never reused: it stands for no texture and no material, which also frees 0 to mean that no
// unused slot was found.
uint32_t RmMeshBuilder::FindLook(RmTexture* texture, RmMaterial* material)
{
    uint32_t unused = 0;
    for (uint32_t i = 0; i < m_looks.size(); ++i) {
        const Look& look = m_looks[i];
        // Slots without uses are left out of the match; they are candidates for reuse instead.
        if (look.uses > 0 && look.texture.Get() == texture && look.material.Get() == material)
            return i;
        if (i > 0 && look.uses == 0 && !unused)
            unused = i;
    }
    if (!texture && !material)
        return 0;
    if (!unused) {
        unused = static_cast<uint32_t>(m_looks.size());
        m_looks.emplace_back();
    }
    m_looks[unused].texture = texture;
    m_looks[unused].material = material;
    return unused;
}

void RmMeshBuilder::SetFaceLook(uint32_t index, RmTexture* texture, RmMaterial* material)
{
    MoveFaceLook(index, FindLook(texture, material));
}

void RmMeshBuilder::MoveFaceLook(uint32_t index, uint32_t look)
{
    const uint32_t oldLook = m_faceLooks.Get(index);
    if (look == oldLook)
        return;
    // The new slot is counted before the old one is let go, so a texture or material that both
    // share stays held throughout.
    ++m_looks[look].uses;
    Look& old = m_looks[oldLook];
    // A pair no face uses lets go of its texture and material at once, as a face would.
    if (--old.uses == 0 && oldLook != 0)
        old = {};
    m_faceLooks.Set(index, look, m_faces.Get().size());
}

// Replaces either the texture or the material of the whole mesh and keeps the other part of each
// pair. Pairs that become equal are merged: with slots none, (A, M) and (B, M) all in use, setting
// texture C gives none, (C, no material) and (C, M), and moved becomes 1, 2, 2. The cost depends
// on the number of looks, apart from the rewrite of the face list at the end.
void RmMeshBuilder::SetEveryLook(RmTexture* texture, RmMaterial* material, bool setTexture)
{
    // Every face changes: the old pairs, and what they hold, go.
    std::vector<Look> looks(1);
    std::vector<uint32_t> moved(m_looks.size(), 0);
    for (size_t i = 0; i < m_looks.size(); ++i) {
        // A slot without uses has no face to move, so its entry in moved stays 0 and is never read
        // for a face.
        if (m_looks[i].uses == 0)
            continue;
        RmTexture* t = setTexture ? texture : m_looks[i].texture.Get();
        RmMaterial* m = setTexture ? m_looks[i].material.Get() : material;
        uint32_t found = 0;
        if (t || m) {
            found = 1;
            while (found < looks.size()
                && (looks[found].texture.Get() != t || looks[found].material.Get() != m))
                ++found;
            if (found == looks.size()) {
                looks.emplace_back();
                looks.back().texture = t;
                looks.back().material = m;
            }
        }
        looks[found].uses += m_looks[i].uses;
        moved[i] = found;
    }
    // The face list is rewritten only when a slot in use gets a new number. Exchanging one texture
    // for another often keeps the numbering, and the list then stays as it is.
    bool changes = false;
    for (size_t i = 0; i < moved.size() && !changes; ++i)
        changes = m_looks[i].uses > 0 && moved[i] != i;
    if (changes)
        m_faceLooks.ChangeEach([&moved](uint32_t look) { return moved[look]; });
    // The old table goes last, so what is carried over is held by the new table before the old one
    // lets go.
    m_looks = std::move(looks);
}

RmResult RmMeshBuilder::SetTexture(RmTexture* texture)
{
    SetEveryLook(texture, nullptr, true);
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetMaterial(RmMaterial* material)
{
    SetEveryLook(nullptr, material, false);
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetTextureTopology(bool wrapU, bool wrapV)
{
    m_wrapU = wrapU;
    m_wrapV = wrapV;
    return kRmOk;
}

RmResult RmMeshBuilder::SetQuality(RmQuality quality)
{
    m_quality = quality;
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetPerspective(bool perspective)
{
    m_perspective = perspective;
    return kRmOk;
}

RmResult RmMeshBuilder::SetColorSource(RmColorSource source)
{
    if (source != RmColorSource::Face && source != RmColorSource::Vertex)
        return kRmErrBadValue;
    m_colorSource = source;
    Changed();
    return kRmOk;
}

// Positions are multiplied and normals divided by the factors, which keeps a normal at right
// angles to its surface. With x scaled by 2, the normal (0.707, 0.707, 0) becomes (0.354, 0.707,
// 0) and then (0.447, 0.894, 0) at unit length.
RmResult RmMeshBuilder::Scale(float x, float y, float z)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return kRmErrBadValue;
    for (RmVector& p : m_positions.Edit())
        p = { p.x * x, p.y * y, p.z * z };
    // A zero factor flattens the mesh and has no reciprocal, so the normals stay as they were.
    if (x != 0 && y != 0 && z != 0) {
        for (RmVector& n : m_normals.Edit()) {
            RmVector scaled { n.x / x, n.y / y, n.z / z };
            if (RmNormalize(scaled))
                n = scaled;
        }
    }
    PositionsChanged();
    return kRmOk;
}

// Goes over the positions on each call, including vertices that no face uses. An empty mesh gives
// false and a default box.
bool RmMeshBuilder::GetBox(RmBox& box) const
{
    if (m_positions.Get().empty()) {
        box = {};
        return false;
    }
    box.min = box.max = m_positions.Get()[0];
    for (const RmVector& p : m_positions.Get()) {
        box.min = { std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z) };
        box.max = { std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z) };
    }
    return true;
}

// Writes faces in the form that AddFaces reads with normals: a count, then vertex and normal index
// pairs, and a 0 at the end. A single triangle takes 1 + 3 * 2 + 1 = 8 values, which is what the
// reserve works out to.
std::vector<uint32_t> RmMeshBuilder::GetFaceData() const
{
    std::vector<uint32_t> data;
    data.reserve(m_faces.Get().size() + m_corners.Get().size() * 2 + 1);
    for (const Face& face : m_faces.Get()) {
        data.push_back(face.cornerCount);
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            data.push_back(m_corners.Get()[face.firstCorner + c].vertex);
            data.push_back(GetCornerNormalIndex(face.firstCorner + c));
        }
    }
    data.push_back(0);
    return data;
}

RmResult RmMeshBuilder::SetVertex(uint32_t index, float x, float y, float z)
{
    RmVector p { x, y, z };
    if (index >= m_positions.Get().size() || !Finite(p))
        return kRmErrBadValue;
    m_positions.Edit()[index] = p;
    PositionsChanged();
    return kRmOk;
}

// The index is checked against the normals, not the vertices, because the two lists can differ in
// length. Bounds do not depend on normals, so Changed is enough.
RmResult RmMeshBuilder::SetNormal(uint32_t index, float x, float y, float z)
{
    RmVector n { x, y, z };
    if (index >= m_normals.Get().size() || !Finite(n))
        return kRmErrBadValue;
    m_normals.Edit()[index] = n;
    Changed();
    return kRmOk;
}

// Coordinates belong to the vertex, so a change shows in each face that uses it.
RmResult RmMeshBuilder::SetTextureCoordinates(uint32_t index, float u, float v)
{
    if (index >= m_positions.Get().size() || !std::isfinite(u) || !std::isfinite(v))
        return kRmErrBadValue;
    // Copies of a mesh share their lists: writing the coordinates they hold copies nothing. By
    // bits, as the shaders would tell a zero's sign.
    const std::vector<float>& held = m_texCoords.Get();
    if (std::bit_cast<uint32_t>(held[size_t(index) * 2]) == std::bit_cast<uint32_t>(u)
        && std::bit_cast<uint32_t>(held[size_t(index) * 2 + 1]) == std::bit_cast<uint32_t>(v))
        return kRmOk;
    std::vector<float>& texCoords = m_texCoords.Edit();
    texCoords[size_t(index) * 2] = u;
    texCoords[size_t(index) * 2 + 1] = v;
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::GetTextureCoordinates(uint32_t index, float& u, float& v) const
{
    if (index >= m_positions.Get().size())
        return kRmErrBadValue;
    u = m_texCoords.Get()[size_t(index) * 2];
    v = m_texCoords.Get()[size_t(index) * 2 + 1];
    return kRmOk;
}

RmResult RmMeshBuilder::SetVertexColor(uint32_t index, RmColor color)
{
    if (index >= m_positions.Get().size())
        return kRmErrBadValue;
    m_vertexColors.Set(index, color, m_positions.Get().size());
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetVertexColorRGB(uint32_t index, float red, float green, float blue)
{
    return SetVertexColor(index, RmCreateColorRGB(red, green, blue));
}

// An index out of range gives 0, which has zero alpha, unlike the opaque white a new vertex starts
// with.
RmColor RmMeshBuilder::GetVertexColor(uint32_t index) const
{
    return index < m_positions.Get().size() ? m_vertexColors.Get(index) : 0;
}

// Makes new handles on each call; two handles for the same face are different objects that act on
// the same data.
RefPtr<RmFaceArray> RmMeshBuilder::GetFaces()
{
    RefPtr<RmFaceArray> array(new RmFaceArray);
    array->m_faces.reserve(m_faces.Get().size());
    for (uint32_t i = 0; i < m_faces.Get().size(); ++i)
        array->m_faces.emplace_back(new RmFace(this, i));
    return array;
}

RefPtr<RmFace> RmMeshBuilder::GetFace(uint32_t index)
{
    if (index >= m_faces.Get().size())
        return nullptr;
    return RefPtr<RmFace>(new RmFace(this, index));
}

RmResult RmMeshBuilder::SetFaceColor(uint32_t face, RmColor color)
{
    if (face >= m_faces.Get().size())
        return kRmErrBadValue;
    m_faceColors.Set(face, color, m_faces.Get().size());
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetFaceRangeLook(
    uint32_t first, uint32_t count, RmColor color, RmTexture* texture, RmMaterial* material)
{
    const size_t faces = m_faces.Get().size();
    // Subtracts rather than adds, so that first + count cannot wrap. With 10 faces, first 8 and
    // count 3 is refused because only 2 are left.
    if (first > faces || count > faces - first)
        return kRmErrBadValue;
    // A range of this size can only start at 0, so no old look survives. The table is made anew
    // with the one look that is used, and the lists are set whole instead of face by face.
    if (count == faces) {
        m_faceColors.SetAll(color);
        m_looks.resize(1);
        m_looks[0] = {};
        const uint32_t look = texture || material ? 1 : 0;
        if (look)
            m_looks.push_back({ texture, material, 0 });
        m_looks[look].uses = count;
        m_faceLooks.SetAll(look);
    } else if (count > 0) {
        // One search for the range: a search for each face would go over the table once per face.
        const uint32_t look = FindLook(texture, material);
        for (uint32_t face = first; face < first + count; ++face) {
            m_faceColors.Set(face, color, faces);
            MoveFaceLook(face, look);
        }
    }
    Changed();
    return kRmOk;
}

// Changes half of the pair: the present material is looked up and searched for together with the
// new texture. SetFaceMaterial does the same the other way round.
RmResult RmMeshBuilder::SetFaceTexture(uint32_t face, RmTexture* texture)
{
    if (face >= m_faces.Get().size())
        return kRmErrBadValue;
    SetFaceLook(face, texture, GetFaceLook(face).material.Get());
    Changed();
    return kRmOk;
}

RmResult RmMeshBuilder::SetFaceMaterial(uint32_t face, RmMaterial* material)
{
    if (face >= m_faces.Get().size())
        return kRmErrBadValue;
    SetFaceLook(face, GetFaceLook(face).texture.Get(), material);
    Changed();
    return kRmOk;
}

RmColor RmMeshBuilder::GetFaceColor(uint32_t face) const
{
    return face < m_faces.Get().size() ? m_faceColors.Get(face) : 0;
}

RmTexture* RmMeshBuilder::GetFaceTexture(uint32_t face) const
{
    return face < m_faces.Get().size() ? GetFaceLook(face).texture.Get() : nullptr;
}

RmMaterial* RmMeshBuilder::GetFaceMaterial(uint32_t face) const
{
    return face < m_faces.Get().size() ? GetFaceLook(face).material.Get() : nullptr;
}

// Writes to the vertex behind the corner, so other faces that share the vertex change with it.
RmResult RmMeshBuilder::SetFaceTextureCoordinates(uint32_t face, uint32_t corner, float u, float v)
{
    if (face >= m_faces.Get().size() || corner >= m_faces.Get()[face].cornerCount)
        return kRmErrBadValue;
    return SetTextureCoordinates(
        m_corners.Get()[m_faces.Get()[face].firstCorner + corner].vertex, u, v);
}

RmResult RmMeshBuilder::GetFaceVertex(
    uint32_t face, uint32_t corner, RmVector& position, RmVector& normal) const
{
    if (face >= m_faces.Get().size() || corner >= m_faces.Get()[face].cornerCount)
        return kRmErrBadValue;
    // The position goes through the corner's vertex and the normal through the corner's normal
    // index, which can be a different number. A normal index outside the list gives a zero normal
    // rather than an error.
    const size_t i = size_t(m_faces.Get()[face].firstCorner) + corner;
    position = m_positions.Get()[m_corners.Get()[i].vertex];
    const uint32_t n = GetCornerNormalIndex(i);
    normal = n < m_normals.Get().size() ? m_normals.Get()[n] : RmVector {};
    return kRmOk;
}

// The unit normal of a face, or zero for a bad index or a face without area. Positions alone
// decide it; stored normals are not read.
RmVector RmMeshBuilder::GetFaceNormal(uint32_t face) const
{
    if (face >= m_faces.Get().size())
        return {};
    const Face& f = m_faces.Get()[face];
    // Newell's method: robust for polygons with collinear leading corners.
    RmVector normal;
    // For the corners (0, 0, 0), (1, 0, 0), (0, 1, 0) only the second edge adds to z: (1 - 0) * (0
    // + 1) = 1, so the normal is (0, 0, 1). The same corners in reverse order give (0, 0, -1). The
    // remainder closes the polygon from the last corner to the first.
    for (uint32_t c = 0; c < f.cornerCount; ++c) {
        const RmVector& a = m_positions.Get()[m_corners.Get()[f.firstCorner + c].vertex];
        const RmVector& b
            = m_positions.Get()[m_corners.Get()[f.firstCorner + (c + 1) % f.cornerCount].vertex];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    if (!RmNormalize(normal))
        return {};
    return normal;
}

// The unit normal to use at a corner: the stored one, or the face normal where the stored one is
// practically zero, as for faces added without normals. A bad face or corner gives zero.
RmVector RmMeshBuilder::GetCornerNormal(uint32_t face, uint32_t corner) const
{
    RmVector position, normal;
    if (RmFailed(GetFaceVertex(face, corner, position, normal)))
        return {};
    // Compares the squared length, so the limit stands for a length of 1e-12.
    if (RmDot(normal, normal) < 1e-24f)
        return GetFaceNormal(face);
    RmNormalize(normal);
    return normal;
}

// The handle keeps no data of the face. The methods above only append faces, so the index goes on
// naming the same face while the mesh grows.
RmFace::RmFace(RmMeshBuilder* builder, uint32_t index)
    : RmObject(RmKind::Face)
    , m_builder(builder)
    , m_index(index)
{
}

RmResult RmFace::SetColorRGB(float red, float green, float blue)
{
    return m_builder->SetFaceColor(m_index, RmCreateColorRGB(red, green, blue));
}

RmResult RmFace::SetColor(RmColor color)
{
    return m_builder->SetFaceColor(m_index, color);
}

RmColor RmFace::GetColor() const
{
    return m_builder->GetFaceColor(m_index);
}

RmResult RmFace::SetTexture(RmTexture* texture)
{
    return m_builder->SetFaceTexture(m_index, texture);
}

RmTexture* RmFace::GetTexture() const
{
    return m_builder->GetFaceTexture(m_index);
}

RmResult RmFace::SetMaterial(RmMaterial* material)
{
    return m_builder->SetFaceMaterial(m_index, material);
}

RmResult RmFace::SetTextureCoordinates(uint32_t corner, float u, float v)
{
    return m_builder->SetFaceTextureCoordinates(m_index, corner, u, v);
}

uint32_t RmFace::GetVertexCount() const
{
    const auto& faces = m_builder->GetFaceRecords();
    return m_index < faces.size() ? faces[m_index].cornerCount : 0;
}

RmResult RmFace::GetVertex(uint32_t corner, RmVector& position, RmVector& normal) const
{
    return m_builder->GetFaceVertex(m_index, corner, position, normal);
}

RmResult RmFace::GetNormal(RmVector& normal) const
{
    // GetFaceNormal returns zero both for a bad index and for a face without area. The check here
    // keeps the two apart: the first is an error, the second succeeds with a zero normal.
    if (m_index >= m_builder->GetFaceCount())
        return kRmErrBadValue;
    normal = m_builder->GetFaceNormal(m_index);
    return kRmOk;
}

} // namespace orbisk
