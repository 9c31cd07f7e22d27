#pragma once

#include "platform/rm/RmTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace orbisk {

class RmMaterial;
class RmMeshBuilder;
class RmTexture;
struct RmMeshBlock;

// What the renderer draws of a mesh builder: vertices shared by the face corners that the
// shaders cannot tell apart, and index ranges for triangles, outlines and points, grouped by
// texture, material and transparency. Outlines and points are made only for a mesh drawn that
// way: they hold most of a filled mesh's indices and nothing else reads them. Internal to
// platform/rm; rebuilt after every change of the builder. Small meshes share their GL vertex
// array and buffer with others: the indices and index ranges count from the start of the shared
// buffer, which holds vertices and indices alike (vertexBuffer and indexBuffer name the same
// buffer); caches whose vertices and indices are equal draw from one range. The vertices and
// indices are let go once they are in GL's buffers.
struct RmMeshVertex {
    float position[3];
    float normal[3];
    float faceNormal[3];
    float uv[2];
    uint8_t color[4];
};
static_assert(sizeof(RmMeshVertex) == 48);

struct RmMeshBatch {
    RmTexture* texture = nullptr;
    RmMaterial* material = nullptr;
    bool transparent = false;
    uint32_t firstTriangleIndex = 0;
    uint32_t triangleIndexCount = 0;
    uint32_t firstEdgeIndex = 0;
    uint32_t edgeIndexCount = 0;
    uint32_t firstPointIndex = 0;
    uint32_t pointIndexCount = 0;
    RmVector centre;
};

struct RmMeshCache {
    RmMeshCache() = default;
    RmMeshCache(const RmMeshCache&) = delete;
    RmMeshCache& operator=(const RmMeshCache&) = delete;
    ~RmMeshCache();

    // With outlines and points when the builder's own quality draws them or a draw has needed
    // them (withOutlines). A mesh too large for the memory left is built empty (outOfMemory).
    void Build(const RmMeshBuilder& builder);
    // Rebuilds with outlines and points, kept in every later build, under a new identity: a
    // merged draw made from the old ranges must not be taken for this one.
    void AddOutlines(const RmMeshBuilder& builder);
    // Uploads the vertices and indices when they changed; false without a current GL context
    // or when the cache is stale.
    bool Upload();
    // Whether the GL buffers the cache was placed in died with a replaced context: the cache
    // must be built again.
    bool IsStale() const;

    uint64_t version = 0;
    std::vector<RmMeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<RmMeshBatch> batches;
    bool withOutlines = false;
    bool hasOutlines = false;
    // The last build ran out of memory: the cache is empty, and its mesh draws nothing until it
    // changes.
    bool outOfMemory = false;
    bool hasBox = false;
    RmBox box;
    RmVector centre;
    float radius = 0;

    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    bool uploaded = false;

    // The renderer's: a number no other cache had (an address can be reused, this cannot), and
    // the render pass from which this version has been drawn, so that a mesh that keeps changing
    // is told from one that has settled.
    uint64_t identity = NextIdentity();
    uint64_t drawnVersion = 0;
    uint64_t drawnSince = 0;

    static uint64_t NextIdentity()
    {
        static std::atomic<uint64_t> next { 1 };
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // The cache's ranges in the GL buffers it shares; taken by Build, given back by the next
    // Build and the destructor.
    RmMeshBlock* block = nullptr;
    uint32_t blockVertex = 0;
    uint32_t blockVertexCount = 0;
    uint32_t blockIndex = 0;
    uint32_t blockIndexCount = 0;

private:
    // Build's work once the last build is let go of.
    void BuildFrom(const RmMeshBuilder& builder);
    // The vertices, indices, batches and box of the builder.
    void Make(const RmMeshBuilder& builder);
    // Into a range of the shared GL buffers; the content's hash when known (else 0) comes back.
    void Place(uint64_t& hash);
};

// Sets up attribute pointers for RmMeshVertex on the bound vertex array and buffer.
void RmSetMeshVertexLayout();

} // namespace orbisk
