#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orbisk {

class RmMaterial;
struct RmMeshVertex;
class RmTexture;
struct RmMeshCache;

// Opaque triangles of many settled meshes drawn in a few calls. On a software rasteriser every
// draw call costs several microseconds of fixed work, so a world of many small shapes spends its
// frame there. A run of consecutive draws that share their GL state is copied once into merged
// buffers (a chunk) whose vertices carry the number of their draw's slot; a slot holds the draw's
// world matrix, normal matrix and material terms, so that a moved frame or a changed material
// only rewrites its slot. Internal to platform/rm; render thread only.
struct RmDrawChunk {
    // A draw as the chunk was built from it.
    struct Member {
        uint64_t identity;
        uint64_t version;
        uint32_t batch;
        bool operator==(const Member&) const = default;
    };
    // What every draw of the chunk shares.
    struct State {
        RmQuality quality = 0;
        const RmTexture* texture = nullptr;
        int lightSet = -1;
        bool depthEnabled = true;
        bool mirrored = false;
        bool operator==(const State&) const = default;
    };
    // Texels (four floats each) per slot: the world matrix's rows, the normal matrix's columns,
    // emissive and power, specular.
    static constexpr int kSlotTexels = 9;

    RmDrawChunk() = default;
    RmDrawChunk(const RmDrawChunk&) = delete;
    RmDrawChunk& operator=(const RmDrawChunk&) = delete;
    ~RmDrawChunk();

    // Copies the members' triangles out of their caches; false (and nothing to draw) without a
    // current GL context or when a cache has nothing uploaded.
    bool Build(const RmMeshCache* const* caches, const uint32_t* batches);
    // Brings a slot up to date; marks it for upload when it changed.
    void SetSlot(uint32_t slot, const RmMatrix& world, const RmMaterial* material);
    // Sends the changed slots to GL.
    void UploadSlots();

    // What the draw of one frame needs to tell the triangles it sees from behind.
    struct Viewer {
        RmVector eye;
        float eyeDistance = 0;
        // The camera's depth axis: depth = dot(point, axis) + axis.w.
        float depthAxis[4] {};
        // How far a corner may land from its exact place on the screen, as an angle.
        float screenError = 0;
        bool operator==(const Viewer& other) const;
    };
    // Appends the member's triangles, less those that certainly face away from the viewer: the
    // rasteriser culls them anyway, but only after lighting their corners. A triangle is left
    // out only when no rounding of its corners on the way to the screen could turn it round.
    void AppendFacingTriangles(
        uint32_t slot, const Viewer& viewer, std::vector<uint32_t>& out) const;
    bool CanLeaveOutBackFaces() const { return !planes.empty(); }
    void MeasureTriangles(
        const std::vector<RmMeshVertex>& vertices, const std::vector<uint32_t>& indices);

    uint64_t hash = 0;
    State state;
    std::vector<Member> members;
    // Per member: its triangles' first index and index count in the merged index buffer.
    std::vector<uint32_t> firstIndex;
    std::vector<uint32_t> indexCount;
    std::vector<float> slots;
    // Per triangle in its member's own space: unit normal, offset, and perimeter over twice its
    // area (kPlaneFloats each); per member its bounding sphere there (centre, radius); per
    // slot the inverse world matrix's rows without the last column and, when the matrix
    // scales evenly, its scale (0 otherwise; such members keep all their triangles).
    static constexpr int kPlaneFloats = 5;
    static constexpr int kInverseFloats = 13;
    std::vector<uint32_t> triangleIndices;
    std::vector<float> planes;
    std::vector<float> spheres;
    std::vector<float> inverses;
    std::vector<uint32_t> facingIndices;
    // The viewer and the members in view that facingIndices (and its GL buffer) were made for;
    // while they and the members' places stay the same, a still camera tests and uploads
    // nothing again.
    bool facingKept = false;
    Viewer facingViewer;
    std::vector<uint8_t> facingInView;
    uint32_t dirtyFirst = UINT32_MAX;
    uint32_t dirtyEnd = 0;
    uint64_t lastPass = 0;

    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
    uint32_t slotBuffer = 0;
    uint32_t indexBuffer = 0;
    uint32_t slotTexelBuffer = 0;
    uint32_t slotTexture = 0;
    uint32_t facingIndexBuffer = 0;
    // The GL context generation the names above were made under.
    uint32_t generation = 0;
};

// The chunks of one scene drawn through one viewport, by hash, and the runs met once and not built
// yet: a run is built the second pass in a row that meets it, so a single picture (a snapshot)
// builds none, and dropped when a pass no longer meets it.
struct RmDrawChunkStore {
    // The scene whose draws these are (a viewport draws a background scene before the world)
    // and the last pass that drew it.
    const void* scene = nullptr;
    uint64_t lastPass = 0;
    // Sorted by hash.
    std::vector<std::unique_ptr<RmDrawChunk>> chunks;
    std::vector<uint64_t> seenBefore;
    std::vector<uint64_t> seenNow;
    // The chunks the last pass drew and the first opaque draw of each, and those of this pass:
    // a steady scene finds each chunk where it was without hashing its draws.
    std::vector<std::pair<uint32_t, RmDrawChunk*>> usedBefore;
    std::vector<std::pair<uint32_t, RmDrawChunk*>> usedNow;
    size_t usedCursor = 0;
    // Set while a pass plans or draws with the chunks: a render started from inside it (a user
    // visual's callback) draws singly rather than drop chunks the outer pass still draws.
    bool inUse = false;

    // A chunk built from exactly these draws that this pass has not used yet (a group of shapes
    // placed twice has two).
    RmDrawChunk* Find(uint64_t hash, const RmDrawChunk::State& state,
        const RmDrawChunk::Member* members, uint32_t count, uint64_t pass) const;
    RmDrawChunk* Add(std::unique_ptr<RmDrawChunk> chunk);
    // Drops the chunks the pass did not use and turns the runs met now into those met before.
    void EndPass(uint64_t pass);
    // Drops the chunks made under another GL context than the one of the generation: their
    // names died with it.
    void DropOtherGenerations(uint32_t generation);
};

} // namespace orbisk
