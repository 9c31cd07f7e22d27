// Texts compiled for scripts on the compile component's jobs: 2,000 createVrmlFromString calls of
// a short text in one script event, and a one-Box world loaded by a second browser of the process,
// alone and while the first browser's Scripts each want more than their call's budget in their
// initialize (a compile of a text of nested PROTOs that wants more nodes than it holds, or a
// JScript loop without end). The browsers share the browser thread, so the second one's world is
// shown once the running calls end: its time is theirs, at most the steps of one pass.
#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "engine/Engine.h"
#include "engine/VrmlHeadlessHost.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "tests/support/SceneTexts.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

// A world written to a file of its own, removed at the end.
class WorldFile {
public:
    explicit WorldFile(const std::string& text)
    {
        char path[] = "/tmp/orbisk-compile-XXXXXX.wrl";
        const int fd = mkstemps(path, 4);
        if (fd >= 0) {
            close(fd);
            m_path = path;
            std::ofstream(m_path) << text;
        }
    }
    ~WorldFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    WorldFile(const WorldFile&) = delete;
    WorldFile& operator=(const WorldFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

constexpr int kCalls = 2000;

void BM_CreateVrmlFromStringCallsInOneEvent(benchmark::State& state)
{
    AssembleEngine();
    const WorldFile world("#VRML V2.0 utf8\nDEF Maker Script { eventIn SFBool make url "
                          "\"javascript: function make() { for (i = 0; i < "
        + std::to_string(kCalls) + "; i++) Browser.createVrmlFromString('Group { }'); }\" }\n");
    VrmlHeadlessHost host;
    if (world.Path().empty() || !host.LoadWorldAndWait(world.Path(), 60s)) {
        state.SkipWithError("the world did not load");
        return;
    }
    for (auto _ : state) {
        host.Visit([](Node*) {
            WorldState& scene = BrowserContext::Current()->GetWorldState();
            Node* maker = scene.FindDefNode("Maker");
            const FieldDecl* make = maker ? maker->GetNodeType()->FindDeclaration("make") : nullptr;
            if (!make || !AsEventDecl(make))
                return;
            maker->SendEvent(AsEventDecl(make)->GetIndex(), std::make_unique<SFBool>(true), true);
            scene.GetEventManager().ProcessPendingNodes();
            scene.GetEventManager().ProcessUpdates();
        });
    }
    state.SetLabel(std::to_string(kCalls) + " calls an iteration");
}

// The second browser's world beside that many Scripts of the url in the first browser's.
void SecondBrowserWorldBeside(benchmark::State& state, const std::string& url)
{
    AssembleEngine();
    std::string busyText = "#VRML V2.0 utf8\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        busyText += "Script { url \"" + url + "\" }\n";
    const WorldFile busy(busyText);
    const WorldFile box("#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    VrmlHeadlessHost first;
    VrmlHeadlessHost second;
    for (auto _ : state) {
        first.LoadWorld(busy.Path());
        if (!second.LoadWorldAndWait(box.Path(), 60s)) {
            state.SkipWithError("the second browser's world did not load");
            return;
        }
        state.PauseTiming();
        if (!first.RunUntil([&] { return first.IsWorldReady(); }, 60s))
            state.SkipWithError("the first browser's world did not load");
        state.ResumeTiming();
    }
}

void BM_SecondBrowserWorldBesideCompilingScripts(benchmark::State& state)
{
    SecondBrowserWorldBeside(state,
        "javascript: function initialize() { Browser.createVrmlFromString('"
            + test::NestedProtoText(6, 9) + "'); }");
}

void BM_SecondBrowserWorldBesideJScriptLoops(benchmark::State& state)
{
    SecondBrowserWorldBeside(state, "jscript: function initialize() { while (true) { } }");
}

BENCHMARK(BM_CreateVrmlFromStringCallsInOneEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondBrowserWorldBesideCompilingScripts)
    ->Arg(0)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SecondBrowserWorldBesideJScriptLoops)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
