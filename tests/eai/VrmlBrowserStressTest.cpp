#include "core/NodeReaper.h"
#include "engine/VrmlHeadlessHost.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

        std::atomic<bool> stop { false };
        std::atomic<int> calls { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                while (!stop.load()) {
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
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_GT(calls.load(), 0);
        EXPECT_EQ(failures.load(), 0);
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
