// Building the mesh of a large indexed face set: a wavy 1000 x 1000 grid of points, two
// triangles per cell, with texture coordinates, once with crease-angle normals generated and
// once with given per-vertex normals through the non-convex (tessellating) path. Reports the
// peak of live heap bytes while building, beside the mesh's own data (coordinates, normals,
// texture coordinates and indices as floats and ints), and the bytes a build allocates: fresh
// pages the kernel has to supply make up much of its time.

#include "benchmarks/HeapCount.h"
#include "core/MFInt32.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/ProtoType.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SceneBuilder.h"
#include "engine/Engine.h"
#include "geometry/IndexedFaceSetMesh.h"
#include "platform/rm/RmContext.h"
#include "render/D3drm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbisk {

namespace {

constexpr int kSide = 1000;

RefPtr<Node> Make(ProtoType& universe, const char* type)
{
    SceneBuilder builder(nullptr, nullptr, &universe);
    return builder.CreateNode(type);
}

// The face set and its property nodes, made once.
struct Grid {
    RefPtr<ProtoType> universe;
    RefPtr<Node> faceSet;
    RefPtr<Node> coordinate;
    RefPtr<Node> normal;
    RefPtr<Node> texCoord;
    int64_t meshBytes = 0;

    Grid()
    {
        AssembleEngine();
        SceneBuilder builder(nullptr, nullptr, nullptr);
        universe = builder.CreateUniverse();
        faceSet = Make(*universe, "IndexedFaceSet");
        coordinate = Make(*universe, "Coordinate");
        normal = Make(*universe, "Normal");
        texCoord = Make(*universe, "TextureCoordinate");
        std::vector<float> points, normals, tex;
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                float height = 0.3f * std::sin(i * 0.05f) * std::cos(j * 0.07f);
                points.insert(points.end(), { float(i), height, float(j) });
                normals.insert(normals.end(), { 0, 1, 0 });
                tex.insert(tex.end(), { i / float(kSide - 1), j / float(kSide - 1) });
            }
        }
        std::vector<int32_t> index;
        for (int j = 0; j + 1 < kSide; ++j) {
            for (int i = 0; i + 1 < kSide; ++i) {
                int32_t a = j * kSide + i, b = a + 1, c = a + kSide + 1, d = a + kSide;
                index.insert(index.end(), { a, d, c, -1, a, c, b, -1 });
            }
        }
        static_cast<MFVec3f*>(coordinate->GetFieldByName("point"))
            ->SetValues(points.data(), int32_t(points.size()));
        static_cast<MFVec3f*>(normal->GetFieldByName("vector"))
            ->SetValues(normals.data(), int32_t(normals.size()));
        static_cast<MFVec2f*>(texCoord->GetFieldByName("point"))
            ->SetValues(tex.data(), int32_t(tex.size()));
        static_cast<MFInt32*>(faceSet->GetFieldByName("coordIndex"))
            ->SetValues(index.data(), int32_t(index.size()));
        static_cast<SFNode*>(faceSet->GetFieldByName("coord"))->SetNode(coordinate.Get());
        static_cast<SFNode*>(faceSet->GetFieldByName("texCoord"))->SetNode(texCoord.Get());
        meshBytes
            = int64_t(points.size() + normals.size() + tex.size()) * 4 + int64_t(index.size()) * 4;
    }
};

Grid& TheGrid()
{
    static Grid s_grid;
    return s_grid;
}

void BM_BuildFaceSet(benchmark::State& state)
{
    Grid& grid = TheGrid();
    const bool crease = state.range(0) == 0;
    static_cast<SFNode*>(grid.faceSet->GetFieldByName("normal"))
        ->SetNode(crease ? nullptr : grid.normal.Get());
    static_cast<SFFloat*>(grid.faceSet->GetFieldByName("creaseAngle"))->SetValue(crease ? 0.5f : 0);
    static_cast<SFBool*>(grid.faceSet->GetFieldByName("convex"))->SetValue(crease);
    RefPtr<RmContext> context = RmContext::Create(false);
    D3drmSetProcessObject(context.Get());

    auto build = [&grid] {
        IndexedFaceSetMesh mesh(grid.faceSet.Get());
        mesh.Apply();
        mesh.ResetTextureCoordinates(nullptr);
        return int32_t(mesh.GetBuilder() ? D3drmMeshBuilderGetFaceCount(mesh.GetBuilder()) : 0);
    };
    // One build first: an allocator that keeps freed memory then serves the timed builds
    // without fresh pages (GLIBC_TUNABLES=glibc.malloc.mmap_threshold=...; see the README).
    build();
    const int64_t before = GetHeapCounts().live;
    int64_t peak = 0;
    int32_t faces = 0;
    const int64_t allocatedBefore = GetHeapCounts().allocated;
    for (auto _ : state) {
        ResetHeapPeak();
        faces = build();
        benchmark::DoNotOptimize(faces);
        peak = std::max(peak, GetHeapCounts().peak);
    }
    D3drmSetProcessObject(nullptr);
    // Live bytes before the build hold the face set's own fields.
    state.counters["faces"] = faces;
    state.counters["mesh_MB"] = double(grid.meshBytes) / (1 << 20);
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.counters["build_extra_MB"] = double(peak - before) / (1 << 20);
    state.counters["peak_per_mesh"] = double(peak) / double(grid.meshBytes);
    state.counters["allocated_MB_per_build"] = double(GetHeapCounts().allocated - allocatedBefore)
        / double(state.iterations()) / (1 << 20);
}

BENCHMARK(BM_BuildFaceSet)
    ->ArgName("given_normals_not_convex")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

} // namespace orbisk

BENCHMARK_MAIN();
