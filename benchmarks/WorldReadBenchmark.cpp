// Reading and building a large coordinate-heavy world: VRML text from memory and from a stream
// job's chunks, the binary form, and the same world as VRML 1.0. Reports MB/s of input, and the
// heap the built scene holds against the bytes of field data it stores.

#include "core/ErrorReporter.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFNode.h"
#include "core/SceneBuilder.h"
#include "engine/Engine.h"
#include "loading/CompiledSceneReader.h"
#include "loading/CompiledSceneWriter.h"
#include "loading/TextSceneReader.h"
#include "loading/Vrml1World.h"
#include "loading/WorldHeader.h"
#include "loading/WorldInput.h"
#include "runtime/MwDataChunk.h"
#include "runtime/StreamJob.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orbisk {
namespace {

ProtoType& Universe()
{
    static RefPtr<ProtoType> s_universe = [] {
        AssembleEngine();
        SceneBuilder builder(nullptr, nullptr, nullptr);
        return builder.CreateUniverse();
    }();
    return *s_universe;
}

// Shapes of indexed face sets with 20000 points each, until the text has about megabytes MB; as
// VRML 1.0, a Separator with a Coordinate3 and an IndexedFaceSet for each.
std::string MakeWorld(int megabytes, bool vrml1 = false)
{
    std::string text
        = vrml1 ? "#VRML V1.0 ascii\nSeparator {\n" : "#VRML V2.0 utf8\nGroup { children [\n";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % 200000) - 100000;
    };
    char number[32];
    const std::size_t target = std::size_t(megabytes) << 20;
    while (text.size() < target) {
        text += vrml1 ? "Separator { Coordinate3 { point [\n"
                      : "Shape { geometry IndexedFaceSet {\n coord Coordinate { point [\n";
        const int points = 20000;
        for (int i = 0; i < points; ++i) {
            const int length = std::snprintf(number, sizeof number, "%.4f %.4f %.4f,\n",
                next() / 1000.0, next() / 1000.0, next() / 1000.0);
            text.append(number, length);
        }
        text += vrml1 ? "] }\n IndexedFaceSet { coordIndex [\n" : "] }\n coordIndex [\n";
        for (int i = 0; i + 2 < points; i += 3) {
            const int length = std::snprintf(number, sizeof number,
                vrml1 ? "%d, %d, %d, -1,\n" : "%d %d %d -1\n", i, i + 1, i + 2);
            text.append(number, length);
        }
        text += "] } }\n";
    }
    text += vrml1 ? "}\n" : "] }\n";
    return text;
}

const std::string& World()
{
    static const std::string world = MakeWorld(32);
    return world;
}

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The bytes of point and index data in the built scene.
std::size_t FieldBytes(ProtoInstance& scene)
{
    std::size_t bytes = 0;
    Node* group = scene.GetBodyNode(0);
    auto* roots = static_cast<MFNode*>(group->GetFieldByName("children"));
    for (Node* root : roots->ToArray()) {
        auto* children = static_cast<MFNode*>(root->GetFieldByName("children"));
        for (Node* shape : children->ToArray()) {
            Node* faces = static_cast<SFNode*>(shape->GetFieldByName("geometry"))->GetNode();
            Node* coord = static_cast<SFNode*>(faces->GetFieldByName("coord"))->GetNode();
            bytes += static_cast<MFVec3f*>(coord->GetFieldByName("point"))->GetCount() * 12u;
            bytes += static_cast<MFInt32*>(faces->GetFieldByName("coordIndex"))->GetCount() * 4u;
        }
    }
    return bytes;
}

void ReportScene(benchmark::State& state, std::size_t heapBefore, ProtoInstance* scene)
{
    if (!scene) {
        state.SkipWithError("the world did not build");
        return;
    }
    const double held = static_cast<double>(HeapInUse() - heapBefore);
    const double data = static_cast<double>(FieldBytes(*scene));
    state.counters["scene_MB"] = held / (1 << 20);
    state.counters["field_data_MB"] = data / (1 << 20);
    state.counters["scene_per_field_data"] = held / data;
}

void BM_ReadTextWorld(benchmark::State& state)
{
    ProtoType& universe = Universe();
    const std::string_view text = SplitWorldHeader(World()).rest;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        RefPtr<ProtoInstance> scene;
        {
            // The reader and its buffers go first: only what the scene keeps is measured.
            TextSceneReader reader(nullptr, "file:///bench/world.wrl", &universe);
            RefPtr<ProtoType> scope = reader.ParseString(text);
            scene = scope ? reader.ExecuteScope(scope.Get()) : nullptr;
        }
        state.PauseTiming();
        ReportScene(state, heapBefore, scene.Get());
        scene = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTextWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTextWorldFromStream(benchmark::State& state)
{
    ProtoType& universe = Universe();
    const std::string_view text = SplitWorldHeader(World()).rest;
    for (auto _ : state) {
        state.PauseTiming();
        StreamJob job;
        constexpr std::size_t kChunk = 65536;
        for (std::size_t offset = 0; offset < text.size(); offset += kChunk) {
            const std::size_t length = std::min(kChunk, text.size() - offset);
            auto data = std::make_unique<uint8_t[]>(length);
            std::memcpy(data.get(), text.data() + offset, length);
            job.Post(new MwDataChunk(std::move(data), static_cast<int32_t>(length), 0, 4));
        }
        job.Post(new MwDataChunk(nullptr, 0, MwDataChunk::kEndOfData, 4));
        state.ResumeTiming();
        TextSceneReader reader(nullptr, "file:///bench/world.wrl", &universe);
        RefPtr<ProtoType> scope = reader.ParseStream(job);
        RefPtr<ProtoInstance> scene = scope ? reader.ExecuteScope(scope.Get()) : nullptr;
        if (!scene)
            state.SkipWithError("the world did not build");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTextWorldFromStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBinaryWorld(benchmark::State& state)
{
    ProtoType& universe = Universe();
    std::string binary;
    {
        TextSceneReader reader(nullptr, nullptr, &universe);
        RefPtr<ProtoType> scope = reader.ParseString(SplitWorldHeader(World()).rest);
        RefPtr<ProtoInstance> scene = reader.ExecuteScope(scope.Get());
        auto* roots = static_cast<MFNode*>(scene->GetBodyNode(0)->GetFieldByName("children"));
        binary = CompiledSceneWriter(universe).WriteWorld(roots->ToArray());
    }
    const std::string_view data = SplitWorldHeader(binary).rest.substr(kBinaryHeaderSkip);
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        RefPtr<ProtoInstance> scene;
        {
            CompiledSceneReader reader(nullptr, nullptr, &universe);
            RefPtr<ProtoType> scope = reader.Build(data);
            scene = scope ? reader.ExecuteScope(scope.Get()) : nullptr;
        }
        state.PauseTiming();
        ReportScene(state, heapBefore, scene.Get());
        scene = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadBinaryWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadVrml1World(benchmark::State& state)
{
    ProtoType& universe = Universe();
    static const std::string world = MakeWorld(32, true);
    const std::string_view text = SplitWorldHeader(world).text;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        RefPtr<ProtoInstance> scene;
        {
            SceneBuilder builder(nullptr, "file:///bench/world.wrl", &universe);
            WorldInput input;
            input.SetMemory(text);
            scene = ConvertVrml1File(input, builder);
        }
        state.PauseTiming();
        if (!scene)
            state.SkipWithError("the world did not convert");
        else
            state.counters["scene_MB"] = static_cast<double>(HeapInUse() - heapBefore) / (1 << 20);
        scene = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadVrml1World)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
