// Texts compiled for scripts on the compile component's jobs: 2,000 createVrmlFromString calls of
// a short text in one script event, and a one-Box world loaded by a second browser of the process,
// alone and while the first browser's Scripts each want more than their call's budget in their
// initialize (a compile of a text of nested PROTOs that wants more nodes than it holds, or a
// JScript loop without end). The browsers share the browser thread, so the second one's world is
// shown once the running calls end: its time is theirs, at most the steps of one pass. And a host
// of a one-Box world pictured and asked its world's URL over and over beside hosts whose Script's
// initialize loops without end: each call of the built-in engine gives way each tenth of a second
// it runs, so the slowest of those host calls is about that long, not a runaway's second.
#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "engine/Engine.h"
#include "engine/VrmlHeadlessHost.h"
#include "platform/com/Bstr.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "tests/support/SceneTexts.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// As many hosts as the first argument each load a world whose Script's initialize loops without
// end, printing a line each 100,000 turns, until its steps stop it; a host of a one-Box world is
// pictured and asked its world's URL in turn for the second argument's seconds. The counters are
// the box's load, its slowest picture and slowest URL, and the calls that failed.
void BM_HostCallsBesideRunawayHosts(benchmark::State& state)
{
    AssembleEngine();
    const WorldFile busy(
        "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() {"
        " for (i = 0; true; i++) { if (i % 100000 == 0) print('busy on'); } }\" }\n");
    const WorldFile box("#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const auto seconds = [](std::chrono::steady_clock::duration span) {
        return std::chrono::duration<double>(span).count();
    };
    for (auto _ : state) {
        std::vector<std::unique_ptr<VrmlHeadlessHost>> hosts;
        for (int64_t i = 0; i < state.range(0); ++i) {
            hosts.push_back(std::make_unique<VrmlHeadlessHost>());
            hosts.back()->LoadWorld(busy.Path());
        }
        VrmlHeadlessHost boxHost(64, 64);
        auto start = std::chrono::steady_clock::now();
        if (!boxHost.LoadWorldAndWait(box.Path(), 60s)) {
            state.SkipWithError("the box's world did not load");
            return;
        }
        const double load = seconds(std::chrono::steady_clock::now() - start);
        IVrmlBrowser* raw = nullptr;
        if (boxHost.GetBrowser(&raw) != S_OK) {
            state.SkipWithError("no browser object");
            return;
        }
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        double slowestPicture = 0;
        double slowestUrl = 0;
        int64_t failed = 0;
        int64_t rounds = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(1));
        while (std::chrono::steady_clock::now() < end) {
            start = std::chrono::steady_clock::now();
            const bool pictured = !boxHost.Snapshot(64, 64).empty();
            const auto pictureEnd = std::chrono::steady_clock::now();
            slowestPicture = std::max(slowestPicture, seconds(pictureEnd - start));
            BstrHolder url;
            const HRESULT answer = browser->GetWorldURL(url.Out());
            slowestUrl
                = std::max(slowestUrl, seconds(std::chrono::steady_clock::now() - pictureEnd));
            failed += (pictured ? 0 : 1) + (answer < 0 ? 1 : 0);
            ++rounds;
        }
        state.counters["load_s"] = load;
        state.counters["slowest_picture_s"] = slowestPicture;
        state.counters["slowest_url_s"] = slowestUrl;
        state.counters["failed_calls"] = static_cast<double>(failed);
        state.counters["rounds"] = static_cast<double>(rounds);
    }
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
BENCHMARK(BM_HostCallsBesideRunawayHosts)
    ->Args({ 8, 30 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
