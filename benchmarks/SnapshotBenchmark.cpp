// A 50,000-shape world from file to picture: reading, building the nodes, attaching their render
// objects and drawing one 640 x 480 frame through the snapshot.

#include "engine/Engine.h"
#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 200;
constexpr int kColumns = 125;

// Half boxes, half pyramid roofs sharing one Coordinate, and a marker beside each (a small box,
// or a sphere when asked): 50,000 Shapes under as many Transforms, with shared Materials, as an
// exporter writes a city.
std::string WriteCity(bool sphereMarkers)
{
    std::string path = (std::filesystem::temp_directory_path()
        / (sphereMarkers ? "orbisk-city-50k-spheres.wrl" : "orbisk-city-50k.wrl"))
                           .string();
    std::ofstream out(path);
    // Shared nodes are named where they are first used: a world's top level holds only
    // children nodes.
    out << "#VRML V2.0 utf8\nViewpoint { position 0 60 260 orientation 1 0 0 -0.25 }\n"
           "Shape { appearance Appearance { material DEF M0 Material { diffuseColor 0.7 0.7 0.75 "
           "} } }\n"
           "Shape { appearance Appearance { material DEF M1 Material { diffuseColor 0.8 0.4 0.3 } "
           "} }\n"
           "Shape { geometry IndexedFaceSet { coord DEF ROOF Coordinate { point [ -0.5 0 -0.5, "
           "0.5 0 -0.5, 0.5 0 0.5, -0.5 0 0.5, 0 0.6 0 ] } } }\n";
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            double x = (i - kRows / 2) * 2.0, z = (j - kColumns / 2) * 2.0;
            double h = 0.5 + (i * 7 + j * 13) % 35 / 10.0;
            int m = (i + j) % 2;
            if ((i + j) % 2 == 0)
                out << "Transform { translation " << x << ' ' << h / 2 << ' ' << z
                    << " children Shape { appearance Appearance { material USE M" << m
                    << " } geometry Box { size 1.5 " << h << " 1.5 } } }\n";
            else
                out << "Transform { translation " << x << " 0 " << z << " scale 1.5 " << h
                    << " 1.5 children Shape { appearance Appearance { material USE M" << m
                    << " } geometry IndexedFaceSet { coord USE ROOF"
                    << " coordIndex [ 0 1 4 -1 1 2 4 -1 2 3 4 -1 3 0 4 -1 ] } } }\n";
            out << "Transform { translation " << x + 1 << " 0.1 " << z + 1
                << " children Shape { appearance Appearance { material USE M0 } geometry "
                << (sphereMarkers ? "Sphere { radius 0.3 }" : "Box { size 0.4 0.2 0.4 }")
                << " } }\n";
        }
    }
    return path;
}

void BM_SnapshotOfFiftyThousandShapes(benchmark::State& state)
{
    orbisk::AssembleEngine();
    const std::string path = WriteCity(state.range(0) != 0);
    for (auto _ : state) {
        orbisk::WorldSnapshot snapshot(640, 480);
        if (!snapshot.CanDraw() || !snapshot.Show(path)) {
            state.SkipWithError("the world could not be shown");
            break;
        }
        benchmark::DoNotOptimize(snapshot.Render());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SnapshotOfFiftyThousandShapes)
    ->ArgName("sphere_markers")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
