#include "core/NodeReaper.h"
#include "engine/VrmlHeadlessHost.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;
using test::Text;

std::string ClockWorld(int letter)
{
    return R"(#VRML V2.0 utf8
DEF Clock TimeSensor { loop TRUE cycleInterval 0.5 }
DEF Snd Sound { intensity 1 }
DEF VolControlScript Script {
  eventIn SFFloat volume
  eventOut SFFloat intensity
  url "vrmlscript: function volume(value) { intensity = value; }"
}
ROUTE VolControlScript.intensity TO Snd.set_intensity
DEF Letter)"
        + std::to_string(letter) + R"( Transform { children Shape { geometry Box { } } }
)";
}

// Host threads use the browser object while the host's thread switches worlds and observers
// fire on it. The sanitizer builds run it; ORBISK_EAI_STRESS_SECONDS makes it longer (a minute
// is the soak run).
TEST(VrmlBrowserStressTest, HostThreadsCallInWhileObserversFireAndWorldsSwitch)
{
    AssembleEngine({ &test::KeepReports });
    const char* asked = std::getenv("ORBISK_EAI_STRESS_SECONDS");
    const auto duration = std::chrono::seconds(asked ? std::max(1, std::atoi(asked)) : 2);
    test::TemporaryDirectory directory;
    const std::string worlds[]
        = { directory.Write("a.wrl", ClockWorld(1)), directory.Write("b.wrl", ClockWorld(2)) };
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(worlds[0]));
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);

        std::atomic<int> calls { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::jthread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    IVrmlNode* node = nullptr;
                    if (browser->GetNode(Text("VolControlScript"), &node) != S_OK)
                        continue;
                    IVrmlField* volume = nullptr;
                    if (node->GetEventIn(Text("volume"), &volume) == S_OK) {
                        (void)QueryAs<IVrmlSFFloat>(volume)->SetValue(0.1f * t);
                        volume->Release();
                    }
                    node->Release();
                    if (browser->GetNode(Text("Snd"), &node) == S_OK) {
                        IVrmlField* intensity = nullptr;
                        float value = 0;
                        if (node->GetExposedField(Text("intensity"), &intensity) == S_OK) {
                            if (QueryAs<IVrmlSFFloat>(intensity)->GetValue(&value) != S_OK) {
                                ++failures;
                            }
                            intensity->Release();
                        }
                        node->Release();
                    }
                    IVrmlNode* letter = nullptr;
                    if (browser->GetNode(Text("Letter1"), &letter) == S_OK)
                        letter->Release();
                }
            });
        }

        RefPtr<test::CountingObserver> observer(new test::CountingObserver());
        observer->onCall = [&](IVrmlConstField* value) {
            double time = 0;
            (void)QueryAs<IVrmlConstSFTime>(value)->GetValue(&time);
            ++calls;
        };
        const auto end = std::chrono::steady_clock::now() + duration;
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            IVrmlNode* clock = nullptr;
            ASSERT_EQ(browser->GetNode(Text("Clock"), &clock), S_OK);
            IVrmlConstField* time = nullptr;
            ASSERT_EQ(clock->GetEventOut(Text("time"), &time), S_OK);
            ASSERT_EQ(time->Advise(observer.Get(), nullptr), S_OK);
            host.RunUntil([] { return false; }, 200ms);
            // Every other round lets go of the subscription itself.
            if (round % 2) {
                EXPECT_EQ(time->Unadvise(observer.Get()), S_OK);
            }
            time->Release();
            clock->Release();
            ASSERT_TRUE(host.LoadWorldAndWait(worlds[(round + 1) % 2]));
        }
        // Each is asked to stop and joined, as when an ASSERT above ends the test.
        threads.clear();
        EXPECT_GT(calls.load(), 0);
        EXPECT_EQ(failures.load(), 0);
    }
    test::g_engine->Assemble();
}

// A clock that has a script send a new whole value in every pass: n, then (n n n) and n + 1
// elements of n, for n counting round 0 to 7. Nothing the world draws changes, so the browser
// thread waits idle between its passes.
constexpr const char* kCountingWorld = R"(#VRML V2.0 utf8
DEF Clock TimeSensor { loop TRUE cycleInterval 0.2 }
DEF Counter Script {
  eventIn SFTime tick
  eventOut SFVec3f triple
  eventOut MFFloat list
  field SFInt32 n 0
  url "vrmlscript: function tick(t) {
    n = (n + 1) % 8;
    triple = new SFVec3f(n, n, n);
    var a = new MFFloat();
    a.length = n + 1;
    for (var i = 0; i <= n; ++i) a[i] = n;
    list = a;
  }"
}
DEF Snd Sound { }
ROUTE Clock.time TO Counter.tick
ROUTE Counter.triple TO Snd.set_location
)";

// Host threads read the script's eventOuts and the Sound's exposedField that it sets while the
// clock changes them in every pass: each read is a whole value the script sent, never parts of
// two. The thread sanitizer build runs it.
TEST(VrmlBrowserStressTest, ReadsWhileEveryPassChangesTheValuesSeeWholeValues)
{
    AssembleEngine({ &test::KeepReports });
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("counting.wrl", kCountingWorld);
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(world));
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        auto node = [&](const char* name) {
            IVrmlNode* found = nullptr;
            EXPECT_EQ(browser->GetNode(Text(name), &found), S_OK);
            return RefPtr<IVrmlNode>::Adopt(found);
        };
        auto eventOut = [](IVrmlNode* owner, const char* name) {
            IVrmlConstField* field = nullptr;
            EXPECT_EQ(owner->GetEventOut(Text(name), &field), S_OK);
            return RefPtr<IVrmlConstField>::Adopt(field);
        };
        RefPtr<IVrmlNode> counter = node("Counter");
        RefPtr<IVrmlNode> sound = node("Snd");
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(sound, nullptr);
        RefPtr<IVrmlConstSFVec3f> triple
            = QueryAs<IVrmlConstSFVec3f>(eventOut(counter.Get(), "triple").Get());
        RefPtr<IVrmlConstMFFloat> list
            = QueryAs<IVrmlConstMFFloat>(eventOut(counter.Get(), "list").Get());
        IVrmlField* locationField = nullptr;
        ASSERT_EQ(sound->GetExposedField(Text("location"), &locationField), S_OK);
        RefPtr<IVrmlSFVec3f> location = QueryAs<IVrmlSFVec3f>(locationField);
        locationField->Release();
        ASSERT_NE(triple, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(location, nullptr);

        // Per value read: the counts seen so far, one bit each.
        enum { kTriple, kList, kLocation, kValues };
        std::atomic<int> seen[kValues] = {};
        std::atomic<int> torn { 0 };
        std::atomic<bool> stop { false };
        // n when the three floats are one count, -1 otherwise.
        auto countOf = [](const std::array<float, 3>& v) {
            const bool whole = v[0] == v[1] && v[1] == v[2] && v[0] >= 0 && v[0] < 8
                && v[0] == static_cast<int>(v[0]);
            return whole ? static_cast<int>(v[0]) : -1;
        };
        auto note = [&](int which, int n) {
            if (n < 0)
                ++torn;
            else
                seen[which].fetch_or(1 << n);
        };
        auto read = [&] {
            while (!stop.load()) {
                std::array<float, 3> v { -1, -1, -1 };
                if (triple->GetValue(v) == S_OK)
                    note(kTriple, countOf(v));
                v = { -1, -1, -1 };
                if (location->GetValue(v) == S_OK)
                    note(kLocation, countOf(v));
                // n + 1 elements of n, the rest of the room untouched.
                std::array<float, 9> elements;
                elements.fill(-1);
                if (list->GetValue(elements) == S_OK) {
                    const auto filled = std::find(elements.begin(), elements.end(), -1.0f);
                    const int n = static_cast<int>(filled - elements.begin()) - 1;
                    const bool whole = n >= 0
                        && std::all_of(elements.begin(), filled,
                            [n](float element) { return element == static_cast<float>(n); });
                    note(kList, whole ? n : -1);
                }
            }
        };
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
            readers.emplace_back(read);
        // Until every value was read at four counts or more: the reads met a changing world.
        const bool changed = host.RunUntil(
            [&] {
                return std::all_of(
                    std::begin(seen), std::end(seen), [](const std::atomic<int>& bits) {
                        return std::popcount(unsigned(bits)) >= 4;
                    });
            },
            20s);
        stop = true;
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_TRUE(changed);
        EXPECT_EQ(torn.load(), 0);
    }
    test::g_engine->Assemble();
}

// A host makes nodes, holds their objects and lets go of them in another order, then switches
// worlds while it holds nodes of the world it leaves: every node is deleted on the browser thread,
// whichever thread let go of it last.
TEST(VrmlBrowserStressTest, NodesAHostLetsGoOfAreDeletedOnTheBrowserThread)
{
    AssembleEngine({ &test::KeepReports });
    constexpr int kNodes = 2000;
    test::TemporaryDirectory directory;
    const std::string worlds[]
        = { directory.Write("a.wrl", ClockWorld(1)), directory.Write("b.wrl", ClockWorld(2)) };
    std::string text;
    for (int i = 0; i < kNodes; ++i)
        text += "Transform { children Shape { geometry Box { } } }\n";
    const int64_t straysBefore = NodeReaper::GetStrayDeletionCount();
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(worlds[0]));
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);

        std::mt19937 random(49);
        for (int round = 0; round < 40; ++round) {
            IVrmlConstMFNode* made = nullptr;
            ASSERT_EQ(browser->CreateVrmlFromString(Text(text), &made), S_OK);
            std::vector<IVrmlBaseNode*> nodes(kNodes, nullptr);
            ASSERT_EQ(made->GetValue(nodes), S_OK);
            made->Release();
            std::shuffle(nodes.begin(), nodes.end(), random);
            for (IVrmlBaseNode* node : nodes) {
                ASSERT_NE(node, nullptr);
                node->Release();
            }
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<RefPtr<IVrmlNode>> held;
            for (const char* name : { "Clock", "Snd", "VolControlScript" }) {
                IVrmlNode* node = nullptr;
                ASSERT_EQ(browser->GetNode(Text(name), &node), S_OK) << name;
                held.push_back(RefPtr<IVrmlNode>::Adopt(node));
            }
            ASSERT_TRUE(host.LoadWorldAndWait(worlds[(round + 1) % 2]));
            // A node of the new world makes the browser object let go of the old world's.
            IVrmlNode* clock = nullptr;
            ASSERT_EQ(browser->GetNode(Text("Clock"), &clock), S_OK);
            clock->Release();
        }
    }
    EXPECT_EQ(NodeReaper::GetStrayDeletionCount(), straysBefore);
    test::g_engine->Assemble();
}

} // namespace
} // namespace orbisk
