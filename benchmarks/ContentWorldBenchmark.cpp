// The TindleBlocks worlds from file to picture, as the program shows them after a world switch:
// reading, building the nodes, loading the sounds the world starts with, attaching the render
// objects and drawing one 720 x 500 frame. The engine's start is not timed.

#include "engine/Engine.h"
#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

void BM_ShowContentWorld(benchmark::State& state, const char* world)
{
    orbisk::AssembleEngine();
    // Resolved from the executable's own directory, so the working directory does not matter. The
    // world must be a relative path, since joining an absolute one would discard the prefix.
    const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path()
        / ORBISK_TINDLEBLOCKS_DIR_FROM_PROGRAM / world)
                                 .lexically_normal()
                                 .string();
    for (auto _ : state) {
        // Built anew each time, so no iteration reuses a snapshot that has already shown the
        // world. It stands before the clock starts, so its construction is not timed.
        orbisk::WorldSnapshot snapshot(720, 500);
        const auto start = std::chrono::steady_clock::now();
        if (!snapshot.CanDraw() || !snapshot.Show(path)) {
            state.SkipWithError("the world could not be shown");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        // The clock is read again after this call, so drawing the frame is in the time.
        // DoNotOptimize keeps the otherwise unused result.
        benchmark::DoNotOptimize(snapshot.Render());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The name becomes the suffix, as in BM_ShowContentWorld/alphabet. UseManualTime makes the library
// take the SetIterationTime values; without it, the snapshot's construction and destruction would
// count too.
#define ORBISK_CONTENT_WORLD(name, path)                                                           \
    BENCHMARK_CAPTURE(BM_ShowContentWorld, name, path)                                             \
        ->Iterations(3)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)

ORBISK_CONTENT_WORLD(alphabet, "TindleBlocks/Alphabet/Letters1/dw_anim_p.wrl");
ORBISK_CONTENT_WORLD(vowels, "TindleBlocks/Vowels/vowel_animation/wh_anim_p.wrl");
ORBISK_CONTENT_WORLD(phonemes, "TindleBlocks/Phonemes/letters_ffb/lr_anim_p.wrl");
ORBISK_CONTENT_WORLD(darts, "TindleBlocks/common/Dart_Game/Fdg.wrl");
ORBISK_CONTENT_WORLD(ls003, "TindleBlocks/Wyn/LS_003.wrl");
ORBISK_CONTENT_WORLD(ls004, "TindleBlocks/Wyn/LS_004.wrl");
ORBISK_CONTENT_WORLD(ls005, "TindleBlocks/Vowels/Games/LS_005.wrl");
ORBISK_CONTENT_WORLD(ls006, "TindleBlocks/Vowels/Games/LS_006.wrl");
ORBISK_CONTENT_WORLD(ls007, "TindleBlocks/Vowels/Games/LS_007.wrl");
ORBISK_CONTENT_WORLD(ls008, "TindleBlocks/Phonemes/Games/LS_008.wrl");
ORBISK_CONTENT_WORLD(ls009, "TindleBlocks/Phonemes/Games/LS_009.wrl");
ORBISK_CONTENT_WORLD(ls010, "TindleBlocks/Phonemes/Games/LS_010.wrl");

} // namespace

BENCHMARK_MAIN();
