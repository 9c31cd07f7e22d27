// Importing a large .x mesh file from memory, as a world's mesh is imported on the browser
// thread: a wavy grid of 1183 x 1183 points (1.4 million) with a triangle in every cell, as text
// of about 62 MB, and a smaller grid whose file also gives normals and texture coordinates.
// Reports the time of a first import in the process, and the peak of live heap bytes during a
// second one (counting them slows the allocations), beside the file's size.

#include "benchmarks/HeapCount.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmMeshBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace orbisk {

namespace {

// A side x side grid, one triangle in each cell; with normals and texture coordinates when
// asked.
std::string MakeGrid(int side, bool full)
{
    std::string text = "xof 0303txt 0032\nMesh Grid {\n";
    char line[64];
    auto append = [&text, &line](int length) { text.append(line, size_t(length)); };
    const int points = side * side;
    append(std::snprintf(line, sizeof line, "%d;\n", points));
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const double height = 0.3 * std::sin(i * 0.05) * std::cos(j * 0.07);
            append(std::snprintf(line, sizeof line, "%.3f;%.3f;%.3f;%s", i * 0.01, height, j * 0.01,
                i + j * side + 1 < points ? ",\n" : ";\n"));
        }
    }
    std::string faces;
    const int faceCount = (side - 1) * (side - 1);
    faces.reserve(size_t(faceCount) * 28);
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            const bool last = j + 2 == side && i + 2 == side;
            const int length = (i + j) % 2 == 0
                ? std::snprintf(line, sizeof line, "3;%d,%d,%d;%s", a, d, c, last ? ";\n" : ",\n")
                : std::snprintf(line, sizeof line, "3;%d,%d,%d;%s", a, c, b, last ? ";\n" : ",\n");
            faces.append(line, size_t(length));
        }
    }
    append(std::snprintf(line, sizeof line, "%d;\n", faceCount));
    text += faces;
    if (full) {
        append(std::snprintf(line, sizeof line, "MeshNormals {\n%d;\n", points));
        for (int v = 0; v < points; ++v)
            text += v + 1 < points ? "0;1;0;,\n" : "0;1;0;;\n";
        append(std::snprintf(line, sizeof line, "%d;\n", faceCount));
        text += faces;
        append(std::snprintf(line, sizeof line, "}\nMeshTextureCoords {\n%d;\n", points));
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                append(std::snprintf(line, sizeof line, "%.3f;%.3f;%s", i / double(side - 1),
                    j / double(side - 1), i + j * side + 1 < points ? ",\n" : ";\n"));
            }
        }
        text += "}\n";
    }
    text += "}\n";
    return text;
}

struct Counts {
    uint32_t vertices = 0;
    uint32_t faces = 0;
};

void Collect(RmObject* object, void* argument)
{
    if (object->GetKind() != RmKind::MeshBuilder)
        return;
    auto* builder = static_cast<RmMeshBuilder*>(object);
    auto* counts = static_cast<Counts*>(argument);
    counts->vertices += builder->GetVertexCount();
    counts->faces += builder->GetFaceCount();
}

void BM_ImportXFile(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const std::string file = MakeGrid(full ? 800 : 1183, full);
    RefPtr<RmContext> context = RmContext::Create(false);
    Counts counts;
    SetHeapCounting(false);
    RmResult result = kRmOk;
    for (auto _ : state) {
        counts = {};
        result = context->Load(file.data(), file.size(), { &Collect, nullptr, &counts });
    }
    if (result != kRmOk)
        state.SkipWithError("the mesh did not load");
    // Only what the import takes counts: blocks alive before it are not counted in, nor out.
    counts = {};
    SetHeapCounting(true);
    const int64_t before = GetHeapCounts().live;
    ResetHeapPeak();
    context->Load(file.data(), file.size(), { &Collect, nullptr, &counts });
    const int64_t peak = GetHeapCounts().peak - before;
    state.counters["file_MB"] = double(file.size()) / (1 << 20);
    state.counters["vertices"] = counts.vertices;
    state.counters["faces"] = counts.faces;
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.counters["peak_per_file"] = double(peak) / double(file.size());
}

BENCHMARK(BM_ImportXFile)
    ->ArgName("normals_and_texture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

} // namespace orbisk

BENCHMARK_MAIN();
