#include "script/ScriptNode.h"

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFVec3f.h"
#include "core/Url.h"
#include "engine/HeadlessPump.h"
#include "platform/sys/ProductInfo.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/WorldState.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsBrowser.h"
#include "script/VsException.h"
#include "script/VsHeap.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

// A time of the world's clock ahead of it at which a looping 4-second TimeSensor started at 0 has
// fraction 0.
double NextCycleStart(WorldState& world)
{
    return std::ceil(world.GetEventManager().GetNow() / 4) * 4 + 4;
}

// Counts what an eventOut sends.
struct Counter {
    int sends = 0;
    static void Count(FieldSlot&, void* data) { ++static_cast<Counter*>(data)->sends; }
};

class ScriptNodeTest : public test::ScriptWorldTest {
protected:
    // The script errors among console lines: each names its Script node.
    static int ScriptErrors(const std::string& console) { return Count(console, "in Script node"); }
    // The first argument of each report of the id kept so far, sorted.
    static std::vector<std::string> Reported(int32_t id)
    {
        std::vector<std::string> reported;
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            if (report.id == id)
                reported.push_back(report.arguments.empty() ? "" : report.arguments[0]);
        }
        std::sort(reported.begin(), reported.end());
        return reported;
    }
    static void Listen(Node& node, const char* eventOut, Counter& counter)
    {
        const EventDecl* decl = node.GetNodeType()->FindEventOut(eventOut);
        ASSERT_NE(decl, nullptr) << eventOut;
        node.AddEventOutListener(decl->GetIndex(), &Counter::Count, &counter);
    }
};

// A TimeSensor drives a Script whose eventOuts drive a Material and a Switch: each eventOut goes
// out once per event, with the last value the script assigned.
TEST_F(ScriptNodeTest, AScriptRoutedFromATimeSensorDrivesScalarFields)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF SW Switch { whichChoice -1 choice [ Group { } Group { } ] }
Shape { appearance Appearance { material DEF M Material { transparency 0 } } geometry Box { } }
DEF CLOCK TimeSensor { cycleInterval 4 loop TRUE }
DEF S Script {
  eventIn SFFloat set_fraction
  eventOut SFFloat transparency_changed
  eventOut SFInt32 choice_changed
  field SFInt32 calls 0
  url "vrmlscript:
    function set_fraction(f, t) {
      transparency_changed = 1;
      transparency_changed = f;
      if (f > 0.5) choice_changed = 1; else choice_changed = 0;
      calls = calls + 1;
    }"
}
ROUTE CLOCK.fraction_changed TO S.set_fraction
ROUTE S.transparency_changed TO M.set_transparency
ROUTE S.choice_changed TO SW.set_whichChoice
)",
        [&](WorldState& world) {
            Counter sends;
            Listen(Def(world, "S"), "transparency_changed", sends);
            const double start = NextCycleStart(world);
            const struct {
                double at;
                float fraction;
                int32_t choice;
            } cases[] = { { 1, 0.25f, 0 }, { 3, 0.75f, 1 }, { 6, 0.5f, 0 } };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.at);
                const int before = sends.sends;
                Frame(world, start + c.at);
                EXPECT_EQ(sends.sends, before + 1);
                EXPECT_FLOAT_EQ(
                    Field<SFFloat>(Def(world, "M"), "transparency")->GetValue(), c.fraction);
                EXPECT_EQ(IntField(Def(world, "SW"), "whichChoice"), c.choice);
            }
            EXPECT_EQ(IntField(Def(world, "S"), "calls"), 3);
        });
    EXPECT_EQ(ScriptErrors(console), 0) << console;
}

// The url's entries are tried in order: inline text for the engine's interpreter under any of its
// three schemes, a script file, JScript text; the hosts this process lacks (Java, VBScript) and a
// file that cannot be had pass on to the next entry.
TEST_F(ScriptNodeTest, TheFirstUrlEntryThatLoadsRunsTheScript)
{
    Run(R"(#VRML V2.0 utf8
DEF A Script { field SFInt32 n 0 url [ "jscript: function initialize() { n = 1; }"
  "vrmlscript: function initialize() { n = 2; }" ] }
DEF B Script { field SFInt32 n 0 url [ "java:Foo" "javabc:Bar"
  "vbscript: n = 1" "ecmascript: function initialize() { n = 3; }" ] }
DEF C Script { field SFInt32 n 0 url "JavaScript: function initialize() { n = 4; }" }
DEF D Script { field SFInt32 n 0 url [ "missing.js" "javascript: function initialize() { n = 5; }" ] }
DEF E Script { field SFInt32 n 0 url [ "six.js" "javascript: function initialize() { n = 1; }" ] }
DEF F Script { field SFInt32 n 0 url [ "jscript: n = 1" "clsid:22" ] }
DEF G Script { field SFInt32 n 0 url [ ] }
DEF H Script { field SFInt32 n 0 url [ "empty.js" "javascript: function initialize() { n = 7; }" ] }
)",
        [&](WorldState& world) {
            const struct {
                const char* name;
                int32_t n;
            } cases[] = { { "A", 1 }, { "B", 3 }, { "C", 4 }, { "D", 5 }, { "E", 6 }, { "F", 1 },
                { "G", 0 }, { "H", 7 } };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(IntField(Def(world, c.name), "n"), c.n);
                auto* node = As<ScriptNode>(&Def(world, c.name));
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(node->GetScriptImplementation() != nullptr, c.n != 0);
            }
        },
        { { "six.js", "function initialize() {\n  n = 6;\n}\n" }, { "empty.js", "" } });
}

// A Script whose code is on a server comes as other media do: the world and its time go on while
// it is on its way, listed among the world's loads, and the Script begins when it has come. What
// it was sent meanwhile reaches it after its initialize, in order, thousands of events too.
TEST_F(ScriptNodeTest, AScriptsCodeFromAServerBeginsWhenItComes)
{
    test::TestHttpServer server;
    test::TestHttpServer::Resource late(
        "function initialize() { ticksBefore = count.ticked; }\n"
        "function tick(t) { if (ticksBefore < 0 || t < last) inOrder = false; last = t;"
        " calls = calls + 1; }\n",
        "application/x-javascript");
    late.held = true;
    server.Serve("/late.js", late);
    test::TestHttpServer::Resource poked(
        "function poke(v) { if (v != pokes) inOrder = false; pokes = pokes + 1; }\n",
        "application/x-javascript");
    poked.held = true;
    server.Serve("/poked.js", poked);
    constexpr int32_t kFlood = 2500;
    const std::string world = R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF COUNT Script {
  eventIn SFTime tick
  eventOut SFInt32 ticked
  field SFInt32 ticks 0
  url "javascript: function tick(t) { ticks = ticks + 1; ticked = ticks; }"
}
DEF LATE Script {
  eventIn SFTime tick
  field SFNode count USE COUNT
  field SFInt32 ticksBefore -1
  field SFInt32 calls 0
  field SFTime last 0
  field SFBool inOrder TRUE
  url ")"
        + server.Url("/late.js") + R"("
}
DEF POKED Script {
  eventIn SFInt32 poke
  field SFInt32 pokes 0
  field SFBool inOrder TRUE
  url ")"
        + server.Url("/poked.js") + R"("
}
DEF SENDER Script {
  field SFNode target USE POKED
  directOutput TRUE
  url "javascript: function initialize() { var i; for (i = 0; i < )"
        + std::to_string(kFlood) + R"(; i++) target.poke = i; }"
}
ROUTE CLOCK.time TO COUNT.tick
ROUTE CLOCK.time TO LATE.tick
)";
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl", world);
    std::vector<std::string> listed;
    test::ReportLog::Clear();
    testing::internal::CaptureStderr();
    {
        HeadlessBrowser browser;
        // A browser with a view runs its world's clock.
        browser.AttachView(16, 16);
        // The code is let go of once the world's clock has ticked three times.
        std::thread release([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            for (int32_t ticks = 0; ticks < 3 && std::chrono::steady_clock::now() < deadline;) {
                VisitWorldRoot(
                    browser.GetPort(),
                    [&](Node* root) {
                        WorldState& state = BrowserContext::Current()->GetWorldState();
                        if (!root)
                            return;
                        ticks = IntField(Def(state, "COUNT"), "ticks");
                        listed = state.GetPendingLoadUrls();
                    },
                    std::chrono::seconds(1));
            }
            server.Release();
        });
        EXPECT_TRUE(browser.Load(path, [&](Node&) {
            WorldState& state = BrowserContext::Current()->GetWorldState();
            while (state.HasWaitingWork()) {
                StartPass();
                state.RunEventCascade(state.GetEventManager().GetNow());
            }
            Node& late = Def(state, "LATE");
            EXPECT_GE(IntField(late, "ticksBefore"), 3);
            EXPECT_GE(IntField(late, "calls"), IntField(late, "ticksBefore"));
            EXPECT_TRUE(Field<SFBool>(late, "inOrder")->GetValue());
            Node& poked = Def(state, "POKED");
            EXPECT_EQ(IntField(poked, "pokes"), kFlood);
            EXPECT_TRUE(Field<SFBool>(poked, "inOrder")->GetValue());
        }));
        release.join();
    }
    const std::string console = testing::internal::GetCapturedStderr();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(
        listed, (std::vector<std::string> { server.Url("/late.js"), server.Url("/poked.js") }));
    EXPECT_TRUE(Reported(kMsgScriptEventsDropped).empty());
    EXPECT_EQ(ScriptErrors(console), 0) << console;
}

// A Script whose code comes later answers each event that waited for it as it answers those that
// come after: every answer leaves, in order, to its routes and to the eventOut's observers, and
// the answers to the world's later events follow them, whether the code comes from a file or a
// server.
TEST_F(ScriptNodeTest, EveryAnswerToEventsThatWaitedForTheCodeLeaves)
{
    const std::string echo = "function put(v) { echo = v; }\n";
    test::TestHttpServer server;
    test::TestHttpServer::Resource code(echo, "application/x-javascript");
    code.held = true;
    server.Serve("/echo.js", code);
    test::TemporaryDirectory directory;
    directory.Write("echo.js", echo);
    // S has no code until the test gives it a url; C counts its answers and checks their order.
    const std::string path = directory.Write("world.wrl", R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF SEND Script {
  eventIn SFTime tick
  eventOut SFInt32 out
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; out = n; }"
}
DEF S Script { eventIn SFInt32 put eventOut SFInt32 echo url [ ] }
DEF C Script {
  eventIn SFInt32 got
  field SFInt32 count 0
  field SFInt32 last 0
  field SFBool inOrder TRUE
  url "javascript: function got(v) {
    if (count > 0 && v != last + 1) inOrder = false; last = v; count = count + 1; }"
}
ROUTE CLOCK.time TO SEND.tick
ROUTE SEND.out TO S.put
ROUTE S.echo TO C.got
)");
    constexpr int kTicksBeforeCode = 6;
    constexpr int kTicksAfterCode = 3;
    for (const std::string& url : { server.Url("/echo.js"), std::string("echo.js") }) {
        SCOPED_TRACE(url);
        Counter observed;
        int32_t firstSent = 0;
        double time = 0;
        HeadlessBrowser browser;
        // The frames before the code can come run in one visit: the code comes to the browser
        // thread after it.
        ASSERT_TRUE(browser.Load(path, [&](Node&) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            Listen(Def(world, "S"), "echo", observed);
            firstSent = IntField(Def(world, "SEND"), "n") + 1;
            time = world.GetEventManager().GetNow();
            const char* entry = url.c_str();
            Send(Def(world, "S"), "url", std::make_unique<MFString>(&entry, 1));
            for (int i = 0; i < kTicksBeforeCode; ++i)
                Frame(world, time += 0.1);
        }));
        server.Release();
        bool begun = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             !begun && std::chrono::steady_clock::now() < deadline;) {
            browser.Visit([&](Node*) {
                WorldState& world = BrowserContext::Current()->GetWorldState();
                begun = As<ScriptNode>(&Def(world, "S"))->GetScriptImplementation() != nullptr
                    && !world.HasWaitingWork();
            });
        }
        ASSERT_TRUE(begun);
        browser.Visit([&](Node*) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            for (int i = 0; i < kTicksAfterCode; ++i)
                Frame(world, time += 0.1);
            const int32_t sent = IntField(Def(world, "SEND"), "n");
            EXPECT_GE(sent - firstSent + 1, kTicksBeforeCode + kTicksAfterCode);
            Node& counter = Def(world, "C");
            EXPECT_EQ(IntField(counter, "count"), sent - firstSent + 1);
            EXPECT_EQ(IntField(counter, "last"), sent);
            EXPECT_TRUE(Field<SFBool>(counter, "inOrder")->GetValue());
            EXPECT_EQ(observed.sends, sent - firstSent + 1);
        });
    }
}

// What waits for a Script's code is weighed and charged to the browser's scripts: long texts,
// long arrays and trees of nodes sent every frame to Scripts whose code never comes are kept within
// a Script's bound and the browser's account, the rest are dropped with one console line naming
// each Script, and the world goes on. A tree is charged for its nodes once, however many of the
// waiting events name it.
TEST_F(ScriptNodeTest, EventsWaitingForCodeAreWeighedAndBounded)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(16, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/";
    // 2,000 Transforms, each holding a Shape and its Box: some 3 MB of nodes.
    const char* transforms = "var t = ''; for (var i = 0; i < 2000; i++) t = t + "
                             "'Transform { children Shape { geometry Box { } } } ';";
    struct Case {
        const char* type;
        const char* empty;
        std::string build;
        const char* send;
        int receivers;
        int frames;
        bool bounded;
    };
    // A megabyte a value: a text doubled to 1,048,576 characters, an array of 262,144 numbers;
    // trees of 3 MB, made anew each frame (to several Scripts, that fill the account sooner) or
    // the same each time, more than a Script's bound of them.
    const Case cases[] = {
        { "SFString", "\"\"", "var t = 'x'; while (t.length < 1048576) t = t + t; s = t;",
            "big = s;", 1, 160, true },
        { "MFInt32", "[ ]", "s.length = 262144;", "big = s;", 3, 100, true },
        { "SFNode", "NULL", std::string(transforms) + " text = 'Group { children [ ' + t + ' ] }';",
            "big = new SFNode(text);", 4, 14, true },
        { "MFNode", "[ ]", std::string(transforms) + " text = t;",
            "big = Browser.createVrmlFromString(text);", 4, 14, true },
        { "SFNode", "NULL",
            std::string(transforms) + " s = new SFNode('Group { children [ ' + t + ' ] }');",
            "big = s;", 1, 60, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.send);
        std::string text = std::string(R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF SEND Script {
  eventIn SFTime tick
  eventOut )")
            + c.type + R"( big
  field SFInt32 n 0
  field SFString text ""
  field )" + c.type
            + " s " + c.empty + R"(
  url "javascript: function initialize() { )"
            + c.build + R"( } function tick(t) { n = n + 1; )" + c.send + R"( }"
}
ROUTE CLOCK.time TO SEND.tick
)";
        for (int i = 0; i < c.receivers; ++i) {
            const std::string name = "R" + std::to_string(i);
            text += "DEF " + name + " Script { eventIn " + std::string(c.type)
                + " take url [ ] }\nROUTE SEND.big TO " + name + ".take\n";
        }
        test::ReportLog::Clear();
        const std::string console = Run(text, [&](WorldState& world) {
            for (int i = 0; i < c.receivers; ++i) {
                const std::string url = server + "r" + std::to_string(i) + ".js";
                const char* entry = url.c_str();
                Send(Def(world, ("R" + std::to_string(i)).c_str()), "url",
                    std::make_unique<MFString>(&entry, 1));
            }
            const int32_t sentBefore = IntField(Def(world, "SEND"), "n");
            double time = world.GetEventManager().GetNow();
            for (int i = 0; i < c.frames; ++i)
                Frame(world, time += 0.1);
            EXPECT_EQ(IntField(Def(world, "SEND"), "n") - sentBefore, c.frames);
            const BrowserAccount* account = BrowserContext::Current()->GetAccount();
            ASSERT_NE(account, nullptr);
            EXPECT_LE(account->GetBytes(), BrowserAccount::kMaxBytes);
            // What waits is charged, up to a Script's bound, and leaves the running scripts
            // that much of the account.
            if (c.bounded)
                EXPECT_GE(account->GetBytes(), VsHeap::kMaxBytes * 9 / 10);
            else
                EXPECT_LE(account->GetBytes(), VsHeap::kMaxBytes / 8);
            EXPECT_GE(account->GetRoom(), VsHeap::kMaxBytes - (int64_t { 1 } << 20));
        });
        // Each report names its Script by the line it starts on.
        std::vector<std::string> expected;
        for (int i = 0; i < c.receivers && c.bounded; ++i) {
            const size_t at = text.find("DEF R" + std::to_string(i) + " ");
            expected.push_back(
                std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Reported(kMsgScriptEventsDropped), expected) << console;
        EXPECT_EQ(ScriptErrors(console), 0) << console;
    }
    close(listener);
}

// An entry whose code cannot be had passes on to the next; when no entry gives code, the console
// names the first fetched entry that could not be had, once, as for a texture.
TEST_F(ScriptNodeTest, CodeThatNeverComesIsSaid)
{
    int port = 0;
    close(test::ListenOnLoopback(1, port));
    const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/gone.js";
    test::ReportLog::Clear();
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF A Script { field SFInt32 n 0 url [ "missing.js" "javascript: function initialize() { n = 1; }" ] }
DEF B Script { url [ "vbscript: x" "missing.js" ")"
            + refused + R"(" ] }
DEF C Script { url [ ")"
            + refused + R"(" "empty.js" ] }
DEF D Script { url [ "vbscript: x" ] }
)",
        [&](WorldState& world) { EXPECT_EQ(IntField(Def(world, "A"), "n"), 1); },
        { { "empty.js", "" } });
    std::vector<std::string> expected { "missing.js", refused };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Reported(kMsgCannotLoadScript), expected) << console;
}

// A script whose initialize fails reports that once, ignores its later events, and its shutdown
// still runs when set_url replaces its code (which then runs and sends url_changed).
TEST_F(ScriptNodeTest, AFailedInitializeReportsOnceAndShutdownStillRuns)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
Shape { appearance Appearance { material DEF M Material { transparency 0 } } geometry Box { } }
DEF S Script {
  eventIn SFFloat poke
  eventOut SFFloat done
  field SFInt32 pokes 0
  url "javascript:
    function initialize() { missing(); }
    function poke(v) { pokes = pokes + 1; }
    function shutdown() { done = 0.75; }"
}
ROUTE S.done TO M.set_transparency
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
                As<ScriptNode>(&script)->GetScriptImplementation());
            ASSERT_NE(implementation, nullptr);
            EXPECT_TRUE(implementation->HasFailed());
            for (int i = 0; i < 3; ++i)
                Send(script, "poke", std::make_unique<SFFloat>(1.0f));
            Cascade(world);
            EXPECT_EQ(IntField(script, "pokes"), 0);

            Counter urlSends;
            Listen(script, "url_changed", urlSends);
            const char* url[] = { "javascript: function initialize() { pokes = 9; }" };
            Send(script, "set_url", std::make_unique<MFString>(url, 1));
            Cascade(world);
            EXPECT_FLOAT_EQ(Field<SFFloat>(Def(world, "M"), "transparency")->GetValue(), 0.75f);
            EXPECT_EQ(IntField(script, "pokes"), 9);
            EXPECT_EQ(urlSends.sends, 1);
        });
    EXPECT_EQ(ScriptErrors(console), 1) << console;
    EXPECT_NE(console.find("Unknown function 'missing'"), std::string::npos) << console;
}

// A shutdown that runs as the world is torn down may still ask the browser and make objects:
// it gets script errors or answers, never a world that is no longer there.
TEST_F(ScriptNodeTest, AShutdownAsTheWorldGoesAsksTheBrowserSafely)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  url "javascript:
    function shutdown() {
      print('leaving ' + Browser.getName());
      v = new SFVec3f(1, 2, 3);
      print('rate ' + Browser.getCurrentFrameRate());
    }"
}
)",
        [](WorldState&) {});
    EXPECT_NE(console.find("leaving "), std::string::npos) << console;
    EXPECT_LE(ScriptErrors(console), 1) << console;
}

// An eventIn without a function of its name is ignored; inside with (o) an eventOut's name is o's
// property, so nothing is sent.
TEST_F(ScriptNodeTest, OnlyTheScriptsOwnAssignmentsSendEventOuts)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFInt32 viaWith
  eventIn SFInt32 direct
  eventIn SFInt32 unhandled
  eventOut SFInt32 x
  url "javascript:
    function viaWith(v) { with (arguments) { x = v; } }
    function direct(v) { x = v; }"
}
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            Counter sends;
            Listen(script, "x", sends);
            Send(script, "viaWith", std::make_unique<SFInt32>(1));
            Send(script, "unhandled", std::make_unique<SFInt32>(1));
            Cascade(world);
            EXPECT_EQ(sends.sends, 0);
            Send(script, "direct", std::make_unique<SFInt32>(2));
            Cascade(world);
            EXPECT_EQ(sends.sends, 1);
        });
    EXPECT_EQ(ScriptErrors(console), 0) << console;
}

// Routes added by name carry one type from end to end.
TEST_F(ScriptNodeTest, RoutesByNameRequireEqualTypes)
{
    Run(R"(#VRML V2.0 utf8
DEF SW Switch { }
DEF T Transform { }
DEF CLOCK TimeSensor { }
DEF S Script { eventOut SFInt32 choice eventOut SFFloat f url "javascript: " }
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            EXPECT_TRUE(script.AddRouteByName("choice", &Def(world, "SW"), "whichChoice", true));
            EXPECT_FALSE(script.AddRouteByName("f", &Def(world, "SW"), "set_whichChoice", true));
            EXPECT_FALSE(
                Def(world, "CLOCK").AddRouteByName("fraction_changed", &script, "set_url", true));
            EXPECT_FALSE(script.AddRouteByName("f", &Def(world, "T"), "translation", true));
            EXPECT_EQ(script.GetOutRoutes().size(), 1u);
        });
}

// The Browser object's name and version are the product's, from the one place the build writes
// them; its methods check their arguments.
TEST(VsBrowserTest, MethodsRejectWrongArguments)
{
    VsBrowser browser;
    VsValue thisValue;
    thisValue.SetObjectBorrowed(&browser);
    VsValue result;
    browser.CallMethod(result, "getName", thisValue, test::ArgumentsOf({}));
    EXPECT_EQ(test::Text(result), kProductName);
    browser.CallMethod(result, "getVersion", thisValue, test::ArgumentsOf({}));
    EXPECT_EQ(test::Text(result), kProductVersion);
    const struct {
        const char* method;
        std::vector<VsValue> arguments;
    } cases[] = {
        { "getName", { VsValue(1) } },
        { "getWorldURL", { VsValue("x") } },
        { "loadURL", { VsValue("a.wrl") } },
        { "setDescription", {} },
        { "createVrmlFromString", {} },
        { "createVrmlFromURL", { VsValue("a.wrl"), VsValue(1), VsValue("children") } },
        { "addRoute", { VsValue(1), VsValue("a"), VsValue(2), VsValue("b") } },
        { "deleteRoute", {} },
        { "replaceWorld", { VsValue("Group {}") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            browser.CallMethod(result, c.method, thisValue, test::ArgumentsOf(c.arguments));
            ADD_FAILURE() << "no error";
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), kVsErrInvalidMethodParameters);
        }
    }
}

// Inside a world the Browser object answers for that world's browser.
TEST_F(ScriptNodeTest, TheBrowserObjectAnswersForTheWorldsBrowser)
{
    Run("#VRML V2.0 utf8\nGroup { }\n", [&](WorldState& world) {
        VsBrowser browser;
        VsValue thisValue;
        thisValue.SetObjectBorrowed(&browser);
        VsValue result;
        browser.CallMethod(result, "getWorldURL", thisValue, test::ArgumentsOf({}));
        EXPECT_EQ(test::Text(result), world.GetBaseUrl()->GetText());
        EXPECT_TRUE(test::Text(result).ends_with("/world.wrl"));
        browser.CallMethod(result, "getCurrentFrameRate", thisValue, test::ArgumentsOf({}));
        EXPECT_EQ(result.GetTag(), kVsNumber);
    });
}

// Browser.getCurrentSpeed answers the navigation speed of the browser's view, as the view's speed
// commands set it; a browser without a view has none.
TEST_F(ScriptNodeTest, TheCurrentSpeedIsTheViewsNavigationSpeed)
{
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl", R"(#VRML V2.0 utf8
DEF S Script {
  field SFFloat speed -1
  url "javascript: function initialize() { speed = Browser.getCurrentSpeed(); }"
}
)");
    struct Case {
        const char* what;
        bool view;
        float speed;
    };
    for (const Case& c : { Case { "no view", false, 0 }, Case { "a view set to 25", true, 25 } }) {
        SCOPED_TRACE(c.what);
        HeadlessBrowser browser;
        if (c.view) {
            browser.AttachView(16, 16);
            browser.GetPort().Post<ViewOptions::SetNavigationSpeed>(c.speed);
        }
        EXPECT_TRUE(browser.Load(path, [&](Node&) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            const auto* speed = Field<SFFloat>(Def(world, "S"), "speed");
            ASSERT_NE(speed, nullptr);
            EXPECT_EQ(speed->GetValue(), c.speed);
        }));
    }
}

// FIXME: needs the SFVec3f and MFString script types and the global object's Browser (the SF, MF
// and global-object parts of the library): enable once they are in.
TEST_F(ScriptNodeTest, AScriptMovesATransformAndBuildsNodes)
{
    constexpr std::string_view kScript = R"(
function set_fraction(f, t) {
  position = new SFVec3f(0, 0, 0);
  position = new SFVec3f(f * 4, 0, 0);
}
function initialize() {
  made = Browser.createVrmlFromString('DEF MADE Transform { translation 1 2 3 }');
  holder.addChildren = made;
}
function reload(v) { url = new MFString('javascript: function initialize() { reloads = 1; }'); }
)";
    const std::string world = std::string(R"(#VRML V2.0 utf8
DEF T Transform { }
DEF T2 Transform { }
DEF H Group { }
DEF CLOCK TimeSensor { cycleInterval 4 loop TRUE }
DEF S Script {
  eventIn SFFloat set_fraction
  eventIn SFBool reload
  eventOut SFVec3f position
  field SFNode holder USE H
  field SFInt32 reloads 0
  url "vrmlscript:)")
        + std::string(kScript) + R"("
}
DEF FILE Script {
  eventIn SFFloat set_fraction
  eventOut SFVec3f position
  url "move.js"
}
ROUTE CLOCK.fraction_changed TO S.set_fraction
ROUTE S.position TO T.set_translation
ROUTE CLOCK.fraction_changed TO FILE.set_fraction
ROUTE FILE.position TO T2.set_translation
)";
    const std::string console = Run(world,
        [&](WorldState& world) {
            Counter sends;
            Listen(Def(world, "S"), "position", sends);
            Frame(world, NextCycleStart(world) + 1);
            EXPECT_EQ(sends.sends, 1);
            for (const char* name : { "T", "T2" }) {
                SCOPED_TRACE(name);
                EXPECT_FLOAT_EQ(Field<SFVec3f>(Def(world, name), "translation")->GetX(), 1.0f);
            }
            // The nodes the script made are in the scene.
            EXPECT_EQ(
                static_cast<const MFNode*>(Def(world, "H").GetFieldByName("children"))->GetCount(),
                1);
            // A script that assigns its own url is reloaded once, after its call.
            Send(Def(world, "S"), "reload", std::make_unique<SFBool>(true));
            Cascade(world);
            EXPECT_EQ(IntField(Def(world, "S"), "reloads"), 1);
        },
        { { "move.js",
            "function set_fraction(f, t) { position = new SFVec3f(f * 4, 0, 0); }\n" } });
    EXPECT_EQ(ScriptErrors(console), 0) << console;
}

// The project's scripted worlds, like those authors publish, run for a few seconds of scene
// time without a script error line.
// FIXME: they use the SF and MF script types, String, Math and the global functions: enable once
// the library's parts are in.
TEST_F(ScriptNodeTest, TheProjectsScriptedWorldsRunWithoutScriptErrors)
{
    for (const char* name : { "bouncing-ball.wrl", "clock.wrl", "light-switch.wrl",
             "spinning-top.wrl", "star-builder.wrl", "type-tour.wrl" }) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        {
            HeadlessBrowser browser;
            EXPECT_TRUE(browser.Load(test::DataDir() + "/scripts/" + name, [&](Node&) {
                WorldState& world = BrowserContext::Current()->GetWorldState();
                const double start = world.GetEventManager().GetNow();
                for (int frame = 1; frame <= 90; ++frame)
                    Frame(world, start + frame / 30.0);
            }));
        }
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ScriptErrors(console), 0) << console;
    }
}

// A new length given to an MF field or eventOut is a change like any other: the field keeps it,
// the eventOut sends it (an empty value too), and the script reads it back in its next event.
TEST_F(ScriptNodeTest, ANewMFLengthIsKeptAndSent)
{
    struct Case {
        const char* type;
        const char* values;
        const char* made;
        const char* statement;
        bool onField;
        int32_t length;
    };
    const Case cases[] = {
        { "MFVec2f", "[ 1 1, 2 2, 3 3 ]",
            "new MFVec2f(new SFVec2f(1, 1), new SFVec2f(2, 2), new SFVec2f(3, 3))", "f.length = 1",
            true, 1 },
        { "MFVec2f", "[ 1 1, 2 2, 3 3 ]",
            "new MFVec2f(new SFVec2f(1, 1), new SFVec2f(2, 2), new SFVec2f(3, 3))",
            "out.length = 0", false, 0 },
        { "MFVec2f", "[ 1 1, 2 2, 3 3 ]",
            "new MFVec2f(new SFVec2f(1, 1), new SFVec2f(2, 2), new SFVec2f(3, 3))",
            "out.length = 5", false, 5 },
        { "MFString", "[ \"a\" \"b\" \"c\" ]", "new MFString('a', 'b', 'c')", "f.length = 0", true,
            0 },
        { "MFFloat", "[ 1 2 3 ]", "new MFFloat(1, 2, 3)", "out.length = 2", false, 2 },
        { "MFInt32", "[ 1 2 3 ]", "new MFInt32(1, 2, 3)", "f.length = 2", true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        SCOPED_TRACE(c.type);
        const std::string type = c.type;
        const std::string world = "#VRML V2.0 utf8\nDEF A Script {\n  eventIn SFInt32 go\n"
                                  "  field "
            + type + " f " + c.values + "\n  eventOut " + type
            + " out\n  field SFInt32 readBack -1\n  url \"javascript:\n"
              "    function initialize() { out = "
            + c.made
            + "; }\n"
              "    function go(v) { if (v == 1) { "
            + c.statement + "; } else { readBack = " + (c.onField ? "f" : "out")
            + ".length; } }\"\n}\n"
              "DEF B Script {\n  eventIn "
            + type
            + " set_out\n  field SFInt32 received -1\n"
              "  url \"javascript: function set_out(v) { received = v.length; }\"\n}\n"
              "ROUTE A.out TO B.set_out\n";
        const std::string console = Run(world, [&](WorldState& world) {
            Node& a = Def(world, "A");
            Node& b = Def(world, "B");
            const double now = world.GetEventManager().GetNow();
            Frame(world, now + 1);
            EXPECT_EQ(IntField(b, "received"), 3);
            for (int32_t go : { 1, 2 }) {
                world.GetEventManager().UpdateTime(now + 1 + go);
                Send(a, "go", std::make_unique<SFInt32>(go));
                Frame(world, now + 1 + go);
            }
            const auto* field = dynamic_cast<const MultiFieldValue*>(a.GetFieldByName("f"));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->GetCount(), c.onField ? c.length : 3);
            EXPECT_EQ(IntField(b, "received"), c.onField ? 3 : c.length);
            EXPECT_EQ(IntField(a, "readBack"), c.length);
        });
        EXPECT_EQ(ScriptErrors(console), 0) << console;
    }
}

} // namespace
} // namespace orbisk
