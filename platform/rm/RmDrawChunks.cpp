#include "platform/rm/RmDrawChunks.h"

#include "platform/rm/RmGl.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshCache.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace orbisk {

RmDrawChunk::~RmDrawChunk()
{
    if (RmGl* gl = RmGl::Instance()) {
        gl->DeleteVertexArray(vertexArray);
        gl->DeleteBuffer(vertexBuffer);
        gl->DeleteBuffer(slotBuffer);
        gl->DeleteBuffer(indexBuffer);
        gl->DeleteTexture(slotTexture);
        gl->DeleteBuffer(slotTexelBuffer);
    }
}

bool RmDrawChunk::Build(const RmMeshCache* const* caches, const uint32_t* batches)
{
    RmGl* gl = RmGl::Instance();
    if (!gl || !gl->IsCurrent())
        return false;
    const auto count = static_cast<uint32_t>(members.size());
    // Every member brings all of its cache's vertices (the format is the cache's own business)
    // and the indices of its one batch, moved past the members before it. A cache that shares
    // its GL buffers owns one range of them, and its indices count from the buffers' start.
    std::vector<uint32_t> vertexCounts(count);
    std::vector<uint32_t> vertexFirsts(count);
    uint64_t totalVertices = 0, totalIndices = 0;
    for (uint32_t m = 0; m < count; ++m) {
        const RmMeshCache& cache = *caches[m];
        if (!cache.uploaded || !cache.vertexBuffer || batches[m] >= cache.batches.size())
            return false;
        if (cache.block) {
            vertexFirsts[m] = cache.blockVertex;
            vertexCounts[m] = cache.blockVertexCount;
        } else {
            GLint bytes = 0;
            glBindBuffer(GL_COPY_READ_BUFFER, cache.vertexBuffer);
            glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &bytes);
            vertexCounts[m]
                = static_cast<uint32_t>(bytes / static_cast<GLint>(sizeof(RmMeshVertex)));
        }
        if (vertexCounts[m] == 0) {
            glBindBuffer(GL_COPY_READ_BUFFER, 0);
            return false;
        }
        totalVertices += vertexCounts[m];
        totalIndices += cache.batches[batches[m]].triangleIndexCount;
    }
    if (totalVertices > UINT32_MAX || totalIndices > UINT32_MAX / sizeof(uint32_t)) {
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return false;
    }

    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &slotBuffer);
    glGenBuffers(1, &indexBuffer);
    glGenBuffers(1, &slotTexelBuffer);
    glGenTextures(1, &slotTexture);

    glBindBuffer(GL_COPY_WRITE_BUFFER, vertexBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(totalVertices * sizeof(RmMeshVertex)), nullptr,
        GL_STATIC_DRAW);
    std::vector<uint32_t> slotOfVertex(totalVertices);
    std::vector<uint32_t> indices(totalIndices);
    firstIndex.resize(count);
    indexCount.resize(count);
    uint32_t vertexBase = 0, indexBase = 0;
    for (uint32_t m = 0; m < count; ++m) {
        const RmMeshCache& cache = *caches[m];
        const RmMeshBatch& batch = cache.batches[batches[m]];
        glBindBuffer(GL_COPY_READ_BUFFER, cache.vertexBuffer);
        glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER,
            GLintptr(size_t(vertexFirsts[m]) * sizeof(RmMeshVertex)),
            GLintptr(size_t(vertexBase) * sizeof(RmMeshVertex)),
            GLsizeiptr(size_t(vertexCounts[m]) * sizeof(RmMeshVertex)));
        std::fill_n(slotOfVertex.begin() + vertexBase, vertexCounts[m], m);
        uint32_t* out = indices.data() + indexBase;
        glBindBuffer(GL_COPY_READ_BUFFER, cache.indexBuffer);
        glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(size_t(batch.firstTriangleIndex) * 4),
            GLsizeiptr(size_t(batch.triangleIndexCount) * 4), out);
        for (uint32_t i = 0; i < batch.triangleIndexCount; ++i) {
            const uint32_t local = out[i] >= vertexFirsts[m] ? out[i] - vertexFirsts[m] : 0;
            out[i] = std::min(local, vertexCounts[m] - 1) + vertexBase;
        }
        firstIndex[m] = indexBase;
        indexCount[m] = batch.triangleIndexCount;
        vertexBase += vertexCounts[m];
        indexBase += batch.triangleIndexCount;
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);

    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    RmSetMeshVertexLayout();
    glBindBuffer(GL_ARRAY_BUFFER, slotBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(slotOfVertex.size() * sizeof(uint32_t)),
        slotOfVertex.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(RmGl::kSlotAttribute);
    glVertexAttribIPointer(RmGl::kSlotAttribute, 1, GL_UNSIGNED_INT, sizeof(uint32_t), nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)),
        indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    slots.resize(size_t(count) * kSlotTexels * 4);
    glBindBuffer(GL_TEXTURE_BUFFER, slotTexelBuffer);
    glBufferData(
        GL_TEXTURE_BUFFER, GLsizeiptr(slots.size() * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0 + RmGl::kSlotTextureUnit);
    glBindTexture(GL_TEXTURE_BUFFER, slotTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, slotTexelBuffer);
    glActiveTexture(GL_TEXTURE0);
    // A NaN compares unequal to itself, so each slot counts as changed at its first write.
    std::fill(slots.begin(), slots.end(), std::numeric_limits<float>::quiet_NaN());
    dirtyFirst = UINT32_MAX;
    dirtyEnd = 0;
    return true;
}

void RmDrawChunk::SetSlot(uint32_t slot, const RmMatrix& world, const RmMaterial* material)
{
    float* texels = slots.data() + size_t(slot) * kSlotTexels * 4;
    // The rows of the matrix as they lie in memory, as the single draw hands them over.
    const float* model = &world.m[0][0];
    constexpr size_t kModelBytes = sizeof world.m;
    RmVector emissive = material ? material->GetEmissive() : RmVector {};
    RmVector specular = material ? material->GetSpecular() : RmVector {};
    float power = material ? material->GetPower() : 0.0f;
    const float terms[8]
        = { emissive.x, emissive.y, emissive.z, power, specular.x, specular.y, specular.z, 0 };
    bool moved = std::memcmp(texels, model, kModelBytes) != 0;
    bool restyled = std::memcmp(texels + 28, terms, sizeof terms) != 0;
    if (!moved && !restyled)
        return;
    if (moved) {
        std::memcpy(texels, model, kModelBytes);
        // Normals go through the inverse transpose: the columns of the normal matrix are the
        // inverse's columns, as the single draw hands it over.
        RmMatrix inverse;
        RmInvert(world, inverse);
        for (int c = 0; c < 3; ++c) {
            float* column = texels + 16 + c * 4;
            for (int r = 0; r < 3; ++r)
                column[r] = inverse.m[r][c];
            column[3] = 0;
        }
    }
    if (restyled)
        std::memcpy(texels + 28, terms, sizeof terms);
    dirtyFirst = std::min(dirtyFirst, slot);
    dirtyEnd = std::max(dirtyEnd, slot + 1);
}

void RmDrawChunk::UploadSlots()
{
    if (dirtyFirst >= dirtyEnd)
        return;
    constexpr size_t kSlotBytes = size_t(kSlotTexels) * 4 * sizeof(float);
    glBindBuffer(GL_TEXTURE_BUFFER, slotTexelBuffer);
    glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(dirtyFirst * kSlotBytes),
        GLsizeiptr((dirtyEnd - dirtyFirst) * kSlotBytes),
        slots.data() + size_t(dirtyFirst) * kSlotTexels * 4);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    dirtyFirst = UINT32_MAX;
    dirtyEnd = 0;
}

RmDrawChunk* RmDrawChunkStore::Find(uint64_t hash, const RmDrawChunk::State& state,
    const RmDrawChunk::Member* members, uint32_t count, uint64_t pass) const
{
    auto found = std::lower_bound(chunks.begin(), chunks.end(), hash,
        [](const std::unique_ptr<RmDrawChunk>& chunk, uint64_t h) { return chunk->hash < h; });
    for (; found != chunks.end() && (*found)->hash == hash; ++found) {
        RmDrawChunk& chunk = **found;
        if (chunk.lastPass != pass && chunk.state == state && chunk.members.size() == count
            && std::equal(members, members + count, chunk.members.begin()))
            return &chunk;
    }
    return nullptr;
}

RmDrawChunk* RmDrawChunkStore::Add(std::unique_ptr<RmDrawChunk> chunk)
{
    auto at = std::upper_bound(chunks.begin(), chunks.end(), chunk->hash,
        [](uint64_t h, const std::unique_ptr<RmDrawChunk>& c) { return h < c->hash; });
    return chunks.insert(at, std::move(chunk))->get();
}

void RmDrawChunkStore::EndPass(uint64_t pass)
{
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                     [pass](const std::unique_ptr<RmDrawChunk>& c) { return c->lastPass != pass; }),
        chunks.end());
    std::sort(seenNow.begin(), seenNow.end());
    seenBefore.swap(seenNow);
    seenNow.clear();
    usedBefore.swap(usedNow);
    usedNow.clear();
    usedCursor = 0;
}

} // namespace orbisk
