#include "script/VsHeap.h"

#include "core/Event.h"
#include "core/FieldTypes.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/SFBool.h"
#include "core/SFVec3f.h"
#include "engine/HeadlessBrowser.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserWorkBudget.h"
#include "script/ScriptMachine.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsBrowser.h"
#include "script/VsProgram.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/MessageText.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace orbisk {
namespace {

class VsHeapTest : public test::ScriptWorldTest {
protected:
    struct Outcome {
        std::string console;
        // The browser thread's own processor time for the frames.
        double seconds = 0;
        // Bytes the allocator still hands out after the frames, beyond what it did before them.
        double heldBytes = 0;
        bool programDropped = false;
    };

    // A world where a hostile script's tick beside a good script's that prints: both run on
    // each of three frames.
    static Outcome RunBeside(
        std::string_view language, std::string_view hostile,
        const std::function<void()>& before = [] {})
    {
        const std::string world = HostileBesideGood(language, hostile);
        Outcome outcome;
        outcome.console = Run(world, [&](WorldState& world) {
            const double now = world.GetEventManager().GetNow();
            before();
            const std::size_t held = mallinfo2().uordblks;
            const double start = ThreadOwnSeconds();
            for (int frame = 1; frame <= 3; ++frame)
                Frame(world, now + frame);
            outcome.seconds = ThreadOwnSeconds() - start;
            outcome.heldBytes
                = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(held);
            auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
                As<ScriptNode>(&Def(world, "BAD"))->GetScriptImplementation());
            outcome.programDropped = implementation && !implementation->GetProgram();
        });
        return outcome;
    }
};

// The own processor time three frames of a stopped script may take: at most the time its
// call's budget stands for, and the rest of the frames; the sanitizers slow the interpreter down
// several times.
double StoppedWithinSeconds()
{
    const double budget = static_cast<double>(ScriptMachine::kMaxStepsPerCall)
        / BrowserWorkBudget::GetStepsPerSecond();
#ifdef ORBISK_SANITIZE
    return 4 * budget + 5;
#else
    return 2 * budget + 1;
#endif
}

// Scripts that make values without end are stopped by the bound of what they hold or by the
// budget their library calls are charged to; the good script beside them goes on, and what the
// stopped script made is given back.
TEST_F(VsHeapTest, HostileScriptsAreStoppedAndTheirMemoryGivenBack)
{
    struct Case {
        const char* hostile;
        int32_t error;
        bool dropped;
    };
    const Case cases[] = {
        { "var m = new MFVec3f(); while (true) { m.length = 0; m.length = 1048576; }",
            kVsErrOutOfMemory, true },
        { "var m = new MFVec3f(); while (true) { m.length = 0; m.length = 20000; }",
            kVsErrTooManySteps, false },
        { "var s = 'x'; while (true) s = s + s;", kVsErrStringTooLong, true },
        { "var s = 'x'; while (s.length < 134217728) s = s + s;", kVsErrStringTooLong, true },
        { "var s = 'x'; while (s.length < 33554432) s = s + s; var c; while (true) c = s + '';",
            kVsErrTooManySteps, false },
        { "var s = 'x'; while (s.length < 16777216) s = s + s; kept = new MFString(); "
          "var i = 0; while (true) { kept[i] = s + i; i++; }",
            kVsErrOutOfMemory, true },
        // Events sent to another node wait for it to handle them; lines wait for the console;
        // the nodes of texts compiled one after another are let go of as the loop goes.
        { "var s = 'x'; while (s.length < 1048576) s = s + s; var m = new MFString(s); "
          "var t = new SFNode('Text { }'); while (true) t.set_string = m;",
            kVsErrOutOfMemory, true },
        { "var t = new SFNode('Transform { }'); var i = 0; "
          "while (true) { t.set_translation = new SFVec3f(i, 0, 0); i++; }",
            kVsErrTooManySteps, false },
        { "var i = 0; while (true) { print('line ' + i); i++; }", kVsErrTooManySteps, false },
        { "var c = 'Group { } '; var i; for (i = 0; i < 14; i++) c = c + c; "
          "var text = 'Group { children [ ' + c + ' ] }'; var n; while (true) n = new "
          "SFNode(text);",
            kVsErrTooManySteps, false },
        { "var text = 'PROTO A [] { Group { children [ Group { } Group { } Group { } ] } } "
          "PROTO B [] { Group { children [ A { } A { } A { } A { } A { } A { } A { } A { } ] } } "
          "PROTO C [] { Group { children [ B { } B { } B { } B { } B { } B { } B { } B { } ] } } "
          "Group { children [ C { } C { } C { } C { } C { } C { } C { } C { } C { } C { } ] }'; "
          "var m; while (true) m = Browser.createVrmlFromString(text);",
            kVsErrTooManySteps, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        const Outcome outcome = RunBeside("javascript", c.hostile);
        EXPECT_EQ(Count(outcome.console, "in Script node"), 1) << outcome.console;
        EXPECT_EQ(Count(outcome.console, test::MessageStart(c.error)), 1) << outcome.console;
        EXPECT_EQ(Count(outcome.console, "good 3"), 1) << outcome.console;
        EXPECT_EQ(outcome.programDropped, c.dropped);
        EXPECT_LT(outcome.seconds, StoppedWithinSeconds());
        EXPECT_LT(outcome.heldBytes, 16 << 20);
    }
}

// The scripts of one browser share a bound beside each one's own: the one that asks past it is
// stopped and says so, and the others go on. Each keeps its 100 MB in a frame of its own, as the
// steps of one pass hold about one script's building of that much.
TEST_F(VsHeapTest, TheScriptsOfABrowserShareOneBound)
{
    std::string world = HostileBesideGood("javascript", "");
    for (int i = 0; i < 3; ++i) {
        world += "DEF KEEP" + std::to_string(i) + R"( Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; if (n != )"
            + std::to_string(i + 1) + R"() return;
    var s = 'x'; while (s.length < 1048576) s = s + s;
    kept = new MFString(); var i; for (i = 0; i < 100; i++) kept[i] = s + i; print('kept'); }"
}
ROUTE CLOCK.time TO KEEP)"
            + std::to_string(i) + ".tick\n";
    }
    int64_t shared = 0;
    const std::string console = Run(world, [&](WorldState& world) {
        const double now = world.GetEventManager().GetNow();
        for (int frame = 1; frame <= 3; ++frame)
            Frame(world, now + frame);
        shared = BrowserContext::Current()->GetAccount()->GetBytes();
    });
    EXPECT_EQ(Count(console, "kept"), 2) << console;
    EXPECT_EQ(Count(console, test::MessageStart(kVsErrScriptsOutOfMemory)), 1) << console;
    EXPECT_EQ(Count(console, "in Script node"), 1) << console;
    EXPECT_EQ(Count(console, "good 3"), 1) << console;
    EXPECT_GT(shared, VsHeap::kMaxBytes);
    EXPECT_LE(shared, BrowserAccount::kMaxBytes);
}

// An event a script sent, a line it printed and the nodes a text compiled for it made count
// against its bound only while they wait or live: until the node has handled the event, the
// console has taken the line and the object holding the nodes goes. The world's one script holds
// all that its browser's account holds.
TEST_F(VsHeapTest, WhatAScriptHandsOnIsHeldUntilItIsHandled)
{
    const std::string world = R"(#VRML V2.0 utf8
DEF T Transform { }
DEF S Script {
  eventIn SFBool send
  eventIn SFBool keep
  eventIn SFBool drop
  field SFNode t USE T
  url "javascript:
    function send() { t.set_translation = new SFVec3f(1, 2, 3); t.set_scale = new SFVec3f(2, 2, 2); }
    function keep() { kept = new SFNode('PROTO A [] { Group { children Group { } } } Group { children [ A { } A { } ] }'); }
    function drop() { kept = 0; }"
}
)";
    Run(world, [&](WorldState& world) {
        Node& script = Def(world, "S");
        Node& transform = Def(world, "T");
        auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
            As<ScriptNode>(&script)->GetScriptImplementation());
        ASSERT_TRUE(implementation && implementation->GetProgram());
        const HeldByteCount& held = BrowserContext::Current()->GetAccount()->GetHeldCount();
        ASSERT_EQ(held.GetBytes(), 0);

        // Each event in a pass of its own: a call waits for the next pass once the browser's
        // scripts have spent theirs (the compile's wait counts), which is soon at a small time
        // scale.
        StartPass();
        Send(script, "send", std::make_unique<SFBool>(true));
        EXPECT_EQ(held.GetBytes(), 2 * (kQueuedEventBytes + FieldValueBytes(SFVec3f())));
        transform.ProcessQueuedEvents();
        EXPECT_EQ(held.GetBytes(), 0);

        // A Group with two instances of a PROTO of two Groups.
        StartPass();
        Send(script, "keep", std::make_unique<SFBool>(true));
        EXPECT_EQ(held.GetBytes(), 7 * kVsMadeNodeBytes);
        StartPass();
        Send(script, "drop", std::make_unique<SFBool>(true));
        EXPECT_EQ(held.GetBytes(), 0);
    });
}

// What the scripts of either engine hand on counts against their browser's account for as long
// as it counts against their own bound: an event until its node has handled it, a request until
// the browser has handled it (a createVrmlFromURL until its compile has given up on the URL).
TEST_F(VsHeapTest, WhatScriptsHandOnCountsAgainstTheirBrowsersAccount)
{
    const int64_t event = kQueuedEventBytes + FieldValueBytes(SFVec3f());
    struct Case {
        const char* language;
        const char* handOn;
        int64_t bytes;
    };
    const Case cases[] = {
        { "javascript", "t.set_translation = new SFVec3f(1, 2, 3);", event },
        { "jscript", "t.set_translation = new SFVec3f(1, 2, 3);", event },
        { "javascript", "Browser.setDescription('12345678');", kVsRequestBytes + 8 },
        { "javascript", "Browser.createVrmlFromURL(new MFString('missing.wrl'), t, 'addChildren');",
            kVsRequestBytes + 22 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handOn);
        test::TemporaryDirectory directory;
        const std::string path = directory.Write("world.wrl",
            std::string(R"(#VRML V2.0 utf8
DEF T Transform { }
DEF S Script {
  eventIn SFBool go
  field SFNode t USE T
  url ")") + c.language
                + ": function go() { " + c.handOn + " }\"\n}\n");
        RefPtr<BrowserAccount> account;
        int64_t held = -1;
        testing::internal::CaptureStderr();
        {
            HeadlessBrowser browser;
            EXPECT_TRUE(browser.Load(path, [&](Node&) {
                WorldState& world = BrowserContext::Current()->GetWorldState();
                account = BrowserContext::Current()->GetAccount();
                ASSERT_EQ(account->GetHeldCount().GetBytes(), 0);
                Send(Def(world, "S"), "go", std::make_unique<SFBool>(true));
                held = account->GetHeldCount().GetBytes();
                Def(world, "T").ProcessQueuedEvents();
            }));
            ASSERT_TRUE(account);
            EXPECT_TRUE(HeadlessBrowser::RunUntil(
                [&] { return account->GetHeldCount().GetBytes() == 0; }, 10000));
        }
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(held, c.bytes) << console;
        EXPECT_EQ(Count(console, "in Script node"), 0) << console;
    }
}

// The createVrmlFromURL requests a script asks for wait for their compiles with their places
// among their browser's, and past the bound in the browser, in order, holding their bytes: a
// catalogue of a hundred objects gets every one of them, the script never stopped, with the
// compile component left a few loads at a time, never more than the bound. A loop without end
// is stopped once its browser's scripts wait for as many URLs as it holds, each a load at most,
// whether the requests name one URL or a long list: it leaves seconds of loads behind, not the
// tens of thousands a second of such calls asks for. A host's request takes no place.
TEST_F(VsHeapTest, AScriptsCreationsFromUrlsPastTheBrowsersPlacesWaitForThem)
{
    constexpr int64_t kBound = BrowserContext::kMaxWaitingCreations;
    constexpr int64_t kAskedBound = BrowserContext::kMaxAskedCreations;
    // Requests of 300 alternatives each, none of them there.
    const std::string list = "var u = new MFString(); for (j = 0; j < 300; j++) u[j] = 'none' + i "
                             "+ '-' + j + '.wrl'; ";
    struct Case {
        std::string loop;
        std::string urls;
        int32_t objects;
        int32_t error;
        // The fewest URLs waiting once the loop has stopped.
        int64_t leastAsked;
    };
    const Case cases[] = {
        { "for (i = 0; i < 100; i++)", "", 100, 0, 100 },
        { "for (i = 0; true; i++)", "", 0, kVsErrTooManyCreations, kAskedBound },
        { "for (i = 0; true; i++)", list, 0, kVsErrTooManyCreations, kAskedBound - 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop + c.urls);
        test::TemporaryDirectory directory;
        for (int i = 0; i < c.objects; ++i) {
            directory.Write("object" + std::to_string(i) + ".wrl",
                "#VRML V2.0 utf8\nTransform { translation " + std::to_string(i)
                    + " 0 0 children Shape { geometry Box { } } }\n");
        }
        const std::string path = directory.Write("world.wrl",
            R"(#VRML V2.0 utf8
DEF T Transform { }
DEF S Script {
  eventIn SFBool go
  field SFNode t USE T
  url "javascript: function go() { )"
                + c.loop + " { " + c.urls
                + (c.urls.empty()
                        ? "Browser.createVrmlFromURL(new MFString('object' + i + '.wrl'), "
                        : "Browser.createVrmlFromURL(u, ")
                + R"(t, 'addChildren'); } }"
}
)");
        int32_t hostAnswer = -1;
        int64_t asked = -1;
        int64_t mostWaiting = 0;
        int32_t children = 0;
        testing::internal::CaptureStderr();
        {
            HeadlessBrowser browser;
            // The browser thread answers none of the compiles before the callback has returned.
            EXPECT_TRUE(browser.Load(path, [&](Node&) {
                WorldState& world = BrowserContext::Current()->GetWorldState();
                Send(Def(world, "S"), "go", std::make_unique<SFBool>(true));
                asked = BrowserContext::Current()->GetCreationUrlsAsked();
                hostAnswer = BrowserContext::Current()
                                 ->GetPort()
                                 ->Call<SceneApi::CreateVrmlFromUrl>(
                                     std::vector<std::string> { "missing-host.wrl" }, "",
                                     &Def(world, "T"), "addChildren", nullptr, HeldBytes())
                                 .value_or(-1);
            }));
            const auto look = [&] {
                // A browser without a view runs no cascades of its own.
                browser.Visit([&](Node*) {
                    BrowserContext* context = BrowserContext::Current();
                    Cascade(context->GetWorldState());
                    mostWaiting = std::max(mostWaiting, context->GetCreationsWaiting());
                    const auto* list = dynamic_cast<const MFNode*>(
                        Def(context->GetWorldState(), "T").GetFieldByName("children"));
                    children = list ? list->GetCount() : -1;
                });
                return children >= c.objects;
            };
            EXPECT_TRUE(HeadlessBrowser::RunUntil(look, 60000)) << children;
        }
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hostAnswer, 1);
        EXPECT_LE(asked, kAskedBound);
        EXPECT_GE(asked, c.leastAsked);
        EXPECT_LE(mostWaiting, kBound);
        EXPECT_EQ(children, c.objects) << console.substr(0, 3000);
        EXPECT_EQ(Count(console, "in Script node"), c.error ? 1 : 0) << console;
        if (c.error) {
            EXPECT_EQ(Count(console, test::MessageStart(c.error)), 1) << console;
        }
    }
}

// Objects a script leaves holding each other, wherever it leaves them, are freed with their
// program (or the shared object) when the world goes: the script's heap gets every byte back.
// They hold less than the heap grows by before it is looked through between calls.
TEST_F(VsHeapTest, ObjectsThatHoldEachOtherGoWithTheirProgram)
{
    const char* const cases[] = {
        // Held by a local only, as a fuzz input left it (its initialize ends in an error).
        "function P() { this.toString = this; } function initialize() { var p = new P(); "
        "p.big = Big(); label = 'is ' + p; p.toString = loop; dgain = 'x' + p; }",
        "function initialize() { var p = new O(); p.self = p; p.big = Big(); }",
        // Two objects held by the script's own variables.
        "function initialize() { a = new O(); b = new O(); a.other = b; b.other = a; "
        "b.big = Big(); }",
        // Through a call's arguments object and an SFVec3f's own property.
        "function keep(x) { x.args = arguments; x.big = Big(); } "
        "function initialize() { keep(new O()); }",
        "function initialize() { var v = new SFVec3f(1, 2, 3); v.self = v; v.big = Big(); }",
        // Left in an object every script of the browser shares.
        "function initialize() { Math.kept = new O(); Math.kept.self = Math.kept; "
        "Math.kept.big = Big(); }",
    };
    for (const char* script : cases) {
        SCOPED_TRACE(script);
        const std::string world = std::string(R"(#VRML V2.0 utf8
DEF S Script {
  url "javascript: function O() { }
    function Big() { var s = 'x'; while (s.length < 524288) s = s + s; return s; } )")
            + script + "\"\n}\n";
        RefPtr<VsHeap> heap;
        Run(world, [&](WorldState& world) {
            auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
                As<ScriptNode>(&Def(world, "S"))->GetScriptImplementation());
            ASSERT_TRUE(implementation && implementation->GetProgram());
            heap = &implementation->GetProgram()->GetHeap();
            EXPECT_GT(heap->GetBytes(), 1 << 19);
        });
        ASSERT_TRUE(heap);
        EXPECT_EQ(heap->GetBytes(), 0);
    }
}

// The address space the process already has, in bytes.
uint64_t VirtualSize()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return 0;
}

// An allocation the system refuses inside a script, well before its own bound, is a script error
// like the bound: the process goes on and ends normally.
TEST_F(VsHeapTest, AnAllocationTheSystemRefusesIsAScriptError)
{
#ifdef ORBISK_SANITIZE
    // AddressSanitizer's allocator reserves its own address space and never meets the limit.
    GTEST_SKIP() << "an address-space limit does not apply under AddressSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int limitError = 0;
            const Outcome outcome = RunBeside("javascript",
                "var m = new MFVec3f(); while (true) { m.length = 0; m.length = 1048576; }", [&] {
                    // The soft limit only: a hard one set from outside (ulimit -v) may be lowered,
                    // never raised, and within it the soft one may be set anywhere.
                    rlimit limit {};
                    if (getrlimit(RLIMIT_AS, &limit) != 0) {
                        limitError = errno;
                        return;
                    }
                    limit.rlim_cur = std::min<rlim_t>(VirtualSize() + (48 << 20), limit.rlim_max);
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        limitError = errno;
                });
            if (limitError != 0) {
                std::fprintf(
                    stderr, "the address-space limit was not set: %s\n", std::strerror(limitError));
                std::exit(1);
            }
            const bool stopped = Count(outcome.console, test::MessageStart(kVsErrNoMemory)) == 1
                && Count(outcome.console, "good 3") == 1 && outcome.programDropped;
            std::fputs(outcome.console.c_str(), stderr);
            std::exit(stopped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orbisk
