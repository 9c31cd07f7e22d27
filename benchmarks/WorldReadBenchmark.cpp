// Reading and building a large coordinate-heavy world: VRML text from memory and from a stream
// job's chunks, the binary form, and the same world as VRML 1.0. Reports MB/s of input, and the
// heap the built scene holds against the bytes of field data it stores. Then the dump of two
// generated worlds (read, built and written again): a 130 MB mesh and a 29 MB world of many
// small nodes, PROTO instances and routes.

#include "core/ErrorReporter.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFNode.h"
#include "core/SceneBuilder.h"
#include "core/VrmlWriter.h"
#include "engine/Engine.h"
#include "loading/CompiledSceneReader.h"
#include "loading/CompiledSceneWriter.h"
#include "loading/TextSceneReader.h"
#include "loading/Vrml1World.h"
#include "loading/WorldHeader.h"
#include "loading/WorldInput.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace orbisk {
namespace {

// Returns the one prototype universe that the benchmarks hand to their readers. Callers take it
// before they read the heap for the first time, so the engine's own memory does not end up in a
// scene's figure.
ProtoType& Universe()
{
    // The static is filled on the first call and kept until the process ends. Assembling the
    // engine sits inside the lambda so that it runs once, and before the builder creates the
    // universe.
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
    // The opening brackets chosen here are closed after the loop, so a change to either header
    // needs the matching change there.
    std::string text
        = vrml1 ? "#VRML V1.0 ascii\nSeparator {\n" : "#VRML V2.0 utf8\nGroup { children [\n";
    // A fixed seed makes each run of the program generate the same text, which keeps timings
    // comparable. Overflow of the unsigned product wraps by definition, so it is part of the
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The shift drops the low bits, which repeat quickly in this kind of generator. The result
        // lies in -100000 to 99999, so the division by 1000.0 below gives coordinates from -100 to
        // 99.999.
        return static_cast<int>((seed >> 8) % 200000) - 100000;
    };
    // The longest point line just fits: three times "-100.0000" is 27 characters, two spaces, a
    // comma and a newline make 31, and the terminator fills the last place. A wider range or more
    // decimals needs a larger buffer.
    char number[32];
    // The size is tested between shapes, not within one, so the text ends somewhat past the target
    // and its last shape is complete.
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
        // Each point is used by at most one triangle. With 20000 points the last triangle starts
        // at 19995, which gives 6666 triangles, or 26664 indices with the -1 ends, and leaves
        // points 19998 and 19999 without a face.
        for (int i = 0; i + 2 < points; i += 3) {
            const int length = std::snprintf(number, sizeof number,
                vrml1 ? "%d, %d, %d, -1,\n" : "%d %d %d -1\n", i, i + 1, i + 2);
            text.append(number, length);
        }
        // The same three brackets serve both versions: they end the index list, the
        // IndexedFaceSet, and then the Separator or the Shape.
        text += "] } }\n";
    }
    text += vrml1 ? "}\n" : "] }\n";
    return text;
}

// Appends a number with up to four decimals, as exporters write them.
void AppendFixed(std::string& text, double value)
{
    char number[32];
    // The value must print in at most 31 characters, because snprintf returns the full length even
    // when it cuts the text, and append relies on that length. The largest value passed here is
    // 1000.0000, nine characters.
    const int length = std::snprintf(number, sizeof number, "%.4f", value);
    text.append(number, length);
}

// One IndexedFaceSet of 1,000,000 points with normals and texture coordinates and 2,000,000
// triangles (about 130 MB), as a mesh exporter writes it.
std::string MakeCoordinateWorld()
{
    constexpr int kPoints = 1000000;
    constexpr int kTriangles = 2000000;
    std::string text;
    // Reserving more than the finished text needs spares the string from being moved and copied as
    // it grows.
    text.reserve(std::size_t(140) << 20);
    text += "#VRML V2.0 utf8\n# A scanned model\nShape {\n  appearance Appearance { material "
            "Material { diffuseColor 0.8 0.7 0.6 } }\n  geometry IndexedFaceSet {\n"
            "    creaseAngle 1.2\n    coord Coordinate { point [\n";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The remainder runs from 0 to 2000000, so the value runs from -1 to 1 with both ends
        // included. Points scale it by 100, normals take it as it is without being made unit
        // length, and texture coordinates map it to 0 to 1.
        return static_cast<double>((seed >> 8) % 2000001) / 1000000.0 - 1.0;
    };
    // A point line here can reach 33 characters with its two leading spaces, so the 32 of
    // MakeWorld would not do.
    char number[64];
    for (int i = 0; i < kPoints; ++i) {
        const int length = std::snprintf(number, sizeof number, "  %.4f %.4f %.4f,\n",
            next() * 100.0, next() * 100.0, next() * 100.0);
        text.append(number, length);
    }
    text += "    ] }\n    normal Normal { vector [\n";
    for (int i = 0; i < kPoints; ++i) {
        const int length
            = std::snprintf(number, sizeof number, "  %.4f %.4f %.4f,\n", next(), next(), next());
        text.append(number, length);
    }
    text += "    ] }\n    texCoord TextureCoordinate { point [\n";
    for (int i = 0; i < kPoints; ++i) {
        const int length = std::snprintf(
            number, sizeof number, "  %.4f %.4f,\n", next() * 0.5 + 0.5, next() * 0.5 + 0.5);
        text.append(number, length);
    }
    text += "    ] }\n    coordIndex [\n";
    for (int i = 0; i < kTriangles; ++i) {
        // Two triangles start at each point: i = 0 gives 0, 1, 1000 and i = 1 gives 0, 2, 1000.
        // The remainders wrap the other corners at the end: i = 1999999 gives 999999, 1, 999, so
        // no index passes the last point.
        const int a = (i / 2) % kPoints;
        const int length = std::snprintf(number, sizeof number, "  %d, %d, %d, -1,\n", a,
            (a + 1 + i % 2) % kPoints, (a + 1000) % kPoints);
        text.append(number, length);
    }
    text += "    ]\n  }\n}\n";
    return text;
}

// 50,000 DEF'd Transform/Shape/Appearance/Material/Box groups, 10,000 instances of a small PROTO
// and 5,000 TimeSensors routed to interpolators and on to the Transforms (about 29 MB).
std::string MakeNodeWorld()
{
    constexpr int kGroups = 50000;
    constexpr int kInstances = 10000;
    // This must not exceed kGroups, since animation n is routed to the Transform named T followed
    // by n.
    constexpr int kAnimations = 5000;
    std::string text;
    text.reserve(std::size_t(34) << 20);
    // The PROTO stands ahead of its instances because VRML needs a prototype declared before it is
    // used.
    text += "#VRML V2.0 utf8\n"
            "PROTO Marker [\n"
            "  exposedField SFVec3f position 0 0 0\n"
            "  exposedField SFColor color 1 0 0\n"
            "  field SFFloat size 0.1\n"
            "  eventIn SFBool set_visible\n"
            "] {\n"
            "  Transform { translation IS position children [\n"
            "    Shape { appearance Appearance { material Material { diffuseColor IS color } }\n"
            "      geometry Sphere { radius IS size } } ] }\n"
            "}\n";
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 1000001) / 1000000.0;
    };
    // Each of the three numbers gets a space in front and none behind, so callers append the field
    // name without a trailing space and can go straight on with a comma or a bracket.
    auto vec = [&](double scale) {
        for (int k = 0; k < 3; ++k) {
            text += ' ';
            AppendFixed(text, next() * scale);
        }
    };
    for (int i = 0; i < kGroups; ++i) {
        // The loop number makes each DEF name unique within its letter, so the routes written
        // later find exactly one node.
        const std::string n = std::to_string(i);
        text += "DEF T" + n + " Transform {\n  translation";
        vec(1000.0);
        text += "\n  rotation 0 1 0 ";
        AppendFixed(text, next() * 6.28);
        text += "\n  scale";
        vec(2.0);
        text += "\n  children [\n    DEF S" + n + " Shape {\n      appearance DEF A" + n
            + " Appearance {\n        material DEF M" + n + " Material {\n          diffuseColor";
        vec(1.0);
        text += "\n          specularColor";
        vec(1.0);
        text += "\n          emissiveColor 0 0 0\n          ambientIntensity ";
        AppendFixed(text, next());
        text += "\n          shininess ";
        AppendFixed(text, next());
        text += "\n          transparency 0\n        }\n      }\n      geometry DEF B" + n
            + " Box { size";
        vec(10.0);
        text += " }\n    }\n  ]\n}\n";
    }
    for (int i = 0; i < kInstances; ++i) {
        text += "Marker { position";
        vec(1000.0);
        text += " color";
        vec(1.0);
        text += " size ";
        AppendFixed(text, next());
        text += " }\n";
    }
    for (int i = 0; i < kAnimations; ++i) {
        const std::string n = std::to_string(i);
        text += "DEF C" + n + " TimeSensor { cycleInterval ";
        AppendFixed(text, 1.0 + next() * 9.0);
        // Three keys need three keyValue vectors, which the three calls below supply.
        text += " loop TRUE }\nDEF P" + n + " PositionInterpolator { key [ 0, 0.5, 1 ] keyValue [";
        vec(1000.0);
        text += ",";
        vec(1000.0);
        text += ",";
        vec(1000.0);
        // The routes come after the nodes at both ends, as VRML needs: the sensor and interpolator
        // are written just above, the Transform in the first loop.
        text += " ] }\nROUTE C" + n + ".fraction_changed TO P" + n + ".set_fraction\nROUTE P" + n
            + ".value_changed TO T" + n + ".set_translation\n";
    }
    return text;
}

const std::string& World()
{
    // Built on the first call and never changed, so the text and binary benchmarks read the same
    // world and views into it stay valid for the whole run.
    static const std::string world = MakeWorld(32);
    return world;
}

// jemalloc's statistics when the program allocates through it (as the tools do), else glibc's.
extern "C" int mallctl(const char*, void*, std::size_t*, void*, std::size_t) __attribute__((weak));

std::size_t HeapInUse()
{
    // The weak declaration leaves the address null when no linked library defines the function, so
    // this tests for the allocator before calling it.
    if (mallctl) {
        // The statistics are refreshed when the epoch is advanced.
        uint64_t epoch = 1;
        // The size goes in as the room in the buffer and may come back changed, which is why it is
        // set again before the second query.
        std::size_t size = sizeof epoch;
        mallctl("epoch", &epoch, &size, &epoch, size);
        std::size_t allocated = 0;
        size = sizeof allocated;
        // If the statistic cannot be read, control falls through to the glibc figures.
        if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0)
            return allocated;
    }
    const struct mallinfo2 info = mallinfo2();
    // glibc maps very large blocks separately and leaves them out of uordblks, so both are added;
    // a scene's big coordinate arrays can be such blocks.
    return info.uordblks + info.hblkhd;
}

// The bytes of point and index data in the built scene.
std::size_t FieldBytes(ProtoInstance& scene)
{
    std::size_t bytes = 0;
    // The walk fits just the nesting that MakeWorld writes for VRML 2.0: top-level Groups, their
    // Shapes, and in each an IndexedFaceSet with a Coordinate. The casts are unchecked, so a world
    // of another form must not be passed.
    Node* group = scene.GetBodyNode(0);
    auto* roots = static_cast<MFNode*>(group->GetFieldByName("children"));
    for (Node* root : roots->ToArray()) {
        auto* children = static_cast<MFNode*>(root->GetFieldByName("children"));
        for (Node* shape : children->ToArray()) {
            Node* faces = static_cast<SFNode*>(shape->GetFieldByName("geometry"))->GetNode();
            Node* coord = static_cast<SFNode*>(faces->GetFieldByName("coord"))->GetNode();
            // A point is three 4-byte floats and an index is one 4-byte integer. A generated shape
            // thus counts 20000 * 12 + 26664 * 4 = 346656 bytes.
            bytes += static_cast<MFVec3f*>(coord->GetFieldByName("point"))->GetCount() * 12u;
            bytes += static_cast<MFInt32*>(faces->GetFieldByName("coordIndex"))->GetCount() * 4u;
        }
    }
    return bytes;
}

// Expects the heap reading taken just before the scene was read, and the scene still alive with
// its reader gone. A null scene marks the benchmark as failed. Each iteration overwrites the
// counters, so the report shows the last one.
void ReportScene(benchmark::State& state, std::size_t heapBefore, ProtoInstance* scene)
{
    if (!scene) {
        state.SkipWithError("the world did not build");
        return;
    }
    // The heap is read before any counter is set, because adding counters allocates too.
    const double held = static_cast<double>(HeapInUse() - heapBefore);
    const double data = static_cast<double>(FieldBytes(*scene));
    state.counters["scene_MB"] = held / (1 << 20);
    state.counters["field_data_MB"] = data / (1 << 20);
    state.counters["scene_per_field_data"] = held / data;
}

void BM_ReadTextWorld(benchmark::State& state)
{
    ProtoType& universe = Universe();
    // Fetching the text here generates the world outside the timed loop and ahead of the first
    // heap reading.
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
        // Walking the scene and freeing it are kept off the clock, so the time covers parsing and
        // building alone.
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
        // The text is cut into 64 KB pieces, the last one shorter, and each piece is copied into a
        // buffer of its own that moves into its chunk.
        constexpr std::size_t kChunk = 65536;
        for (std::size_t offset = 0; offset < text.size(); offset += kChunk) {
            const std::size_t length = std::min(kChunk, text.size() - offset);
            auto data = std::make_unique<uint8_t[]>(length);
            std::memcpy(data.get(), text.data() + offset, length);
            job.Post(new DataChunk(std::move(data), static_cast<int32_t>(length), 0, 4));
        }
        // The end marker is queued after the data while the clock is stopped, so the reader finds
        // the complete input waiting and the time holds no delivery.
        job.Post(new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4));
        state.ResumeTiming();
        TextSceneReader reader(nullptr, "file:///bench/world.wrl", &universe);
        RefPtr<ProtoType> scope = reader.ParseStream(job);
        // Unlike in BM_ReadTextWorld, the scene, scope, reader and job are released at the end of
        // the pass with the clock running, so their teardown counts in the time.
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
        // The binary form is made once, before the loop, from the same text world; the scene it
        // came from is freed at the end of this block.
        TextSceneReader reader(nullptr, nullptr, &universe);
        RefPtr<ProtoType> scope = reader.ParseString(SplitWorldHeader(World()).rest);
        RefPtr<ProtoInstance> scene = reader.ExecuteScope(scope.Get());
        auto* roots = static_cast<MFNode*>(scene->GetBodyNode(0)->GetFieldByName("children"));
        binary = CompiledSceneWriter(universe).WriteWorld(roots->ToArray());
    }
    // The view starts past the header line and the fixed bytes after it, and points into the local
    // string, which must outlive the loop.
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
    // The rate counts binary bytes, so compare this benchmark with the text ones by time rather
    // than by MB/s.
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
            // The builder and the input end with this block, before the heap is read, so the
            // figure is for the converted scene.
            scene = ConvertVrml1File(input, builder);
        }
        state.PauseTiming();
        // ReportScene is not used here, since FieldBytes follows the nesting of the 2.0 text.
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

// Takes the writer's text as a dump to /dev/null would.
class CountingSink : public TextSink {
public:
    bool Write(std::string_view text) override
    {
        // The text is counted and dropped, so the measured time contains no file output.
        bytes += text.size();
        return true;
    }
    std::size_t bytes = 0;
};

// What orbisk-dump does with a world, from its text in memory: read, build, write.
void DumpWorld(benchmark::State& state, const std::string& world)
{
    // The clock is never stopped in this function, so each pass covers parsing, building, writing
    // and freeing the scene.
    ProtoType& universe = Universe();
    const std::string_view text = SplitWorldHeader(world).rest;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        RefPtr<ProtoInstance> scene;
        {
            TextSceneReader reader(nullptr, "file:///bench/world.wrl", &universe);
            RefPtr<ProtoType> scope = reader.ParseString(text);
            scene = scope ? reader.ExecuteScope(scope.Get()) : nullptr;
        }
        if (!scene) {
            state.SkipWithError("the world did not build");
            break;
        }
        // Taken before the writer runs, so its memory is not added to the scene's.
        state.counters["scene_MB"] = static_cast<double>(HeapInUse() - heapBefore) / (1 << 20);
        CountingSink sink;
        VrmlWriter::WriteWorld(*scene, sink);
        state.counters["written_MB"] = static_cast<double>(sink.bytes) / (1 << 20);
    }
    state.counters["world_MB"] = static_cast<double>(world.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& CoordinateWorld()
{
    // One copy serves the dump benchmark, the write benchmark and the export in main. It stays in
    // memory once built, but heap figures are differences, so it does not distort them.
    static const std::string world = MakeCoordinateWorld();
    return world;
}

const std::string& NodeWorld()
{
    static const std::string world = MakeNodeWorld();
    return world;
}

void BM_DumpCoordinateWorld(benchmark::State& state)
{
    DumpWorld(state, CoordinateWorld());
}
BENCHMARK(BM_DumpCoordinateWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DumpNodeWorld(benchmark::State& state)
{
    DumpWorld(state, NodeWorld());
}
BENCHMARK(BM_DumpNodeWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writing alone: the scene is built once, then written again and again.
void WriteWorld(benchmark::State& state, const std::string& world)
{
    ProtoType& universe = Universe();
    TextSceneReader reader(nullptr, "file:///bench/world.wrl", &universe);
    RefPtr<ProtoType> scope = reader.ParseString(SplitWorldHeader(world).rest);
    const RefPtr<ProtoInstance> scene = scope ? reader.ExecuteScope(scope.Get()) : nullptr;
    if (!scene) {
        state.SkipWithError("the world did not build");
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        // A fresh sink for each pass starts the count at 0, so the figure is the size of one
        // written world and not a running sum.
        CountingSink sink;
        VrmlWriter::WriteWorld(*scene, sink);
        written = sink.bytes;
    }
    state.counters["written_MB"] = static_cast<double>(written) / (1 << 20);
    // The rate here is for text written, while DumpWorld's is for text read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_WriteCoordinateWorld(benchmark::State& state)
{
    WriteWorld(state, CoordinateWorld());
}
BENCHMARK(BM_WriteCoordinateWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteNodeWorld(benchmark::State& state)
{
    WriteWorld(state, NodeWorld());
}
BENCHMARK(BM_WriteNodeWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orbisk

// ORBISK_WRITE_WORLDS=DIR writes the generated worlds there (coordinates.wrl, nodes.wrl), for
// measuring orbisk-dump itself on them.
int main(int argc, char** argv)
{
    // The directory must already exist, since opening a file does not create it. After writing,
    // the program goes on to the benchmarks, which reuse the worlds generated here.
    if (const char* dir = std::getenv("ORBISK_WRITE_WORLDS")) {
        for (const auto& [name, world] :
            { std::pair { "/coordinates.wrl", &orbisk::CoordinateWorld() },
                std::pair { "/nodes.wrl", &orbisk::NodeWorld() } }) {
            // Binary mode keeps the file byte for byte equal to the text in memory.
            std::ofstream file(std::string(dir) + name, std::ios::binary);
            file.write(world->data(), static_cast<std::streamsize>(world->size()));
            // One test covers both failures: a stream that did not open also fails its write.
            if (!file) {
                std::fprintf(stderr, "could not write %s%s\n", dir, name);
                return 1;
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the options it knows, so whatever is left is a mistake and
    // ends the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
