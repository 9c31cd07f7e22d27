// Synchronous round trips through the script bridge from a host thread: a field read (a query
// answered at the end of the browser's pass) and a field write followed by a read, with the
// browser idle (no view) and with it drawing a spinning world into a headless view.
#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace orbisk {
namespace {

constexpr std::string_view kWorld = R"(#VRML V2.0 utf8
DEF T TimeSensor { cycleInterval 4 loop TRUE }
DEF Spin OrientationInterpolator { key [ 0 0.5 1 ] keyValue [ 0 1 0 0, 0 1 0 3.14, 0 1 0 6.28 ] }
DEF X Transform { children Shape {
  appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry Sphere { } } }
ROUTE T.fraction_changed TO Spin.set_fraction
ROUTE Spin.value_changed TO X.set_rotation
)";

class BridgeWorld {
public:
    explicit BridgeWorld(bool rendering)
    {
        AssembleEngine();
        m_path = std::filesystem::temp_directory_path()
            / ("orbisk-bridge-benchmark-" + std::to_string(::getpid()) + ".wrl");
        std::ofstream(m_path) << kWorld;
        m_headless = std::make_unique<HeadlessBrowser>();
        if (rendering)
            m_headless->AttachView(320, 240);
        m_headless->Load(m_path.string(), [](Node&) {});
        m_browser = GetBrowserProxy(m_headless->GetPort());
        m_move = m_browser->GetNode("X");
        m_translation = m_move->GetField("translation", FieldAccessKind::kExposedField);
    }
    ~BridgeWorld()
    {
        m_translation = nullptr;
        m_move = nullptr;
        m_headless.reset();
        std::filesystem::remove(m_path);
    }
    SFVec3fProxy& Translation() { return *FieldProxyCast<SFVec3fProxy>(m_translation.Get()); }

private:
    std::filesystem::path m_path;
    std::unique_ptr<HeadlessBrowser> m_headless;
    RefPtr<BrowserProxy> m_browser;
    RefPtr<NodeProxy> m_move;
    RefPtr<FieldProxy> m_translation;
};

void BM_BridgeGetField(benchmark::State& state)
{
    BridgeWorld world(state.range(0) != 0);
    float sum = 0;
    for (auto _ : state)
        sum += world.Translation().GetValue()[0];
    benchmark::DoNotOptimize(sum);
    state.counters["round trips/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BridgeGetField)->ArgName("rendering")->Arg(0)->Arg(1)->UseRealTime();

// A write is posted without waiting; the read after it waits for the pass that applied it.
void BM_BridgeSetThenGetField(benchmark::State& state)
{
    BridgeWorld world(state.range(0) != 0);
    float x = 0;
    for (auto _ : state) {
        world.Translation().SetValue({ x, 0, 0 });
        x += world.Translation().GetValue()[0] == x ? 1 : 0;
    }
    state.counters["round trips/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BridgeSetThenGetField)->ArgName("rendering")->Arg(0)->Arg(1)->UseRealTime();

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
