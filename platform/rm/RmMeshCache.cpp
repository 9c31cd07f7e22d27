#include "platform/rm/RmMeshCache.h"

#include "platform/rm/RmGl.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/sys/OutOfMemory.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orbisk {

// GL buffers that many small meshes share. The software rasteriser keeps about 6 KB of its own
// bookkeeping per vertex array and pair of buffers, more than a small mesh's data: a world of
// 50,000 boxes spent more memory and time on those than on its vertices.
struct RmMeshBlock {
    // Free ranges as start -> length, first fit, merged when given back.
    class Ranges {
    public:
        explicit Ranges(uint32_t size) { m_free.emplace(0, size); }

        bool Take(uint32_t length, uint32_t& start)
        {
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->second < length)
                    continue;
                start = it->first;
                const uint32_t rest = it->second - length;
                m_free.erase(it);
                if (rest)
                    m_free.emplace(start + length, rest);
                return true;
            }
            return false;
        }

        void Give(uint32_t start, uint32_t length)
        {
            if (!length)
                return;
            auto next = m_free.lower_bound(start);
            if (next != m_free.begin()) {
                auto previous = std::prev(next);
                if (previous->first + previous->second == start) {
                    start = previous->first;
                    length += previous->second;
                    m_free.erase(previous);
                }
            }
            if (next != m_free.end() && start + length == next->first) {
                length += next->second;
                m_free.erase(next);
            }
            m_free.emplace(start, length);
        }

    private:
        std::map<uint32_t, uint32_t> m_free;
    };

    RmMeshBlock(uint32_t capacity, bool dedicated)
        : capacity(capacity)
        , dedicated(dedicated)
        , ranges(capacity)
    {
    }

    // In units of one vertex. A mesh's vertices and then its indices take one range: how many
    // indices a vertex comes with differs from mesh to mesh (a shaded sphere has eleven, a box
    // under five), and separate buffers would leave one of the two mostly empty.
    const uint32_t capacity;
    // Made for one mesh too large to share, and dropped with it.
    const bool dedicated;
    Ranges ranges;
    // Caches that draw from the block.
    uint32_t users = 0;
    // Ranges that caches of equal content draw from together, by start: how many do, and the
    // content's hash.
    struct Sharing {
        uint64_t hash = 0;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        uint32_t users = 0;
    };
    std::unordered_map<uint32_t, Sharing> shared;
    // Made at the first upload into the block; the buffer holds vertices and indices.
    uint32_t vertexArray = 0;
    uint32_t buffer = 0;
    // The GL context generation they were made under.
    uint32_t generation = 0;

    // Whether the names died with a replaced context, and with them every range's content: the
    // block takes no more meshes and its caches build again elsewhere.
    bool IsDead() const { return vertexArray && generation != RmGl::Generation(); }
};

namespace {

constexpr uint32_t kIndicesPerUnit = sizeof(RmMeshVertex) / sizeof(uint32_t);
static_assert(sizeof(RmMeshVertex) % sizeof(uint32_t) == 0);

// The units a mesh's range takes: its indices start on a vertex boundary after its vertices, so
// that the next mesh's vertices do too.
uint32_t UnitsFor(uint32_t vertexCount, uint32_t indexCount)
{
    return vertexCount + (indexCount + kIndicesPerUnit - 1) / kIndicesPerUnit;
}

// About 3 MB: a few thousand boxes or a few hundred spheres.
constexpr uint32_t kBlockUnits = 1u << 16;

// Every mesh cache's blocks. Caches are built and drawn on the render thread, but a mesh may be
// let go on another.
class MeshBlocks {
public:
    static MeshBlocks& Get()
    {
        // Never destroyed: caches may outlive static destruction order.
        static auto* s_blocks = new MeshBlocks;
        return *s_blocks;
    }

    // True when the cache now draws from a range already uploaded with its content: worlds
    // repeat the same small mesh thousands of times (markers, posts, windows), and the software
    // rasteriser keeps every byte of every buffer. Only with a current GL context, which the
    // comparison reads; the caller uploads into a new range at once then, so that every listed
    // range holds its content. The content's hash is given when known (else 0) and comes back.
    bool Take(RmMeshCache& cache, const std::vector<RmMeshVertex>& vertices,
        const std::vector<uint32_t>& indices, bool glCurrent, uint64_t& hash)
    {
        const auto vertexCount = static_cast<uint32_t>(vertices.size());
        const auto indexCount = static_cast<uint32_t>(indices.size());
        std::lock_guard lock(m_lock);
        const uint32_t units = UnitsFor(vertexCount, indexCount);
        const bool shareable = glCurrent && units <= kBlockUnits / 4;
        if (shareable && !hash)
            hash = ContentHash(vertices, indices);
        if (shareable && TryShare(cache, hash, vertices, indices))
            return true;
        // A mesh that would fill a good part of a block has a buffer of its own.
        if (units > kBlockUnits / 4) {
            auto block = std::make_unique<RmMeshBlock>(units, true);
            TryPlace(cache, *block, vertexCount, indexCount);
            m_blocks.push_back(std::move(block));
            return false;
        }
        // The newest blocks first: older ones are mostly full.
        bool placed = false;
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend() && !placed; ++it)
            placed = !(*it)->dedicated && !(*it)->IsDead()
                && TryPlace(cache, **it, vertexCount, indexCount);
        if (!placed) {
            auto block = std::make_unique<RmMeshBlock>(kBlockUnits, false);
            TryPlace(cache, *block, vertexCount, indexCount);
            m_blocks.push_back(std::move(block));
        }
        if (shareable) {
            cache.block->shared[cache.blockVertex] = { hash, vertexCount, indexCount, 1 };
            m_byContent.emplace(hash, std::make_pair(cache.block, cache.blockVertex));
        }
        return false;
    }

    void Give(RmMeshCache& cache)
    {
        RmMeshBlock* block = std::exchange(cache.block, nullptr);
        if (!block)
            return;
        std::lock_guard lock(m_lock);
        if (LastOfRange(*block, cache.blockVertex))
            block->ranges.Give(
                cache.blockVertex, UnitsFor(cache.blockVertexCount, cache.blockIndexCount));
        if (--block->users > 0)
            return;
        // One empty shared block is kept, so that a mesh rebuilt alone does not make and drop
        // GL buffers every time.
        if (!block->dedicated && !block->IsDead()) {
            size_t empty = 0;
            for (const auto& other : m_blocks)
                empty += !other->dedicated && !other->IsDead() && other->users == 0;
            if (empty <= 1)
                return;
        }
        if (RmGl* gl = RmGl::Instance()) {
            gl->DeleteVertexArray(block->vertexArray, block->generation);
            gl->DeleteBuffer(block->buffer, block->generation);
        }
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (it->get() == block) {
                m_blocks.erase(it);
                break;
            }
        }
    }

private:
    static uint64_t ContentHash(
        const std::vector<RmMeshVertex>& vertices, const std::vector<uint32_t>& indices)
    {
        const std::hash<std::string_view> hash;
        const uint64_t a = hash({ reinterpret_cast<const char*>(vertices.data()),
            vertices.size() * sizeof(RmMeshVertex) });
        const uint64_t b = hash(
            { reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(uint32_t) });
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }

    // Compares byte for byte what GL holds: equal hashes are only a hint.
    bool TryShare(RmMeshCache& cache, uint64_t hash, const std::vector<RmMeshVertex>& vertices,
        const std::vector<uint32_t>& indices)
    {
        const auto vertexCount = static_cast<uint32_t>(vertices.size());
        const auto indexCount = static_cast<uint32_t>(indices.size());
        auto [first, last] = m_byContent.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            auto [block, start] = it->second;
            auto sharing = block->shared.find(start);
            if (sharing == block->shared.end() || !block->buffer || block->IsDead()
                || sharing->second.vertexCount != vertexCount
                || sharing->second.indexCount != indexCount)
                continue;
            const uint32_t indexStart = (start + vertexCount) * kIndicesPerUnit;
            m_vertexScratch.resize(vertices.size());
            m_indexScratch.resize(indices.size());
            glBindBuffer(GL_COPY_READ_BUFFER, block->buffer);
            glGetBufferSubData(GL_COPY_READ_BUFFER,
                GLintptr(start) * GLintptr(sizeof(RmMeshVertex)),
                GLsizeiptr(vertices.size() * sizeof(RmMeshVertex)), m_vertexScratch.data());
            glGetBufferSubData(GL_COPY_READ_BUFFER,
                GLintptr(indexStart) * GLintptr(sizeof(uint32_t)),
                GLsizeiptr(indices.size() * sizeof(uint32_t)), m_indexScratch.data());
            glBindBuffer(GL_COPY_READ_BUFFER, 0);
            if (std::memcmp(
                    m_vertexScratch.data(), vertices.data(), vertices.size() * sizeof(RmMeshVertex))
                != 0)
                continue;
            bool same = true;
            for (size_t i = 0; i < indices.size() && same; ++i)
                same = m_indexScratch[i] == indices[i] + start;
            if (!same)
                continue;
            ++sharing->second.users;
            ++block->users;
            cache.block = block;
            cache.blockVertex = start;
            cache.blockVertexCount = vertexCount;
            cache.blockIndex = indexStart;
            cache.blockIndexCount = indexCount;
            return true;
        }
        return false;
    }

    // Whether the cache was the last to draw from its range.
    bool LastOfRange(RmMeshBlock& block, uint32_t start)
    {
        auto sharing = block.shared.find(start);
        if (sharing == block.shared.end())
            return true;
        if (--sharing->second.users > 0)
            return false;
        auto [first, last] = m_byContent.equal_range(sharing->second.hash);
        for (auto it = first; it != last; ++it) {
            if (it->second == std::make_pair(&block, start)) {
                m_byContent.erase(it);
                break;
            }
        }
        block.shared.erase(sharing);
        return true;
    }

    static bool TryPlace(
        RmMeshCache& cache, RmMeshBlock& block, uint32_t vertexCount, uint32_t indexCount)
    {
        uint32_t start = 0;
        if (!block.ranges.Take(UnitsFor(vertexCount, indexCount), start))
            return false;
        ++block.users;
        cache.block = &block;
        cache.blockVertex = start;
        cache.blockVertexCount = vertexCount;
        cache.blockIndex = (start + vertexCount) * kIndicesPerUnit;
        cache.blockIndexCount = indexCount;
        return true;
    }

    std::mutex m_lock;
    std::vector<std::unique_ptr<RmMeshBlock>> m_blocks;
    // Ranges that caches may share, by their content's hash.
    std::unordered_multimap<uint64_t, std::pair<RmMeshBlock*, uint32_t>> m_byContent;
    std::vector<RmMeshVertex> m_vertexScratch;
    std::vector<uint32_t> m_indexScratch;
};

constexpr uint32_t kNoVertex = UINT32_MAX;

// The meshes built last on the calling thread, by what they were built from: a world shows
// thousands of copies of one primitive, each with a builder and a cache of its own, all made
// alike. Only small meshes are kept, a few at a time.
class BuiltMeshes {
public:
    struct Built {
        std::vector<uint64_t> key;
        bool withOutlines = false;
        std::vector<RmMeshVertex> vertices;
        std::vector<uint32_t> indices;
        std::vector<RmMeshBatch> batches;
        bool hasOutlines = false;
        bool hasBox = false;
        RmBox box;
        RmVector centre;
        float radius = 0;
        uint64_t hash = 0;
    };
    static constexpr size_t kKept = 8;
    static constexpr size_t kMaxVertices = 1024;

    static BuiltMeshes& OfThisThread()
    {
        thread_local BuiltMeshes t_built;
        return t_built;
    }

    Built* Find(const std::vector<uint64_t>& key, bool withOutlines)
    {
        for (Built& built : m_built) {
            if (built.withOutlines == withOutlines && built.key == key)
                return &built;
        }
        return nullptr;
    }

    // Keeps what the cache was built into, in place of the entry kept longest.
    Built* Keep(const std::vector<uint64_t>& key, const RmMeshCache& cache)
    {
        if (cache.vertices.size() > kMaxVertices)
            return nullptr;
        if (m_built.size() < kKept)
            m_built.emplace_back();
        Built& built = m_built[m_next];
        m_next = (m_next + 1) % kKept;
        built.key = key;
        built.withOutlines = cache.withOutlines;
        built.vertices = cache.vertices;
        built.indices = cache.indices;
        built.batches = cache.batches;
        built.hasOutlines = cache.hasOutlines;
        built.hasBox = cache.hasBox;
        built.box = cache.box;
        built.centre = cache.centre;
        built.radius = cache.radius;
        built.hash = 0;
        return &built;
    }

private:
    std::vector<Built> m_built;
    size_t m_next = 0;
};

// How many of a point's vertices a corner compares before it makes a new one: a point that many
// faces share with differing colours or normals would otherwise make the build quadratic.
constexpr int kMaxComparisons = 8;

// The vertex for a corner: one made earlier from the same point that the shaders cannot tell
// from it, or a new one. Position and texture coordinates are the point's own, so they agree.
uint32_t SharedVertex(const RmMeshVertex& vertex, bool readsFaceNormal, uint32_t& newest,
    std::vector<uint32_t>& older, std::vector<RmMeshVertex>& vertices)
{
    uint32_t candidate = newest;
    for (int i = 0; i < kMaxComparisons && candidate != kNoVertex;
         ++i, candidate = older[candidate]) {
        const RmMeshVertex& other = vertices[candidate];
        // Bit for bit: a different zero's sign could still change a picture.
        if (std::memcmp(other.normal, vertex.normal, sizeof vertex.normal) == 0
            && std::memcmp(other.color, vertex.color, sizeof vertex.color) == 0
            && (!readsFaceNormal
                || std::memcmp(other.faceNormal, vertex.faceNormal, sizeof vertex.faceNormal) == 0))
            return candidate;
    }
    const auto index = static_cast<uint32_t>(vertices.size());
    vertices.push_back(vertex);
    older.push_back(newest);
    newest = index;
    return index;
}

} // namespace

RmMeshCache::~RmMeshCache()
{
    MeshBlocks::Get().Give(*this);
}

void RmMeshCache::Build(const RmMeshBuilder& builder)
{
    uploaded = false;
    MeshBlocks::Get().Give(*this);
    vertexArray = vertexBuffer = indexBuffer = 0;
    outOfMemory = RanOutOfMemory([&] { BuildFrom(builder); });
    if (!outOfMemory)
        return;
    MeshBlocks::Get().Give(*this);
    vertices = {};
    indices = {};
    batches = {};
    hasOutlines = hasBox = false;
}

void RmMeshCache::BuildFrom(const RmMeshBuilder& builder)
{
    thread_local std::vector<uint64_t> t_key;
    builder.GetContentKey(t_key);
    BuiltMeshes& builtMeshes = BuiltMeshes::OfThisThread();
    BuiltMeshes::Built* built = builtMeshes.Find(t_key, withOutlines);
    if (built) {
        vertices = built->vertices;
        indices = built->indices;
        batches = built->batches;
        hasOutlines = built->hasOutlines;
        hasBox = built->hasBox;
        box = built->box;
        centre = built->centre;
        radius = built->radius;
    } else {
        Make(builder);
        built = builtMeshes.Keep(t_key, *this);
    }
    uint64_t hash = built ? built->hash : 0;
    Place(hash);
    if (built)
        built->hash = hash;
}

void RmMeshCache::Make(const RmMeshBuilder& builder)
{
    vertices.clear();
    indices.clear();
    batches.clear();
    const auto& faces = builder.GetFaceRecords();
    const auto& corners = builder.GetCorners();
    const auto& positions = builder.GetPositions();
    const auto& normals = builder.GetNormals();
    const auto& uvs = builder.GetTextureCoordinateList();
    bool vertexColors = builder.GetColorSource() == RmColorSource::Vertex;

    struct Lists {
        std::vector<uint32_t> triangles, edges, points;
        RmVector sum;
        uint32_t sumCount = 0;
    };
    std::vector<Lists> lists;
    vertices.reserve(corners.size());

    // Corners that agree on everything the shaders read share one vertex. The face normal is
    // read in place of a zero normal, and by flat shading, where a triangle takes its colour
    // from its first vertex (the render pass's convention): a fan's first vertex is its face's
    // first corner. Any other corner may take a vertex that carries another face's normal.
    // The newest vertex made from each of the builder's points, and from each vertex the one
    // made before it from the same point.
    std::vector<uint32_t> newest(positions.size(), kNoVertex);
    std::vector<uint32_t> older;
    older.reserve(corners.size());
    std::vector<uint32_t> faceVertices;
    // Flat-shaded lit outlines and points take each line's or point's colour from a corner of
    // its own, so every corner needs its face's normal.
    const RmQuality quality = builder.GetQuality();
    hasOutlines = withOutlines || (quality & kRmFillMask) < kRmFillSolid;
    const bool flatLitOutlines = (quality & kRmShadeMask) == kRmShadeFlat
        && (quality & kRmLightMask) != kRmLightOff && (quality & kRmFillMask) < kRmFillSolid;

    for (uint32_t f = 0; f < faces.size(); ++f) {
        const RmMeshBuilder::Face& face = faces[f];
        RmVector faceNormal = builder.GetFaceNormal(f);
        bool transparent = false;
        faceVertices.clear();
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            const RmMeshBuilder::Corner& corner = corners[face.firstCorner + c];
            RmMeshVertex v {};
            const RmVector& p = positions[corner.vertex];
            v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
            const uint32_t normal = builder.GetCornerNormalIndex(face.firstCorner + c);
            RmVector n = normal < normals.size() ? normals[normal] : RmVector {};
            v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
            v.faceNormal[0] = faceNormal.x, v.faceNormal[1] = faceNormal.y;
            v.faceNormal[2] = faceNormal.z;
            v.uv[0] = uvs[size_t(corner.vertex) * 2];
            v.uv[1] = uvs[size_t(corner.vertex) * 2 + 1];
            RmColor color
                = vertexColors ? builder.GetVertexColor(corner.vertex) : builder.GetFaceColor(f);
            v.color[0] = (color >> 16) & 0xFF;
            v.color[1] = (color >> 8) & 0xFF;
            v.color[2] = color & 0xFF;
            v.color[3] = (color >> 24) & 0xFF;
            transparent = transparent || v.color[3] < 255;
            // The shader's test for a zero normal is done in its own arithmetic: a margin keeps
            // a normal near its threshold on the safe side.
            const bool readsFaceNormal = c == 0 || flatLitOutlines || RmDot(n, n) < 1e-10f;
            faceVertices.push_back(
                SharedVertex(v, readsFaceNormal, newest[corner.vertex], older, vertices));
        }
        const RmMeshBuilder::Look& look = builder.GetFaceLook(f);
        size_t batch = 0;
        while (batch < batches.size()
            && (batches[batch].texture != look.texture.Get()
                || batches[batch].material != look.material.Get()
                || batches[batch].transparent != transparent))
            ++batch;
        if (batch == batches.size()) {
            RmMeshBatch added;
            added.texture = look.texture.Get();
            added.material = look.material.Get();
            added.transparent = transparent;
            batches.push_back(added);
            lists.emplace_back();
        }
        Lists& list = lists[batch];
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            if (hasOutlines) {
                list.points.push_back(faceVertices[c]);
                list.edges.push_back(faceVertices[c]);
                list.edges.push_back(faceVertices[(c + 1) % face.cornerCount]);
            }
            const RmVector& p = positions[corners[face.firstCorner + c].vertex];
            list.sum = list.sum + p;
            ++list.sumCount;
        }
        // Faces are convex polygons: a fan from the first corner.
        for (uint32_t c = 1; c + 1 < face.cornerCount; ++c) {
            list.triangles.push_back(faceVertices[0]);
            list.triangles.push_back(faceVertices[c]);
            list.triangles.push_back(faceVertices[c + 1]);
        }
    }

    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstTriangleIndex = static_cast<uint32_t>(indices.size());
        batches[b].triangleIndexCount = static_cast<uint32_t>(lists[b].triangles.size());
        indices.insert(indices.end(), lists[b].triangles.begin(), lists[b].triangles.end());
        if (lists[b].sumCount)
            batches[b].centre = lists[b].sum * (1.0f / lists[b].sumCount);
    }
    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstEdgeIndex = static_cast<uint32_t>(indices.size());
        batches[b].edgeIndexCount = static_cast<uint32_t>(lists[b].edges.size());
        indices.insert(indices.end(), lists[b].edges.begin(), lists[b].edges.end());
    }
    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstPointIndex = static_cast<uint32_t>(indices.size());
        batches[b].pointIndexCount = static_cast<uint32_t>(lists[b].points.size());
        indices.insert(indices.end(), lists[b].points.begin(), lists[b].points.end());
    }

    hasBox = builder.GetBox(box);
    centre = (box.min + box.max) * 0.5f;
    radius = hasBox ? RmLength(box.max - box.min) * 0.5f : 0.0f;
}

void RmMeshCache::Place(uint64_t& hash)
{
    if (vertices.empty() || indices.empty())
        return;
    RmGl* gl = RmGl::Instance();
    const bool glCurrent = gl && gl->IsCurrent();
    const bool inGl = MeshBlocks::Get().Take(*this, vertices, indices, glCurrent, hash);
    for (RmMeshBatch& batch : batches) {
        batch.firstTriangleIndex += blockIndex;
        batch.firstEdgeIndex += blockIndex;
        batch.firstPointIndex += blockIndex;
    }
    if (inGl) {
        uploaded = true;
        vertexArray = block->vertexArray;
        vertexBuffer = indexBuffer = block->buffer;
        std::vector<RmMeshVertex>().swap(vertices);
        std::vector<uint32_t>().swap(indices);
        return;
    }
    if (blockVertex) {
        for (uint32_t& index : indices)
            index += blockVertex;
    }
    // Into GL at once where it can be: a pass builds every cache before it draws any, and a
    // world of many meshes would otherwise hold all of them twice at its first frame.
    if (glCurrent)
        Upload();
}

bool RmMeshCache::IsStale() const
{
    return block && block->IsDead();
}

void RmMeshCache::AddOutlines(const RmMeshBuilder& builder)
{
    withOutlines = true;
    Build(builder);
    identity = NextIdentity();
}

void RmSetMeshVertexLayout()
{
    constexpr GLsizei stride = sizeof(RmMeshVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, faceNormal)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, uv)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, color)));
}

bool RmMeshCache::Upload()
{
    RmGl* gl = RmGl::Instance();
    if (!gl || !gl->IsCurrent())
        return false;
    if (block && block->IsDead())
        return false;
    if (uploaded)
        return true;
    uploaded = true;
    if (!block)
        return true;
    if (!block->vertexArray) {
        block->generation = RmGl::Generation();
        // The caller's vertex array stays bound.
        GLint bound = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        glGenVertexArrays(1, &block->vertexArray);
        glGenBuffers(1, &block->buffer);
        glBindVertexArray(block->vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, block->buffer);
        glBufferData(GL_ARRAY_BUFFER, size_t(block->capacity) * sizeof(RmMeshVertex), nullptr,
            GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, block->buffer);
        RmSetMeshVertexLayout();
        glBindVertexArray(GLuint(bound));
    }
    vertexArray = block->vertexArray;
    vertexBuffer = indexBuffer = block->buffer;
    // Through the copy target: the element array binding belongs to whichever vertex array is
    // bound.
    glBindBuffer(GL_COPY_WRITE_BUFFER, block->buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(blockVertex) * GLintptr(sizeof(RmMeshVertex)),
        GLsizeiptr(vertices.size() * sizeof(RmMeshVertex)), vertices.data());
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(blockIndex) * GLintptr(sizeof(uint32_t)),
        GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // GL keeps its own copy: a world of many shapes would otherwise hold every mesh twice.
    std::vector<RmMeshVertex>().swap(vertices);
    std::vector<uint32_t>().swap(indices);
    return true;
}

} // namespace orbisk
