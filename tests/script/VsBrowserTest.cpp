#include "script/VsBrowser.h"

#include "core/MessageIds.h"
#include "core/NodeReaper.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserWorkBudget.h"
#include "script/ScriptMachine.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsHeap.h"
#include "script/VsProgram.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/MessageText.h"
#include "tests/support/SceneTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk {
namespace {

class VsBrowserCallTest : public test::ScriptWorldTest {
protected:
    static VsHeap& HeapOf(WorldState& world, const char* name)
    {
        return ProgramOf(world, name).GetHeap();
    }
    // A world where a hostile script's tick runs beside a good script's that prints, for three
    // frames; the hostile script's calls get that budget. Answers the console.
    static std::string RunBeside(
        std::string_view hostile, int64_t budget,
        const std::function<void(WorldState&)>& before = [](WorldState&) {}, Spread spread = {})
    {
        const std::string world = HostileBesideGood("javascript", hostile, spread);
        return Run(world, [&](WorldState& world) {
            ProgramOf(world, "BAD").SetStepBudget(budget);
            before(world);
            const double now = world.GetEventManager().GetNow();
            for (int frame = 1; frame <= 3; ++frame)
                Frame(world, now + frame);
        });
    }
};

// Each call into the browser costs the budget what its work takes: a compile its own work, its
// text and its nodes, a request its posting; and the requests a script leaves for the browser
// hold their bytes against its bound until the browser has handled them, however many calls
// (through however many eventIns) left them. The good script beside goes on either way.
TEST_F(VsBrowserCallTest, CallsIntoTheBrowserCostTheirWorkAndHoldTheirRequests)
{
    constexpr int64_t kSmallBudget = 5 * kVsCompileSteps;
    // Four compiles' work, and a millisecond of the browser thread's time for each (a slow
    // build's), or ten under the sanitizers on a loaded machine.
#ifdef ORBISK_SANITIZE
    constexpr double kRoundTripSeconds = 0.01;
#else
    constexpr double kRoundTripSeconds = 0.001;
#endif
    const int64_t kFourCompilesBudget = 4 * kVsCompileSteps
        + static_cast<int64_t>(4 * kRoundTripSeconds * BrowserWorkBudget::GetStepsPerSecond());
    // Room for twenty thousand requests, with their instructions.
    constexpr int64_t kRequestsBudget = 20'000 * kVsRequestSteps;
    // Over a thousand nodes in one text: its reading and its nodes outweigh the compile's own
    // work.
    const std::string bigText = "'" + [] {
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "Group { } ";
        return text;
    }() + "'";
    // A text of 256 KB; the browser handles nothing before the three frames have run.
    const std::string quarter = "var s = 'x'; while (s.length < 262144) s = s + s; ";
    // A short text that wants more nodes than one run may make.
    const std::string nested = "'" + test::NestedProtoText(6, 9) + "'";
    struct Case {
        std::string hostile;
        int64_t budget;
        // 0: the script runs without an error.
        int32_t error;
        Spread spread {};
        // What the script holds before its first call.
        int64_t held = 0;
    };
    const Case cases[] = {
        { "for (i = 0; i < 4; i++) Browser.createVrmlFromString('Group { }');", kFourCompilesBudget,
            0 },
        { "for (i = 0; i < 6; i++) Browser.createVrmlFromString('Group { }');", kSmallBudget,
            kVsErrTooManySteps },
        { "for (i = 0; i < 6; i++) n = new SFNode('Group { }');", kSmallBudget,
            kVsErrTooManySteps },
        { "Browser.createVrmlFromString(" + bigText + ");", kSmallBudget, kVsErrTooManySteps },
        { "Browser.createVrmlFromString(" + bigText + ");", 2 * 1500 * kVsStepsPerMadeNode, 0 },
        // A world built by its script a node at a time, and a loop of compiles without end.
        { "for (i = 0; i < " + std::to_string(test::RoundTripsOfOwnWork())
                + "; i++) Browser.createVrmlFromString('Group { }');",
            ScriptMachine::kMaxStepsPerCall, 0 },
        { "while (true) Browser.createVrmlFromString('Group { }');",
            ScriptMachine::kMaxStepsPerCall, kVsErrTooManySteps },
        // The compile stops where the call's budget does, whether it is called once or in a loop.
        { "Browser.createVrmlFromString(" + nested + ");", ScriptMachine::kMaxStepsPerCall,
            kVsErrTooManySteps },
        { "while (true) Browser.createVrmlFromString(" + nested + ");",
            ScriptMachine::kMaxStepsPerCall, kVsErrTooManySteps },
        { "for (i = 0; i < 2000; i++) Browser.setDescription('d' + i);",
            ScriptMachine::kMaxStepsPerCall, 0 },
        { "for (i = 0; true; i++) Browser.setDescription('d' + i);", kRequestsBudget,
            kVsErrTooManySteps },
        { "for (i = 0; true; i++) Browser.loadURL('#nowhere' + i, new MFString());",
            kRequestsBudget, kVsErrTooManySteps },
        { quarter + "for (i = 0; i < 100; i++) Browser.setDescription(s + i);",
            ScriptMachine::kMaxStepsPerCall, 0 },
        // 50 MB in each call: the third passes the script's bound; 25 MB in each call, through
        // ten eventIns of one tick, beside 96 MB the script holds: the second, well within the
        // steps of the pass.
        { quarter + "for (i = 0; i < 200; i++) Browser.setDescription(s + i);",
            ScriptMachine::kMaxStepsPerCall, kVsErrOutOfMemory },
        { quarter + "for (i = 0; i < 100; i++) Browser.setDescription(s + i);",
            ScriptMachine::kMaxStepsPerCall, kVsErrOutOfMemory, { 1, 10 }, 96 << 20 },
        { quarter + "for (i = 0; i < 100; i++) Browser.loadURL('#' + s + i, new MFString());",
            ScriptMachine::kMaxStepsPerCall, kVsErrOutOfMemory, { 1, 10 }, 96 << 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile.substr(0, 80) + " eventIns " + std::to_string(c.spread.eventIns));
        HeldBytes held;
        const std::string console = RunBeside(
            c.hostile, c.budget,
            [&](WorldState& world) { held = HeapOf(world, "BAD").Hold(c.held); }, c.spread);
        EXPECT_EQ(Count(console, "in Script node"), c.error ? 1 : 0) << console;
        if (c.error) {
            EXPECT_EQ(Count(console, test::MessageStart(c.error)), 1) << console;
        }
        EXPECT_EQ(Count(console, "good 3"), 1) << console;
    }
}

// What a script hands on costs the budget its work: an event sent to another node its
// conversion, a console line its way to the console, and a text compiled for it every node it
// made, not only those it answered.
TEST_F(VsBrowserCallTest, WhatAScriptHandsOnCostsItsWork)
{
    const std::string proto = "'PROTO A [] { Group { children [ " +
        [] {
            std::string children;
            for (int i = 0; i < 9; ++i)
                children += "Group { } ";
            return children;
        }()
        + "] } } " +
        [] {
            std::string instances;
            for (int i = 0; i < 100; ++i)
                instances += "A { } ";
            return instances;
        }()
        + "'";
    const std::string megabyte = "var s = 'x'; while (s.length < 1048576) s = s + s; ";
    struct Case {
        std::string hostile;
        int64_t budget;
        // 0: the script runs without an error.
        int32_t error;
    };
    const Case cases[] = {
        { "var t = new SFNode('Transform { }'); "
          "for (i = 0; i < 1000; i++) t.set_translation = new SFVec3f(i, 0, 0);",
            3'000'000, 0 },
        { "var t = new SFNode('Transform { }'); "
          "for (i = 0; i < 3000; i++) t.set_translation = new SFVec3f(i, 0, 0);",
            3'000'000, kVsErrTooManySteps },
        { megabyte + "for (i = 0; i < 4; i++) print(s);", 16'000'000, 0 },
        { megabyte + "for (i = 0; i < 8; i++) print(s);", 16'000'000, kVsErrTooManySteps },
        { "for (i = 0; i < 500; i++) print('line ' + i);", 2'000'000, 0 },
        { "for (i = 0; true; i++) print('line ' + i);", 2'000'000, kVsErrTooManySteps },
        // 1100 nodes made, 100 answered: the nodes alone cost more than the smaller budget.
        { "Browser.createVrmlFromString(" + proto + ");", 2'000'000, 0 },
        { "Browser.createVrmlFromString(" + proto + ");", 1'000'000, kVsErrTooManySteps },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile.substr(0, 100));
        const std::string console = RunBeside(c.hostile, c.budget);
        EXPECT_EQ(Count(console, "in Script node"), c.error ? 1 : 0) << console.substr(0, 2000);
        if (c.error) {
            EXPECT_EQ(Count(console, test::MessageStart(c.error)), 1) << console.substr(0, 2000);
        }
        EXPECT_EQ(Count(console, "good 3"), 1) << console.substr(0, 2000);
    }
}

// A compile may make the nodes that both the call's budget and the script's bound still hold: it
// stops at the smaller, with that one's error, and the script makes nothing. What the stopped
// build made is deleted on the browser thread.
TEST_F(VsBrowserCallTest, ACompileStopsAtTheBudgetOrTheBoundThatHoldsLess)
{
    const int64_t straysBefore = NodeReaper::GetStrayDeletionCount();
    const std::string hostile = "made = Browser.createVrmlFromString('"
        + test::NestedProtoText(6, 9) + "'); print('bad made ' + made.length);";
    struct Case {
        int64_t heldBytes;
        int32_t error;
    };
    for (const Case& c : { Case { 0, kVsErrTooManySteps },
             Case { VsHeap::kMaxBytes - 32 * 1024 * 1024, kVsErrOutOfMemory } }) {
        SCOPED_TRACE(c.heldBytes);
        HeldBytes held;
        const std::string console = RunBeside(hostile, ScriptMachine::kMaxStepsPerCall,
            [&](WorldState& world) { held = HeapOf(world, "BAD").Hold(c.heldBytes); });
        EXPECT_EQ(Count(console, test::MessageStart(c.error)), 1) << console.substr(0, 2000);
        EXPECT_EQ(Count(console, "bad made"), 0) << console.substr(0, 2000);
        EXPECT_EQ(Count(console, "good 3"), 1) << console.substr(0, 2000);
    }
    EXPECT_EQ(NodeReaper::GetStrayDeletionCount(), straysBefore);
}

// A script that runs away while its browser is let go of stops at once, whatever budget it has
// left; a short call still runs to its end.
TEST_F(VsBrowserCallTest, ARunawayStopsWhenItsBrowserIsLetGoOf)
{
    const std::string console = RunBeside("while (true) { }", ScriptMachine::kMaxStepsPerCall,
        [](WorldState&) { BrowserContext::Current()->GetPort()->StopScripts(); });
    EXPECT_EQ(Count(console, test::MessageStart(kVsErrBrowserClosing)), 1) << console;
    EXPECT_EQ(Count(console, "in Script node"), 1) << console;
    EXPECT_EQ(Count(console, "good 3"), 1) << console;
}

// A navigation a script asks for waits for the UI side with its place among the browser's eight
// navigations waiting, and past them in the browser, holding its bytes, however many calls and
// scripts asked: a script that opens ten frames in one event goes on, and a loop without end is
// stopped once sixteen wait. A place in the world is no navigation.
TEST_F(VsBrowserCallTest, NavigationsPastTheBrowsersEightWaitForTheirPlaces)
{
    const std::string budget = test::MessageStart(kVsErrTooManyNavigations);
    struct Case {
        std::string hostile;
        // Empty: the script runs without an error.
        std::string error;
        Spread spread {};
    };
    const Case cases[] = {
        // Fifteen frames in all, past the UI side's eight (the browser hands on none before the
        // three frames have run).
        { "for (i = 0; i < 5; i++) Browser.loadURL('page.html', 'target=frame' + t + i);", "" },
        { "for (i = 0; i < 3; i++) Browser.loadURL('page' + i + '.html', new MFString());", "" },
        // Three in each of three eventIns that one frame's event reaches, in every frame.
        { "for (i = 0; i < 3; i++) Browser.loadURL('page' + i + '.html', new MFString());", budget,
            { 1, 3 } },
        { "for (i = 0; true; i++) Browser.loadURL('nosuch' + i + '.wrl', 'target=_blank');",
            budget },
        { "for (i = 0; i < 1000; i++) Browser.loadURL('#nowhere' + i, new MFString());", "" },
        { "for (i = 0; i < 1000; i++) "
          "Browser.loadURL(Browser.getWorldURL() + '#nowhere' + i, new MFString());",
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile.substr(0, 100) + " eventIns " + std::to_string(c.spread.eventIns));
        const std::string console = RunBeside(
            c.hostile, ScriptMachine::kMaxStepsPerCall, [](WorldState&) {}, c.spread);
        EXPECT_EQ(Count(console, "in Script node"), c.error.empty() ? 0 : 1) << console;
        if (!c.error.empty()) {
            EXPECT_EQ(Count(console, c.error), 1) << console;
        }
        EXPECT_EQ(Count(console, "good 3"), 1) << console;
    }
}

// A call into the browser costs its call's budget at least the browser thread's time it took: a
// loop of calls to a browser that takes its time over each ends when that time adds up to the
// budget, however little work each call is charged.
TEST(VsBrowserWaitTest, ACallIntoTheBrowserCostsTheTimeItTook)
{
    constexpr double kCallSeconds = 0.002;
    // The steps of 50 such calls: charged their work alone, the loops would make 900 and 18,000.
    const auto kBudget
        = static_cast<int64_t>(50 * kCallSeconds * BrowserWorkBudget::GetStepsPerSecond());
    constexpr int32_t kSlowCalls = 200;
    static const int s_key = 0;
    const test::FakeBrowser browser(&s_key);
    const RefPtr<Node> group = test::MakeNode("Group");
    browser->answer = [&](MwSyncRequest& request) {
        // Past the slow ones, a loop that was not stopped runs out its budget at once.
        if (browser->CountCalls() <= kSlowCalls)
            test::SpendOwnSeconds(kCallSeconds);
        CreatedNodes made;
        made.nodes.emplace_back(group);
        made.madeCount = 1;
        test::AnswerIf<SceneApi::CreateVrmlFromString>(request, std::move(made));
        test::AnswerIf<SceneApi::CreateVrmlFromUrl>(request, 1);
    };
    BrowserContext context(&s_key, browser.Get());
    ASSERT_TRUE(BrowserTable::Add(&s_key, &context));
    {
        const BrowserSelection selection(&s_key);
        for (const char* loop : { "while (true) Browser.createVrmlFromString('Group { }');",
                 "var g = Browser.createVrmlFromString('Group { }')[0]; "
                 "while (true) Browser.createVrmlFromURL('a.wrl', g, 'addChildren');" }) {
            SCOPED_TRACE(loop);
            browser->Forget();
            const std::unique_ptr<VsProgram> program
                = CompileScript(std::string("function f() { ") + loop + " }", nullptr, &s_key);
            ASSERT_NE(program, nullptr);
            program->SetStepBudget(kBudget);
            int32_t error = 0;
            try {
                (void)test::Call(*program, "f", {});
            } catch (const VsException& stopped) {
                error = stopped.GetMessageId();
            }
            EXPECT_EQ(error, kVsErrTooManySteps);
            EXPECT_LE(browser->CountCalls(), 51);
        }
    }
    BrowserTable::RemoveKey(&s_key);
}

} // namespace
} // namespace orbisk
