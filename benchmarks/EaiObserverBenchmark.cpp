// The authoring interface as a host uses it, through a headless instance with a view of its own
// (the host's thread is its UI thread), the world otherwise idle: an eventIn sent through a script
// to an eventOut back to one observer, the same eventOut fanned out to many subscribers, a pointer
// press on a TouchSensor's shape to the host's observer of touchTime, a field read right after a
// write of it, and field reads alone.
#include "engine/Engine.h"
#include "engine/VrmlHeadlessHost.h"
#include "platform/com/Variant.h"
#include "tests/support/ComTestObjects.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
DEF Volume Sound { }
Transform { children [ DEF Touch TouchSensor { } Shape { geometry Box { size 4 4 4 } } ] }
)";

// Held on the benchmark's stack: its count never frees it.
class Observer : public test::NoLateBinding<IVrmlEventOutObserver> {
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

enum class Access { kEventIn, kEventOut, kExposedField };

class ObservedWorld {
public:
    // Each subscriber is a field object of its own over the script's eventOut: one callback each
    // per firing.
    explicit ObservedWorld(int subscribers)
        : m_subscriberCount(subscribers)
    {
        AssembleEngine();
        m_path = std::filesystem::temp_directory_path()
            / ("orbisk-eai-benchmark-" + std::to_string(::getpid()) + ".wrl");
        std::ofstream(m_path) << kWorld;
        m_host = std::make_unique<VrmlHeadlessHost>(96, 96);
        m_host->LoadWorldAndWait(m_path.string());
        (void)m_host->GetBrowser(&m_browser);
        m_echoIn = Field("Echo", "set_value", Access::kEventIn);
        m_echoOut = Field("Echo", "value_changed", Access::kEventOut);
        m_touchTime = Field("Touch", "touchTime", Access::kEventOut);
        m_intensity = Field("Volume", "intensity", Access::kExposedField);
        for (int i = 0; i < subscribers; ++i) {
            IVrmlField* clone = nullptr;
            (void)m_echoOut->Clone(&clone);
            (void)clone->Advise(&echoes, nullptr);
            m_subscribers.push_back(clone);
        }
        (void)m_touchTime->Advise(&touches, nullptr);
        m_value = As<IVrmlSFFloat>(m_echoIn);
        m_volume = As<IVrmlSFFloat>(m_intensity);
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
        for (IUnknown* object : std::initializer_list<IUnknown*> { m_value, m_volume, m_sync,
                 m_echoIn, m_echoOut, m_touchTime, m_intensity, m_browser })
            object->Release();
        m_host.reset();
        std::filesystem::remove(m_path);
    }

    VrmlHeadlessHost& Host() { return *m_host; }
    // The script's eventIn.
    IVrmlSFFloat& Value() { return *m_value; }
    // An exposedField that nothing draws.
    IVrmlSFFloat& Volume() { return *m_volume; }

    // Sends a value to the script and pumps until every subscriber has had its callback.
    bool Echo(float value)
    {
        const int64_t target = echoes.calls.load() + m_subscriberCount;
        (void)m_value->SetValue(value);
        return m_host->RunUntil([&] { return echoes.calls.load() >= target; }, 10s);
    }

    Observer echoes;
    Observer touches;

private:
    IVrmlField* Field(const char* node, const char* name, Access access)
    {
        BSTR nodeName = StringToBstr(node);
        BSTR fieldName = StringToBstr(name);
        IVrmlNode* found = nullptr;
        (void)m_browser->GetNode(nodeName, &found);
        IVrmlField* field = nullptr;
        switch (access) {
        case Access::kEventIn:
            (void)found->GetEventIn(fieldName, &field);
            break;
        case Access::kEventOut: {
            IVrmlConstField* out = nullptr;
            (void)found->GetEventOut(fieldName, &out);
            field = out;
            break;
        }
        case Access::kExposedField:
            (void)found->GetExposedField(fieldName, &field);
            break;
        }
        found->Release();
        SysFreeString(nodeName);
        SysFreeString(fieldName);
        return field;
    }

    const int m_subscriberCount;
    std::filesystem::path m_path;
    std::unique_ptr<VrmlHeadlessHost> m_host;
    IVrmlBrowser* m_browser = nullptr;
    IVrmlField* m_echoIn = nullptr;
    IVrmlField* m_echoOut = nullptr;
    IVrmlField* m_touchTime = nullptr;
    IVrmlField* m_intensity = nullptr;
    IVrmlSFFloat* m_value = nullptr;
    IVrmlSFFloat* m_volume = nullptr;
    IVrmlSimulationControl* m_sync = nullptr;
    std::vector<IVrmlField*> m_subscribers;
};

// One value sent to the script's eventIn and its eventOut's one observer called back on the
// host's thread: items_per_second is round trips per second.
void BM_ObserverRoundTrip(benchmark::State& state)
{
    ObservedWorld world(1);
    float value = 0;
    for (auto _ : state) {
        if (!world.Echo(value++)) {
            state.SkipWithError("the callback did not come");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObserverRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with many subscribers of the one eventOut: each value reaches every subscriber, and
// items_per_second is callbacks per second.
void BM_ObserverFanOut(benchmark::State& state)
{
    const int subscribers = static_cast<int>(state.range(0));
    ObservedWorld world(subscribers);
    float value = 0;
    for (auto _ : state) {
        if (!world.Echo(value++)) {
            state.SkipWithError("the callbacks did not all come");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * subscribers);
}
BENCHMARK(BM_ObserverFanOut)
    ->ArgName("subscribers")
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// From the posted press and release at the shape to the observer's callback.
void BM_TouchToCallback(benchmark::State& state)
{
    ObservedWorld world(0);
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

// An exposedField written and read back at once: the read sees the value written.
// items_per_second is write and read pairs per second.
void BM_FieldWriteThenRead(benchmark::State& state)
{
    ObservedWorld world(0);
    float value = 0;
    for (auto _ : state) {
        value = value >= 1 ? 0 : value + 0.125f;
        (void)world.Volume().SetValue(value);
        float read = -1;
        (void)world.Volume().GetValue(&read);
        if (read != value) {
            state.SkipWithError("the read did not see the write");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldWriteThenRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reads of an exposedField of an idle world: items_per_second is reads per second.
void BM_FieldRead(benchmark::State& state)
{
    ObservedWorld world(0);
    float sum = 0;
    for (auto _ : state) {
        float read = 0;
        (void)world.Volume().GetValue(&read);
        sum += read;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A node's field as a host reaches it: an exposedField, or an eventOut for observers.
IVrmlField* FieldOf(IVrmlBrowser* on, const char* node, const char* name, bool eventOut)
{
    BSTR nodeName = StringToBstr(node);
    BSTR fieldName = StringToBstr(name);
    IVrmlNode* found = nullptr;
    (void)on->GetNode(nodeName, &found);
    IVrmlField* result = nullptr;
    if (found && eventOut) {
        IVrmlConstField* out = nullptr;
        (void)found->GetEventOut(fieldName, &out);
        result = out;
    } else if (found)
        (void)found->GetExposedField(fieldName, &result);
    if (found)
        found->Release();
    SysFreeString(nodeName);
    SysFreeString(fieldName);
    return result;
}

// The frames of a browser, seen by an observer of a looping TimeSensor's time: how many came
// while counting and the longest wait between two.
struct Frames final : Observer {
    HRESULT Callback(IVrmlConstField*, double, VARIANT*) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (counting.load()) {
            longest = std::max(longest, now - previous);
            ++seen;
        }
        previous = now;
        return S_OK;
    }
    std::atomic<bool> counting { false };
    std::chrono::steady_clock::time_point previous = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest {};
    int64_t seen = 0;
};

// A host's writes to a field routed to many nodes, beside a second browser whose clock ticks: one
// iteration writes 1,000 values at once and pumps until the last reaches the last node of the fan.
// Counters: the process's peak resident size in MB, and the longest wait between two frames of
// the second browser (the observer of its TimeSensor) in seconds.
void BM_HostWritesFannedOut(benchmark::State& state)
{
    const int fan = static_cast<int>(state.range(0));
    constexpr int kWrites = 1000;
    AssembleEngine();
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    const std::filesystem::path fanPath = directory / ("orbisk-fan-" + tag + ".wrl");
    const std::filesystem::path clockPath = directory / ("orbisk-clock-" + tag + ".wrl");
    {
        std::ofstream out(fanPath);
        out << "#VRML V2.0 utf8\nDEF T Transform { }\nGroup { children [\n";
        for (int i = 0; i < fan; ++i)
            out << "DEF F" << i << " Transform { }\n";
        out << "] }\n";
        for (int i = 0; i < fan; ++i)
            out << "ROUTE T.translation_changed TO F" << i << ".set_translation\n";
    }
    std::ofstream(clockPath) << "#VRML V2.0 utf8\nDEF Clock TimeSensor { loop TRUE }\n"
                                "Shape { geometry Box { } }\n";
    VrmlHeadlessHost host(96, 96);
    VrmlHeadlessHost other(96, 96);
    if (!host.LoadWorldAndWait(fanPath.string()) || !other.LoadWorldAndWait(clockPath.string())) {
        state.SkipWithError("a world did not load");
        return;
    }
    IVrmlBrowser* browser = nullptr;
    IVrmlBrowser* otherBrowser = nullptr;
    (void)host.GetBrowser(&browser);
    (void)other.GetBrowser(&otherBrowser);
    IVrmlField* written = FieldOf(browser, "T", "translation", false);
    IVrmlField* last
        = FieldOf(browser, ("F" + std::to_string(fan - 1)).c_str(), "translation_changed", true);
    IVrmlField* clock = FieldOf(otherBrowser, "Clock", "time", true);
    struct Arrivals final : Observer {
        HRESULT Callback(IVrmlConstField* value, double, VARIANT*) override
        {
            float x = 0;
            (void)As<IVrmlConstSFVec3f>(value)->GetX(&x);
            lastX.store(x);
            return S_OK;
        }
        std::atomic<float> lastX { -1 };
    } arrivals;
    Frames frames;
    (void)last->Advise(&arrivals, nullptr);
    (void)clock->Advise(&frames, nullptr);
    IVrmlSFVec3f* translation = As<IVrmlSFVec3f>(written);
    float base = 0;
    for (auto _ : state) {
        (void)other.RunUntil([] { return false; }, 200ms);
        frames.counting = true;
        for (int i = 1; i <= kWrites; ++i)
            (void)translation->SetValue(base + static_cast<float>(i), 0, 0);
        const float target = base + kWrites;
        if (!host.RunUntil([&] { return arrivals.lastX.load() == target; }, 600s)) {
            state.SkipWithError("the last value did not arrive");
            break;
        }
        frames.counting = false;
        base = target;
    }
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["other_browser_frames"] = static_cast<double>(frames.seen);
    state.counters["other_browser_longest_wait_s"]
        = std::chrono::duration<double>(frames.longest).count();
    (void)last->Unadvise(&arrivals);
    (void)clock->Unadvise(&frames);
    for (IUnknown* object : std::initializer_list<IUnknown*> {
             translation, written, last, clock, browser, otherBrowser })
        object->Release();
    std::filesystem::remove(fanPath);
    std::filesystem::remove(clockPath);
}
BENCHMARK(BM_HostWritesFannedOut)
    ->ArgName("fan")
    ->Arg(10000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// A world of many Scripts, each of which works some milliseconds on every tick of its clock (a
// loop assigning a global variable 20,000 times), beside a second browser: the first world's time
// to be shown, the time the second browser's one-Box world takes to load once asked for, and the
// longest wait between two of its frames over the next five seconds. Wall-clock seconds.
void BM_SecondBrowserBesideBusyScripts(benchmark::State& state)
{
    const int64_t scripts = state.range(0);
    AssembleEngine();
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    const std::filesystem::path busyPath = directory / ("orbisk-busy-" + tag + ".wrl");
    const std::filesystem::path clockPath = directory / ("orbisk-clock-" + tag + ".wrl");
    {
        std::ofstream out(busyPath);
        out << "#VRML V2.0 utf8\nPROTO Busy [ ] { Group { children [\n"
               "  DEF Tick TimeSensor { loop TRUE }\n"
               "  DEF Work Script { eventIn SFTime tick url \"javascript:\n"
               "    function tick(t) { for (i = 0; i < 20000; i++) g = i; }\" } ] }\n"
               "  ROUTE Tick.time TO Work.tick\n}\n";
        for (int64_t i = 0; i < scripts; ++i)
            out << "Busy { }\n";
        out << "Shape { geometry Box { } }\n";
    }
    std::ofstream(clockPath) << "#VRML V2.0 utf8\nDEF Clock TimeSensor { loop TRUE }\n"
                                "Shape { geometry Box { } }\n";
    for (auto _ : state) {
        VrmlHeadlessHost first(96, 96);
        const auto asked = std::chrono::steady_clock::now();
        if (!first.LoadWorldAndWait(busyPath.string(), 600s)) {
            state.SkipWithError("the busy world did not load");
            break;
        }
        const auto shown = std::chrono::steady_clock::now();
        VrmlHeadlessHost second(96, 96);
        if (!second.LoadWorldAndWait(clockPath.string(), 600s)) {
            state.SkipWithError("the second browser's world did not load");
            break;
        }
        const auto loaded = std::chrono::steady_clock::now();
        IVrmlBrowser* browser = nullptr;
        (void)second.GetBrowser(&browser);
        IVrmlField* clock = FieldOf(browser, "Clock", "time", true);
        Frames frames;
        frames.counting = true;
        (void)clock->Advise(&frames, nullptr);
        (void)second.RunUntil([] { return false; }, 5s);
        frames.counting = false;
        (void)clock->Unadvise(&frames);
        clock->Release();
        browser->Release();
        state.counters["first_shown_s"] = std::chrono::duration<double>(shown - asked).count();
        state.counters["second_loaded_s"] = std::chrono::duration<double>(loaded - shown).count();
        state.counters["second_longest_wait_s"]
            = std::chrono::duration<double>(frames.longest).count();
        state.counters["second_frames"] = static_cast<double>(frames.seen);
    }
    std::filesystem::remove(busyPath);
    std::filesystem::remove(clockPath);
}
BENCHMARK(BM_SecondBrowserBesideBusyScripts)
    ->ArgName("scripts")
    ->Arg(3000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
