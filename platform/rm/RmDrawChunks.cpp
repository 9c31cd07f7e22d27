#include "platform/rm/RmDrawChunks.h"

#include "platform/rm/RmGl.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshCache.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace orbisk {

namespace {

// The scale of a matrix that turns and scales alike along every axis; 0 for any other, whose
// angles and proportions the back-face test below does not follow.
float EvenScale(const RmMatrix& m)
{
    double gram[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            gram[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                gram[i][j] += double(m.m[i][k]) * m.m[j][k];
        }
    }
    const double square = (gram[0][0] + gram[1][1] + gram[2][2]) / 3;
    if (!(square > 0) || !std::isfinite(square))
        return 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!(std::abs(gram[i][j] - (i == j ? square : 0)) <= 1e-5 * square))
                return 0;
        }
    }
    return static_cast<float>(std::sqrt(square));
}

} // namespace

RmDrawChunk::~RmDrawChunk()
{
    if (RmGl* gl = RmGl::Instance()) {
        gl->DeleteVertexArray(vertexArray, generation);
        gl->DeleteBuffer(vertexBuffer, generation);
        gl->DeleteBuffer(slotBuffer, generation);
        gl->DeleteBuffer(indexBuffer, generation);
        gl->DeleteTexture(slotTexture, generation);
        gl->DeleteBuffer(slotTexelBuffer, generation);
        gl->DeleteBuffer(facingIndexBuffer, generation);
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

    generation = RmGl::Generation();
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
    // The planes come from the positions as GL holds them.
    std::vector<RmMeshVertex> merged(totalVertices);
    glGetBufferSubData(
        GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(totalVertices * sizeof(RmMeshVertex)), merged.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    MeasureTriangles(merged, indices);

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
    triangleIndices = std::move(indices);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    slots.resize(size_t(count) * kSlotTexels * 4);
    inverses.assign(size_t(count) * kInverseFloats, 0);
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
        facingKept = false;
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
        float* kept = inverses.data() + size_t(slot) * kInverseFloats;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c)
                kept[r * 3 + c] = inverse.m[r][c];
        }
        kept[12] = EvenScale(world);
    }
    if (restyled)
        std::memcpy(texels + 28, terms, sizeof terms);
    dirtyFirst = std::min(dirtyFirst, slot);
    dirtyEnd = std::max(dirtyEnd, slot + 1);
}

void RmDrawChunk::MeasureTriangles(
    const std::vector<RmMeshVertex>& vertices, const std::vector<uint32_t>& indices)
{
    const auto count = static_cast<uint32_t>(members.size());
    planes.clear();
    spheres.clear();
    for (uint32_t m = 0; m < count; ++m) {
        if (firstIndex[m] % 3 != 0 || indexCount[m] % 3 != 0)
            return;
    }
    planes.assign(indices.size() / 3 * kPlaneFloats, 0);
    spheres.assign(size_t(count) * 4, 0);
    auto position = [&](uint32_t index) {
        const float* p = vertices[index].position;
        return std::array<double, 3> { p[0], p[1], p[2] };
    };
    for (uint32_t m = 0; m < count; ++m) {
        const uint32_t first = firstIndex[m], end = first + indexCount[m] / 3 * 3;
        std::array<double, 3> low { HUGE_VAL, HUGE_VAL, HUGE_VAL };
        std::array<double, 3> high { -HUGE_VAL, -HUGE_VAL, -HUGE_VAL };
        for (uint32_t i = first; i < end; ++i) {
            const auto p = position(indices[i]);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        }
        std::array<double, 3> centre {};
        for (int k = 0; k < 3; ++k)
            centre[k] = (low[k] + high[k]) / 2;
        double radius = 0;
        for (uint32_t i = first; i < end; ++i) {
            const auto p = position(indices[i]);
            radius = std::max(
                radius, std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
        }
        float* sphere = spheres.data() + size_t(m) * 4;
        for (int k = 0; k < 3; ++k)
            sphere[k] = static_cast<float>(centre[k]);
        // A sphere that cannot be had (no triangles, or corners not finite) keeps them all.
        sphere[3] = end > first && std::isfinite(radius) ? static_cast<float>(radius * 1.0001)
                                                         : std::numeric_limits<float>::quiet_NaN();
        for (uint32_t i = first; i < end; i += 3) {
            const auto a = position(indices[i]), b = position(indices[i + 1]);
            const auto c = position(indices[i + 2]);
            const double u[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
            const double v[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
            const double n[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                u[0] * v[1] - u[1] * v[0] };
            const double twiceArea = std::hypot(n[0], n[1], n[2]);
            const double perimeter = std::hypot(u[0], u[1], u[2]) + std::hypot(v[0], v[1], v[2])
                + std::hypot(c[0] - b[0], c[1] - b[1], c[2] - b[2]);
            float* plane = planes.data() + size_t(i / 3) * kPlaneFloats;
            if (!(twiceArea > 0) || !std::isfinite(twiceArea) || !std::isfinite(perimeter)) {
                // No plane to test: the triangle is always kept.
                plane[4] = std::numeric_limits<float>::infinity();
                continue;
            }
            for (int k = 0; k < 3; ++k)
                plane[k] = static_cast<float>(n[k] / twiceArea);
            plane[3] = static_cast<float>((n[0] * a[0] + n[1] * a[1] + n[2] * a[2]) / twiceArea);
            plane[4] = static_cast<float>(perimeter / twiceArea);
        }
    }
}

bool RmDrawChunk::Viewer::operator==(const Viewer& other) const
{
    return eye.x == other.eye.x && eye.y == other.eye.y && eye.z == other.eye.z
        && eyeDistance == other.eyeDistance && std::equal(depthAxis, depthAxis + 4, other.depthAxis)
        && screenError == other.screenError;
}

void RmDrawChunk::AppendFacingTriangles(
    uint32_t slot, const Viewer& viewer, std::vector<uint32_t>& out) const
{
    const uint32_t first = firstIndex[slot], count = indexCount[slot] / 3 * 3;
    const uint32_t* triangles = triangleIndices.data() + first;
    const float* inverse = inverses.data() + size_t(slot) * kInverseFloats;
    const float* sphere = spheres.data() + size_t(slot) * 4;
    const float* model = slots.data() + size_t(slot) * kSlotTexels * 4;
    const float scale = inverse[12];
    const RmVector& eye = viewer.eye;
    // The eye in the member's own space, and the member's centre in the world.
    float local[3], centre[3];
    for (int k = 0; k < 3; ++k) {
        local[k]
            = eye.x * inverse[k] + eye.y * inverse[3 + k] + eye.z * inverse[6 + k] + inverse[9 + k];
        centre[k] = sphere[0] * model[k] + sphere[1] * model[4 + k] + sphere[2] * model[8 + k]
            + model[12 + k];
    }
    const float radius = sphere[3];
    const float distance
        = std::hypot(local[0] - sphere[0], local[1] - sphere[1], local[2] - sphere[2]);
    const float depth = centre[0] * viewer.depthAxis[0] + centre[1] * viewer.depthAxis[1]
        + centre[2] * viewer.depthAxis[2] + viewer.depthAxis[3];
    // Only a member wholly in front of the camera, each corner's depth at least a quarter of
    // its distance from the eye; any doubt (an uneven scale, values not finite) keeps every
    // triangle.
    const float reach = (distance + radius) * scale;
    const float nearest = depth - radius * scale, farthest = depth + radius * scale;
    if (!(scale > 0) || !(nearest >= 0.25f * reach) || !std::isfinite(reach)) {
        out.insert(out.end(), triangles, triangles + count);
        return;
    }
    // A corner lands within an angle (seen from the eye) of its exact place: the screen's
    // rounding plus a few roundings of float coordinates as large as the largest of them.
    // Moving the corners so changes twice the screen area by at most that angle times the
    // focal length times the screen perimeter, which is at most (1 + slope) / nearest times
    // the focal length times the perimeter, slope bounding |x| / depth over the member; twice
    // the screen area is the focal length squared times twice the area times the eye's
    // distance off the plane over the product of the corners' depths. So a triangle turns
    // round only if the eye is off its plane by less than angle * (1 + slope) * farthest^3 /
    // nearest * perimeter / (twice its area); the test asks twice that, in the member's units.
    const float coordinates
        = viewer.eyeDistance + std::hypot(centre[0], centre[1], centre[2]) + radius * scale;
    const float angle = viewer.screenError + 2e-6f * coordinates / nearest;
    const float across = distance * scale;
    const float sideways = std::sqrt(std::max(across * across - depth * depth, 0.0f));
    const float slope = (sideways + radius * scale) / nearest;
    const float bound
        = 2 * angle * (1 + slope) * farthest * farthest * farthest / (nearest * scale * scale);
    const float floor = 1e-4f * (distance + radius);
    for (uint32_t t = 0; t < count; t += 3) {
        const float* plane = planes.data() + size_t(first + t) / 3 * kPlaneFloats;
        const float behind
            = plane[3] - (plane[0] * local[0] + plane[1] * local[1] + plane[2] * local[2]);
        if (behind > floor && behind > bound * plane[4])
            continue;
        out.insert(out.end(), triangles + t, triangles + t + 3);
    }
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

void RmDrawChunkStore::DropOtherGenerations(uint32_t generation)
{
    const auto dead = [generation](const std::unique_ptr<RmDrawChunk>& c) {
        return c->generation != generation;
    };
    if (std::none_of(chunks.begin(), chunks.end(), dead))
        return;
    std::erase_if(chunks, dead);
    // The places of the last pass's chunks may name dropped ones.
    usedBefore.clear();
    usedNow.clear();
    usedCursor = 0;
}

} // namespace orbisk
