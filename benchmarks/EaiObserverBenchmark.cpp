// Observers of the authoring interface on a host's thread: how many callbacks per second reach
// the host when a script's eventOut fires for every value the host sends, and how long a pointer
// press and release on a TouchSensor's shape take to reach the host's observer of touchTime,
// with the browser otherwise idle. The host's thread is the UI thread of a headless instance.
#include "engine/Engine.h"
#include "engine/VrmlHeadlessHost.h"
#include "platform/com/Variant.h"
#include "tests/support/ComTestObjects.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWorld = R"(#VRML V2.0 utf8
Viewpoint { position 0 0 10 }
DEF Echo Script {
  eventIn SFFloat set_value
  eventOut SFFloat value_changed
  url "vrmlscript: function set_value(v) { value_changed = v; }"
}
Transform { children [ DEF Touch TouchSensor { } Shape { geometry Box { size 4 4 4 } } ] }
)";

// Held on the benchmark's stack: its count never frees it.
class Observer final : public test::NoLateBinding<IVrmlEventOutObserver> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IDispatch || iid == kIid ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT Callback(IVrmlConstField*, double, VARIANT*) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    std::atomic<int64_t> calls { 0 };
};

template <typename Typed, typename Object> Typed* As(Object* object)
{
    void* typed = nullptr;
    (void)object->QueryInterface(Typed::kIid, &typed);
    return static_cast<Typed*>(typed);
}

constexpr int kSubscribers = 100;

class ObservedWorld {
public:
    ObservedWorld()
    {
        AssembleEngine();
        m_path = std::filesystem::temp_directory_path()
            / ("orbisk-eai-benchmark-" + std::to_string(::getpid()) + ".wrl");
        std::ofstream(m_path) << kWorld;
        m_host = std::make_unique<VrmlHeadlessHost>(96, 96);
        m_host->LoadWorldAndWait(m_path.string());
        (void)m_host->GetBrowser(&m_browser);
        m_echoIn = Field("Echo", "set_value", false);
        m_echoOut = Field("Echo", "value_changed", true);
        m_touchTime = Field("Touch", "touchTime", true);
        // Each subscriber is a field object of its own over the eventOut: one callback each per
        // firing.
        for (int i = 0; i < kSubscribers; ++i) {
            IVrmlField* clone = nullptr;
            (void)m_echoOut->Clone(&clone);
            (void)clone->Advise(&echoes, nullptr);
            m_subscribers.push_back(clone);
        }
        (void)m_touchTime->Advise(&touches, nullptr);
        m_value = As<IVrmlSFFloat>(m_echoIn);
        m_sync = As<IVrmlSimulationControl>(m_browser);
        (void)m_sync->Sync();
    }
    ~ObservedWorld()
    {
        for (IVrmlField* subscriber : m_subscribers) {
            (void)subscriber->Unadvise(&echoes);
            subscriber->Release();
        }
        (void)m_touchTime->Unadvise(&touches);
        for (IUnknown* object : std::initializer_list<IUnknown*> {
                 m_value, m_sync, m_echoIn, m_echoOut, m_touchTime, m_browser })
            object->Release();
        m_host.reset();
        std::filesystem::remove(m_path);
    }

    VrmlHeadlessHost& Host() { return *m_host; }
    IVrmlSFFloat& Value() { return *m_value; }

    Observer echoes;
    Observer touches;

private:
    IVrmlField* Field(const char* node, const char* name, bool eventOut)
    {
        BSTR nodeName = StringToBstr(node);
        BSTR fieldName = StringToBstr(name);
        IVrmlNode* found = nullptr;
        (void)m_browser->GetNode(nodeName, &found);
        IVrmlField* field = nullptr;
        if (eventOut) {
            IVrmlConstField* out = nullptr;
            (void)found->GetEventOut(fieldName, &out);
            field = out;
        } else {
            (void)found->GetEventIn(fieldName, &field);
        }
        found->Release();
        SysFreeString(nodeName);
        SysFreeString(fieldName);
        return field;
    }

    std::filesystem::path m_path;
    std::unique_ptr<VrmlHeadlessHost> m_host;
    IVrmlBrowser* m_browser = nullptr;
    IVrmlField* m_echoIn = nullptr;
    IVrmlField* m_echoOut = nullptr;
    IVrmlField* m_touchTime = nullptr;
    IVrmlSFFloat* m_value = nullptr;
    IVrmlSimulationControl* m_sync = nullptr;
    std::vector<IVrmlField*> m_subscribers;
};

// A batch of values sent to the script's eventIn, one per pass (an eventOut fires once per pass),
// each reaching every subscriber; the iteration ends when the host has had every callback.
// items_per_second is callbacks per second.
void BM_ObserverCallbacks(benchmark::State& state)
{
    ObservedWorld world;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            const int64_t target = world.echoes.calls.load() + kSubscribers;
            (void)world.Value().SetValue(static_cast<float>(i));
            if (!world.Host().RunUntil([&] { return world.echoes.calls.load() >= target; }, 10s)) {
                state.SkipWithError("the callbacks did not all come");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * batch * kSubscribers);
}
BENCHMARK(BM_ObserverCallbacks)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// From the posted press and release at the shape to the observer's callback.
void BM_TouchToCallback(benchmark::State& state)
{
    ObservedWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t target = world.touches.calls.load() + 1;
        // The pointer is over the shape before the press, as the view window's motion would be.
        world.Host().PointerAt(48, 48);
        state.ResumeTiming();
        world.Host().Press(48, 48);
        world.Host().RunUntil([&] { return world.touches.calls.load() >= target; }, 10s);
    }
}
BENCHMARK(BM_TouchToCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
