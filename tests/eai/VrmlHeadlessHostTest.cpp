#include "engine/VrmlHeadlessHost.h"

#include "bridge/RequestRoom.h"
#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/MessageIds.h"
#include "engine/Engine.h"
#include "loading/LoadLines.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComQuery.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserSlots.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/ConsoleFile.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/MessageText.h"
#include "tests/support/PrivateTmpdir.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TypeInfoReader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

using test::ConsoleFile;

// The browsers of a process share the browser thread. A world of Scripts that each want more
// than their call's budget in initialize (a compile of a short text that wants more than a
// million nodes, a JScript loop without end) holds it for one call at a time, then gives way for
// as long again: a second browser's world, asked for once the first Script has stopped, loads
// beside them within seconds, and each of them ends with its own error.
TEST(VrmlHeadlessHostTest, AWorldLoadsWhileAnotherBrowsersScriptsSpendTheirBudgets)
{
    // Enough that the second world is asked for, and loads, while most are still to run: each
    // takes its second, or many under the thread sanitizer, and a rest as long.
#if defined(__SANITIZE_THREAD__)
    constexpr int kScripts = 4;
#else
    constexpr int kScripts = 6;
#endif
    // A call's time, and the pass's, are as many times longer as the time scale says.
    const double scale = std::max(1.0, BrowserWorkBudget::GetTimeScale());
    const auto scaled = [&](std::chrono::seconds limit) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(limit * scale);
    };
    struct Case {
        const char* url;
        // The first Script's error.
        int32_t ownError;
        int scripts;
    };
    const std::string nested = "javascript: function initialize() { "
                               "Browser.createVrmlFromString('"
        + test::NestedProtoText(6, 9) + "'); }";
    const Case cases[] = {
        // The compile is stopped by its steps, whose time the scale leaves as it is: a longer
        // pass holds more of them.
        { nested.c_str(), kVsErrTooManySteps, static_cast<int>(kScripts * scale) },
        // Each takes its call's time, as many times longer as the scale: three where that is
        // longer than a second.
        { "jscript: function initialize() { while (true) { } }", kMsgActiveScriptError,
            scale > 1 ? 3 : kScripts },
    };
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    // Views need the renderer, which the program's engine leaves out.
    AssembleEngine({ &test::KeepReports });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url).substr(0, 20));
        std::string busy = "#VRML V2.0 utf8\n";
        for (int i = 0; i < c.scripts; ++i)
            busy += "Script { url \"" + std::string(c.url) + "\" }\n";
        const std::string busyWorld = directory.Write("busy.wrl", busy);
        const ConsoleFile console;
        const auto count = [&](int32_t id) { return console.Count(test::MessageStart(id)); };
        {
            VrmlHeadlessHost first;
            VrmlHeadlessHost second;
            first.LoadWorld(busyWorld);
            EXPECT_TRUE(first.RunUntil([&] { return count(c.ownError) > 0; }, scaled(60s)));
            EXPECT_TRUE(second.LoadWorldAndWait(box, 10s)) << second.GetLoadFailure();
            EXPECT_LT(count(c.ownError), c.scripts);
            EXPECT_TRUE(
                first.RunUntil([&] { return count(c.ownError) == c.scripts; }, scaled(120s)));
            EXPECT_TRUE(first.RunUntil([&] { return first.IsWorldReady(); }, 60s));
        }
        EXPECT_EQ(count(c.ownError), c.scripts);
    }
    test::g_engine->Assemble();
}

// A call that runs away, whatever it loops on and whatever began it, stands still each tenth of a
// second it runs while the browser thread serves the other browsers, then goes on. Within the one
// call of the first world's Script, which prints as it begins and every so often as it goes on, a
// second host's world is pictured and the host closes: its calls return, the lines posted by
// then written, and the call prints again. Before, the second host waited for the call's end
// where it ran inside another's routine, or as a shutdown with no browser selected.
TEST(VrmlHeadlessHostTest, ACallUnderWayGivesWayToTheOtherBrowsers)
{
    // The second host's calls go at the machine's own pace; a scaled pass and a scaled call's
    // time stand for another machine's.
    if (BrowserWorkBudget::GetTimeScale() != 1)
        GTEST_SKIP() << "the call's length beside the hosts' own pace holds at the time scale 1";
    int port = 0;
    const int listener = test::ListenOnLoopback(256, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/";
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const std::string loop = "for (i = 0; true; i++) { if (i % 100000 == 0) print('busy on'); }";
    const auto busyScript
        = [&](const std::string& code) { return "Script { url \"javascript: " + code + "\" }\n"; };
    // Loads the world, and when the call is a shutdown, what lets go of its Script.
    using Start = std::function<void(VrmlHeadlessHost&, const std::string& world)>;
    const Start load
        = [](VrmlHeadlessHost& host, const std::string& world) { host.LoadWorld(world); };
    const Start replace = [&](VrmlHeadlessHost& host, const std::string& world) {
        ASSERT_TRUE(host.LoadWorldAndWait(world, 60s)) << host.GetLoadFailure();
        host.LoadWorld(box);
    };
    // The host creates the Script from a text and lets go of it: its last reference goes in a
    // request that selects no browser.
    const Start letGo = [&](VrmlHeadlessHost& host, const std::string& world) {
        ASSERT_TRUE(host.LoadWorldAndWait(box, 60s)) << host.GetLoadFailure();
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        IVrmlConstMFNode* nodes = nullptr;
        const std::string text = test::ReadBytes(world);
        ASSERT_EQ(browser->CreateVrmlFromString(test::Text(text), &nodes), S_OK);
        nodes->Release();
    };
    struct Case {
        const char* name;
        std::string world;
        Start start;
    };
    const Case cases[] = {
        { "initialize looping on instructions",
            busyScript("function initialize() { print('busy begun'); " + loop + " }"), load },
        // Each text names a new library on a server that takes the connection and never answers:
        // the call is mostly the browser thread's waits for the compiles.
        { "initialize compiling texts naming libraries of a silent server",
            busyScript("function initialize() { print('busy begun');"
                       " for (i = 0; true; i++) { if (i % 200 == 0) print('busy on');"
                       " Browser.createVrmlFromString('EXTERNPROTO P [ ] \\\""
                + server + "l' + i + '.wrl#P\\\" P { }'); } }"),
            load },
        { "an eventIn from a TimeSensor",
            "DEF T TimeSensor { loop TRUE }\n"
            "DEF S Script { eventIn SFTime tick url \"javascript: function tick() {"
            " print('busy begun'); "
                + loop + " }\" }\nROUTE T.cycleTime TO S.tick\n",
            load },
        // The loop runs on a machine of its own, inside the routine that converts the object.
        { "a script's toString called by a conversion",
            busyScript("function busy() { " + loop
                + " } function Thing() { this.toString = busy; } function initialize() {"
                  " print('busy begun'); s = '' + new Thing(); }"),
            load },
        // And inside the routine that creates the text's nodes.
        { "the initialize of a Script that a created text makes",
            busyScript("function initialize() { print('busy begun'); Browser.createVrmlFromString("
                       "\\\"Script { url \\\\\\\"javascript: function initialize() { "
                + loop + " }\\\\\\\" }\\\"); }"),
            load },
        { "a shutdown as the world is replaced",
            busyScript("function shutdown() { print('busy begun'); " + loop + " }"), replace },
        { "a shutdown as the host lets go of a Script it created",
            busyScript("function shutdown() { print('busy begun'); " + loop + " }"), letGo },
    };
    AssembleEngine({ &test::KeepReports });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string busy = directory.Write("busy.wrl", "#VRML V2.0 utf8\n" + c.world);
        test::ReportLog::Clear();
        const ConsoleFile console;
        {
            VrmlHeadlessHost first;
            auto second = std::make_unique<VrmlHeadlessHost>(64, 64);
            ASSERT_TRUE(second->LoadWorldAndWait(box, 60s)) << second->GetLoadFailure();
            c.start(first, busy);
            EXPECT_TRUE(first.RunUntil([&] { return console.Count("busy begun") == 1; }, 60s));
            EXPECT_TRUE(first.RunUntil([&] { return console.Count("busy on") > 0; }, 60s));
            EXPECT_FALSE(second->Snapshot(64, 64).empty());
            second.reset();
            // The host's thread writes the console's lines: those posted before the calls
            // returned come before the mark, and the call's next line after it.
            first.RunPending();
            const int printed = console.Count("busy on");
            // The call's end is an error report: one before the close leaves nothing to show.
            const bool endedBefore = std::ranges::any_of(test::ReportLog::Kept(),
                [](const test::KeptReport& r) { return (r.severity & 0xFF) == kSeverityError; });
            std::fputs("second host closed\n", stderr);
            EXPECT_TRUE(first.RunUntil([&] { return console.Count("busy on") > printed; }, 60s))
                << (endedBefore ? "the call had ended before the host closed"
                                : "the call printed no more")
                << " after " << printed << " lines";
        }
        const std::string lines = console.Text();
        const size_t closed = lines.find("second host closed");
        ASSERT_NE(closed, std::string::npos);
        EXPECT_NE(lines.find("busy on", closed), std::string::npos);
    }
    close(listener);
    test::g_engine->Assemble();
}

// While a call gives way, no call of another browser begins, not even in a world shown
// meanwhile nor in a browser registered meanwhile: their calls wait for their own passes, so that
// none of them holds the call that gives way. A second host's world, whose Script's initialize
// runs away too, is loaded during the first host's runaway initialize and shown, and its
// initialize begins only once the first call has ended (its error comes before the second's
// first line). The second call, begun in the second browser's pass, then gives way in turn: a
// third host is pictured within it.
TEST(VrmlHeadlessHostTest, NoOtherCallBeginsInsideACallThatGivesWay)
{
    if (BrowserWorkBudget::GetTimeScale() != 1)
        GTEST_SKIP() << "the call's length beside the hosts' own pace holds at the time scale 1";
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const auto busyWorld = [&](const std::string& name) {
        return directory.Write(name + ".wrl",
            "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() { print('" + name
                + " begun'); for (i = 0; true; i++) { if (i % 100000 == 0) print('" + name
                + " on'); } }\" }\n");
    };
    const std::string first = busyWorld("first");
    const std::string second = busyWorld("second");
    struct Case {
        const char* name;
        // Whether the second host is made while the first call gives way.
        bool madeDuringTheCall;
    };
    AssembleEngine({ &test::KeepReports });
    for (const Case c : { Case { "a host made before the call", false },
             Case { "a host made while the call gives way", true } }) {
        SCOPED_TRACE(c.name);
        const ConsoleFile console;
        {
            VrmlHeadlessHost firstHost;
            auto third = std::make_unique<VrmlHeadlessHost>(64, 64);
            ASSERT_TRUE(third->LoadWorldAndWait(box, 60s)) << third->GetLoadFailure();
            std::unique_ptr<VrmlHeadlessHost> secondHost;
            if (!c.madeDuringTheCall)
                secondHost = std::make_unique<VrmlHeadlessHost>();
            firstHost.LoadWorld(first);
            EXPECT_TRUE(firstHost.RunUntil([&] { return console.Count("first on") > 0; }, 60s));
            if (c.madeDuringTheCall)
                secondHost = std::make_unique<VrmlHeadlessHost>();
            EXPECT_TRUE(secondHost->LoadWorldAndWait(second, 60s)) << secondHost->GetLoadFailure();
            // The world was shown within the first call.
            EXPECT_EQ(console.Count("[ first.wrl ]"), 0);
            EXPECT_TRUE(firstHost.RunUntil([&] { return console.Count("second on") > 0; }, 60s));
            EXPECT_FALSE(third->Snapshot(64, 64).empty());
            third.reset();
            firstHost.RunPending();
            std::fputs("third host closed\n", stderr);
            const int printed = console.Count("second on");
            EXPECT_TRUE(
                firstHost.RunUntil([&] { return console.Count("second on") > printed; }, 60s));
        }
        const std::string lines = console.Text();
        const size_t firstEnded = lines.find("[ first.wrl ]");
        const size_t secondBegun = lines.find("second begun");
        ASSERT_NE(firstEnded, std::string::npos);
        ASSERT_NE(secondBegun, std::string::npos);
        EXPECT_LT(firstEnded, secondBegun) << "the second call began inside the first";
        const size_t closed = lines.find("third host closed");
        ASSERT_NE(closed, std::string::npos);
        EXPECT_NE(lines.find("second on", closed), std::string::npos)
            << "the third host was not served within the second call";
    }
    test::g_engine->Assemble();
}

// A world that floods its loaders (Inlines, a texture's and a sound's url set in a loop, all from
// a server that takes the connections and never answers) holds its own places only: a second
// browser's world, with an Inline and a texture of its own, loads beside it within seconds. And a
// world that only asks for much (200 Inlines, 100 textures) gets all of it, later if need be.
TEST(VrmlHeadlessHostTest, OneWorldsLoadsNeverHoldAnothersAndAWorldGetsAllItAsks)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(256, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/";
    test::TemporaryDirectory directory;
    std::string flood = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 8; ++i)
        flood += "Inline { url \"" + server + "inline" + std::to_string(i) + ".wrl\" }\n";
    flood
        += R"(Shape { appearance Appearance { texture DEF TEX ImageTexture { } } geometry Box { } }
Sound { source DEF CLIP AudioClip { loop TRUE } }
DEF FLOOD Script {
  field SFNode tex USE TEX
  field SFNode clip USE CLIP
  directOutput TRUE
  url "javascript: function initialize() { for (i = 0; true; i++) {
    tex.set_url = new MFString(')"
        + server + R"(' + i + '.png');
    clip.set_url = new MFString(')"
        + server + R"(' + i + '.wav'); } }"
}
)";
    const std::string floodWorld = directory.Write("flood.wrl", flood);
    const std::string image = test::ReadBytes(test::DataPath("images/grey4.png"));
    std::string many = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 200; ++i) {
        const std::string name = "part" + std::to_string(i);
        directory.Write(name + ".wrl",
            "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() { print('arrived "
                + name + "'); }\" }\n");
        many += "Inline { url \"" + name + ".wrl\" }\n";
    }
    for (int i = 0; i < 100; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".png";
        directory.Write(name, image);
        many += "Shape { appearance Appearance { texture ImageTexture { url \"" + name
            + "\" } } geometry Box { } }\n";
    }
    const std::string manyWorld = directory.Write("many.wrl", many);
    const std::string small = directory.Write("small.wrl",
        "#VRML V2.0 utf8\nInline { url \"part0.wrl\" }\n"
        "Shape { appearance Appearance { texture ImageTexture { url \"picture0.png\" } } "
        "geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    const ConsoleFile console;
    {
        VrmlHeadlessHost first;
        VrmlHeadlessHost second;
        first.LoadWorld(floodWorld);
        EXPECT_TRUE(first.RunUntil([&] { return console.Count("Script stopped") > 0; }, 60s));
        EXPECT_TRUE(second.LoadWorldAndWait(small, 20s)) << second.GetLoadFailure();
        EXPECT_TRUE(second.RunUntil([&] { return console.Count("arrived part0") == 1; }, 20s));
        EXPECT_TRUE(second.LoadWorldAndWait(manyWorld, 60s)) << second.GetLoadFailure();
        EXPECT_TRUE(second.RunUntil([&] { return console.Count("arrived part") == 201; }, 60s));
    }
    // None of the second browser's Inlines and textures failed.
    EXPECT_EQ(console.Count("URL (part"), 0);
    EXPECT_EQ(console.Count("URL (picture"), 0);
    close(listener);
    test::g_engine->Assemble();
}

// Scripts whose code is on a server that takes the connections and never answers, and a Script
// that creates in a loop texts naming a new EXTERNPROTO library on it each time, hold no browser:
// each host's LoadWorldAndWait comes back within its time with its world shown, the code still on
// its way and listed among the world's loads, and the loop, whose texts make no nodes, with a
// warning naming each library, ends as any runaway does, having asked for no more libraries than
// its world's scripts have places for, and leaves none of them asked once each has been read for
// its wait. Its call runs its budget, which beside busy processors may take a minute by the
// clock, its own world standing still meanwhile: the times below only keep a broken build from
// hanging.
TEST(VrmlHeadlessHostTest, AWaitOnTheNetworkHoldsNoBrowser)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(256, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/";
    test::TemporaryDirectory directory;
    std::string scripts = "#VRML V2.0 utf8\n";
    std::vector<std::string> codeUrls;
    for (int i = 0; i < 8; ++i) {
        codeUrls.push_back(server + "j" + std::to_string(i) + ".js");
        scripts += "Script { url \"" + codeUrls.back() + "\" }\n";
    }
    scripts += "Shape { geometry Box { } }\n";
    const std::string scriptsWorld = directory.Write("scripts.wrl", scripts);
    // Each text ends in 16 KB of blanks, which its call is charged for as they are compiled, so
    // that the loop runs away after a couple of thousand texts rather than ten thousand.
    const std::string loopWorld = directory.Write("loop.wrl",
        "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() { var i, pad = ' ';"
        " while (pad.length < 16000) pad += pad;"
        " for (i = 0; true; i++) Browser.createVrmlFromString('EXTERNPROTO E [ ] \\\""
            + server + "lib' + i + '.wrl\\\" E { }' + pad); }\" }\n");
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    test::ReportLog::Clear();
    const auto reported = [](int32_t id) {
        const std::vector<int32_t> ids = test::ReportLog::Ids();
        return std::count(ids.begin(), ids.end(), id);
    };
    const ConsoleFile console;
    {
        VrmlHeadlessHost withScripts;
        VrmlHeadlessHost creator;
        VrmlHeadlessHost other;
        EXPECT_TRUE(withScripts.LoadWorldAndWait(scriptsWorld, 120s))
            << withScripts.GetLoadFailure();
        std::vector<std::string> pending;
        withScripts.Visit([&](Node*) {
            pending = BrowserContext::Current()->GetWorldState().GetPendingLoadUrls();
        });
        std::sort(pending.begin(), pending.end());
        EXPECT_EQ(pending, codeUrls);
        // The creator's Script runs as its world is shown, and waits for its first text's
        // library for the pass's wait; the texts after it in the pass wait for nothing.
        EXPECT_TRUE(creator.LoadWorldAndWait(loopWorld, 120s)) << creator.GetLoadFailure();
        EXPECT_TRUE(other.LoadWorldAndWait(box, 120s)) << other.GetLoadFailure();
        EXPECT_TRUE(creator.RunUntil(
            [&] { return console.Count(test::MessageStart(kVsErrTooManySteps)) == 1; }, 120s));
        EXPECT_GE(reported(kMsgCreationGaveUp), 1);
        EXPECT_TRUE(other.LoadWorldAndWait(box, 120s)) << other.GetLoadFailure();
        RefPtr<HeldByteCount> asked;
        creator.Visit([&](Node*) {
            asked = RefPtr<HeldByteCount>(BrowserContext::Current()->GetAskedLibraries());
        });
        ASSERT_TRUE(asked);
        EXPECT_LE(asked->GetBytes(), BrowserContext::kMaxAskedCreations);
        EXPECT_TRUE(creator.RunUntil([&] { return asked->GetBytes() == 0; }, 60s))
            << asked->GetBytes() << " libraries still asked";
    }
    close(listener);
    test::g_engine->Assemble();
}

// A text naming an EXTERNPROTO whose library comes late makes no nodes, with a warning naming the
// library, and holds nobody beyond that library's one wait. The Script that asked in its
// initialize goes on and, asking again on its ticks, has the same text made once the library has
// come; eight host threads asking for it again and again meanwhile, answered E_PENDING, leave
// another browser's world to load beside them, and have it made too once the library has come.
// Each browser is told once.
TEST(VrmlHeadlessHostTest, ALateLibraryStopsNoScriptAndHoldsNoBrowser)
{
    test::TestHttpServer server;
    test::TestHttpServer::Resource library(
        "#VRML V2.0 utf8\nPROTO Thing [ ] { Shape { geometry Box { } } }\n", "model/vrml");
    library.held = true;
    server.Serve("/lib.wrl", library);
    const std::string libraryUrl = server.Url("/lib.wrl");
    const std::string text = "EXTERNPROTO Thing [ ] \"" + libraryUrl + "#Thing\" Thing { }";
    test::TemporaryDirectory directory;
    const std::string scripted = directory.Write("scripted.wrl",
        "#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE }\n"
        "DEF S Script { eventIn SFTime tick field SFInt32 made 0 url \"javascript:"
        " function make() { made = Browser.createVrmlFromString('EXTERNPROTO Thing [ ] \\\""
            + libraryUrl
            + "#Thing\\\" Thing { }').length; print('made ' + made); }"
              " function initialize() { make(); } function tick(t) { if (made == 0) make(); }\" }\n"
              "ROUTE T.time TO S.tick\n");
    const std::string empty = directory.Write("empty.wrl", "#VRML V2.0 utf8\nGroup { }\n");
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    test::ReportLog::Clear();
    const ConsoleFile console;
    {
        VrmlHeadlessHost withScript;
        VrmlHeadlessHost creator;
        VrmlHeadlessHost other;
        ASSERT_TRUE(withScript.LoadWorldAndWait(scripted, 20s)) << withScript.GetLoadFailure();
        ASSERT_TRUE(creator.LoadWorldAndWait(empty, 20s)) << creator.GetLoadFailure();
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(creator.GetBrowser(&raw), S_OK);
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        constexpr int kThreads = 8;
        std::atomic<bool> stop { false };
        std::atomic<int> failed { 0 };
        std::atomic<int> made { 0 };
        std::vector<std::thread> callers;
        for (int i = 0; i < kThreads; ++i) {
            callers.emplace_back([&] {
                while (!stop) {
                    // Until the library has come, the text is to be asked for again.
                    IVrmlConstMFNode* nodes = nullptr;
                    const HRESULT result = browser->CreateVrmlFromString(test::Text(text), &nodes);
                    int32_t size = 0;
                    if (result == S_OK && nodes->GetSize(&size) == S_OK && size == 1) {
                        ++made;
                        stop = made == kThreads;
                    } else if (result != E_PENDING) {
                        ++failed;
                    }
                    if (nodes)
                        nodes->Release();
                    if (size > 0)
                        return;
                }
            });
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(other.LoadWorldAndWait(box, 10s)) << other.GetLoadFailure();
        EXPECT_EQ(console.Count("made 1"), 0);
        server.Release();
        EXPECT_TRUE(withScript.RunUntil([&] { return console.Count("made 1") == 1; }, 20s));
        EXPECT_TRUE(creator.RunUntil([&] { return made == kThreads; }, 20s));
        stop = true;
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_EQ(failed, 0);
    }
    EXPECT_GE(console.Count("made 0"), 1);
    EXPECT_EQ(console.Count(test::MessageStart(kVsErrTooManySteps)), 0);
    std::vector<BrowserKey> told;
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        if (report.id != kMsgCreationGaveUp)
            continue;
        told.push_back(report.browser);
        EXPECT_EQ(report.arguments, std::vector<std::string> { libraryUrl });
    }
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(std::set<BrowserKey>(told.begin(), told.end()).size(), 2u);
    test::g_engine->Assemble();
}

// A text naming a library from a local file is made in the call that asks, and so is the next
// text naming it, from the library then at hand, though a text before them spent the browser
// thread's wait for servers' libraries in the pass on one that does not come. A text naming
// another server's library after them waits for nothing, but has it asked for all the same.
TEST(VrmlHeadlessHostTest, ATextFromALocalLibraryIsMadeInTheCallThatAsks)
{
    test::TestHttpServer server;
    test::TestHttpServer::Resource held(
        "#VRML V2.0 utf8\nPROTO Thing [ ] { Shape { geometry Box { } } }\n", "model/vrml");
    held.held = true;
    server.Serve("/late.wrl", held);
    server.Serve("/later.wrl", held);
    test::TemporaryDirectory directory;
    directory.Write("lib.wrl", "#VRML V2.0 utf8\nPROTO Thing [ ] { Shape { geometry Box { } } }\n");
    const auto create = [](std::string_view name, const std::string& url) {
        return " print('" + std::string(name)
            + " ' + Browser.createVrmlFromString('EXTERNPROTO Thing [ ] \\\"" + url
            + "#Thing\\\" Thing { }').length);";
    };
    const std::string world = directory.Write("local.wrl",
        "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() {"
            + create("late", server.Url("/late.wrl")) + create("first", "lib.wrl")
            + create("second", "lib.wrl") + create("later", server.Url("/later.wrl")) + " }\" }\n");
    AssembleEngine({ &test::KeepReports });
    test::ReportLog::Clear();
    const ConsoleFile console;
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(world, 20s)) << host.GetLoadFailure();
        EXPECT_TRUE(host.RunUntil([&] { return console.Count("later ") == 1; }, 20s));
        EXPECT_TRUE(host.RunUntil([&] { return server.RequestCount() == 2; }, 20s))
            << "both libraries asked for";
    }
    EXPECT_EQ(console.Count("late 0"), 1);
    EXPECT_EQ(console.Count("first 1"), 1);
    EXPECT_EQ(console.Count("second 1"), 1);
    EXPECT_EQ(console.Count("later 0"), 1);
    std::vector<std::string> told;
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        EXPECT_EQ(report.id, kMsgCreationGaveUp);
        told.insert(told.end(), report.arguments.begin(), report.arguments.end());
    }
    EXPECT_EQ(
        told, (std::vector<std::string> { server.Url("/late.wrl"), server.Url("/later.wrl") }));
    test::g_engine->Assemble();
}

// A host's calls answer within the time the documentation gives them while a world comes from a
// server that takes the connection and never answers: after LoadWorldAndWait gave that world up
// they wait for it no more, and while a load goes on they wait for it as long as a call waits for
// its browser, then answer from the world shown, and wait for that load no more. A world asked for
// after it is waited for as before. The host counts the waits as they begin.
TEST(VrmlHeadlessHostTest, CallsAnswerInTheirTimeWhileAWorldComesFromASilentServer)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(16, port);
    const std::string silent = "http://127.0.0.1:" + std::to_string(port) + "/first.wrl";
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nDEF X Shape { geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    {
        VrmlHeadlessHost host;
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        // The calls' budget for a world being loaded is also theirs for the browser's answer,
        // which a loaded machine may take long to give: a budget kept short only for the wait it
        // means to bound.
        RefPtr<RequestRoom> room;
        host.Visit(
            [&](Node*) { room = BrowserContext::Current()->GetPort()->FindSlot<RequestRoom>(); });
        ASSERT_TRUE(room);
        constexpr auto kAnswerBudget = std::chrono::minutes(1);
        room->SetWaitBudget(kAnswerBudget);
        // A call from another thread, the host's thread pumping meanwhile, since the load it may
        // wait for ends there. Once the call waits for a world with the budget it was given, the
        // budget of the browser's answer it then waits for is made long.
        const auto answers = [&](const std::function<HRESULT()>& call, HRESULT expected) {
            const int32_t waitsBefore = host.GetWorldWaitCount();
            std::atomic<bool> done { false };
            HRESULT result = S_OK;
            std::thread caller([&] {
                result = call();
                done = true;
            });
            (void)host.RunUntil(
                [&] {
                    if (host.GetWorldWaitCount() > waitsBefore)
                        room->SetWaitBudget(kAnswerBudget);
                    return done.load();
                },
                5min);
            caller.join();
            EXPECT_EQ(result, expected);
        };
        const auto getNode = [&] {
            IVrmlNode* node = nullptr;
            const HRESULT result = browser->GetNode(test::Text("X"), &node);
            if (node)
                node->Release();
            return result;
        };
        const auto getWorldUrl = [&] {
            BstrHolder url;
            return browser->GetWorldURL(url.Out());
        };
        IVrmlNode* none = nullptr;
        const HRESULT notFound = browser->GetNode(test::Text("X"), &none);
        ASSERT_NE(notFound, S_OK);

        EXPECT_FALSE(host.LoadWorldAndWait(silent, 500ms));
        answers(getNode, notFound);
        answers(getWorldUrl, S_OK);
        EXPECT_EQ(getNode(), notFound) << "on the host's thread";
        EXPECT_EQ(host.GetWorldWaitCount(), 0) << "a call waited for the world given up";

        // A load no call gave up on yet: the first call waits for it as long as its budget, the
        // answer it then waits for as long as it takes.
        room->SetWaitBudget(RequestRoom::kWaitBudget);
        host.LoadWorld(silent);
        answers(getNode, notFound);
        EXPECT_EQ(host.GetWorldWaitCount(), 1);
        answers(getWorldUrl, S_OK);
        EXPECT_EQ(getNode(), notFound) << "on the host's thread";
        EXPECT_EQ(host.GetWorldWaitCount(), 1) << "the calls after the first waited too";
        EXPECT_FALSE(host.IsWorldReady());

        host.LoadWorld(box);
        EXPECT_EQ(getNode(), S_OK) << "waited for the world asked for next";
        EXPECT_EQ(host.GetWorldWaitCount(), 2);
        EXPECT_TRUE(host.IsWorldReady());
    }
    close(listener);
    test::g_engine->Assemble();
}

// The hosts alive in a process belong to one thread, the UI thread of the engine they share. A
// host made on a second thread while one lives, and every call of a host on a thread not its
// own, fails as an object of one thread does, without touching the engine: RPC_E_WRONG_THREAD
// (or false, nothing, 0) and a text in the calling thread's error information, also from the
// host that did not start and from its destructor. The browser object and its objects answer on
// any thread, and the first host goes on as before.
TEST(VrmlHeadlessHostTest, AHostsCallsOnAnotherThreadFailWithTheWrongThread)
{
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nDEF X Shape { geometry Box { } }\n");
    const std::string other
        = directory.Write("other.wrl", "#VRML V2.0 utf8\nDEF Y Shape { geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    {
        VrmlHeadlessHost first;
        ASSERT_TRUE(first.LoadWorldAndWait(box, 20s)) << first.GetLoadFailure();
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(first.GetBrowser(&raw), S_OK);
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        // A filter that takes everything: a call on the wrong thread that reached it would say so.
        RefPtr<test::MovingFilter> filter(new test::MovingFilter());
        filter->answer = 1;
        ASSERT_EQ(QueryAs<IVrmlUI>(browser.Get())->RegisterInputFilter(filter.Get()), S_OK);
        UIInputRecord taken { 1, 0, 10, 20 };
        ASSERT_TRUE(first.RunUntil([&] { return first.OfferInput(taken) == 1; }, 10s));

        struct Call {
            const char* name;
            // Whether the call failed as it should.
            std::function<bool(VrmlHeadlessHost&)> failed;
        };
        const Call calls[] = {
            { "GetBrowser",
                [](VrmlHeadlessHost& host) {
                    IVrmlBrowser* handed = reinterpret_cast<IVrmlBrowser*>(1);
                    // The code as the component-object world spells it.
                    return host.GetBrowser(&handed) == static_cast<HRESULT>(0x8001010E) && !handed;
                } },
            { "LoadWorld",
                [&](VrmlHeadlessHost& host) {
                    host.LoadWorld(other);
                    return true;
                } },
            { "LoadWorldAndWait",
                [&](VrmlHeadlessHost& host) {
                    return !host.LoadWorldAndWait(other, 10s)
                        && host.GetLoadFailure().find("thread") != std::string::npos;
                } },
            { "RunUntil",
                [](VrmlHeadlessHost& host) { return !host.RunUntil([] { return true; }, 1s); } },
            { "RunPending",
                [](VrmlHeadlessHost& host) {
                    host.RunPending();
                    return true;
                } },
            { "Visit",
                [](VrmlHeadlessHost& host) {
                    bool visited = false;
                    host.Visit([&](Node*) { visited = true; });
                    return !visited;
                } },
            { "Click",
                [](VrmlHeadlessHost& host) {
                    host.Click(48, 48);
                    return true;
                } },
            { "Snapshot", [](VrmlHeadlessHost& host) { return host.Snapshot(8, 8).empty(); } },
            { "OfferInput",
                [](VrmlHeadlessHost& host) {
                    UIInputRecord record { 1, 0, 10, 20 };
                    return host.OfferInput(record) == 0 && record.x == 10;
                } },
            { "OfferCursor",
                [](VrmlHeadlessHost& host) {
                    UICursorRecord change { 3, 0 };
                    return host.OfferCursor(change) == 0;
                } },
        };

        std::atomic<bool> done { false };
        std::string constructed;
        std::string destroyed;
        HRESULT foundOnThisThread = E_FAIL;
        // What earlier calls left here: the second thread's failures must leave nothing.
        (void)test::TakeErrorText();
        std::thread second([&] {
            {
                VrmlHeadlessHost late;
                constructed = test::TakeErrorText();
                EXPECT_FALSE(late.IsWorldReady());
                for (VrmlHeadlessHost* host : { &late, &first }) {
                    for (const Call& call : calls) {
                        SCOPED_TRACE(std::string(call.name)
                            + (host == &first ? " of the first host" : " of the late host"));
                        (void)test::TakeErrorText();
                        EXPECT_TRUE(call.failed(*host));
                        EXPECT_NE(test::TakeErrorText().find("thread"), std::string::npos);
                    }
                }
                IVrmlNode* node = nullptr;
                foundOnThisThread = browser->GetNode(test::Text("X"), &node);
                if (node)
                    node->Release();
            }
            destroyed = test::TakeErrorText();
            done = true;
        });
        EXPECT_TRUE(first.RunUntil([&] { return done.load(); }, 120s));
        second.join();
        EXPECT_NE(constructed.find("did not start"), std::string::npos) << constructed;
        EXPECT_EQ(destroyed, "") << "the host that did not start has nothing to close";
        EXPECT_EQ(foundOnThisThread, S_OK) << "the browser object answers on any thread";

        // Nothing reached the first host, whose own thread still has it all.
        EXPECT_TRUE(first.IsWorldReady());
        EXPECT_EQ(first.GetLoadFailure(), "");
        EXPECT_EQ(test::TakeErrorText(), "");
        IVrmlNode* node = nullptr;
        EXPECT_EQ(browser->GetNode(test::Text("X"), &node), S_OK);
        if (node)
            node->Release();
        UIInputRecord record { 1, 0, 10, 20 };
        EXPECT_EQ(first.OfferInput(record), 1);
        EXPECT_TRUE(first.LoadWorldAndWait(other, 20s)) << first.GetLoadFailure();
        EXPECT_EQ(first.Snapshot(8, 8).size(), 64u);
    }
    test::g_engine->Assemble();
}

// A host let go of on another thread is closed by its own thread at its next call of a host; until
// then the engine runs on, its thread's. Once every host has gone, one made on another thread
// starts, and so does the next one on the first thread.
TEST(VrmlHeadlessHostTest, AHostLetGoOfOnAnotherThreadIsClosedByItsOwn)
{
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nDEF X Shape { geometry Box { } }\n");
    AssembleEngine({ &test::KeepReports });
    const auto onAnotherThread = [&] {
        bool loaded = false;
        HRESULT found = E_FAIL;
        std::thread([&] {
            VrmlHeadlessHost host;
            loaded = host.LoadWorldAndWait(box, 20s);
            IVrmlBrowser* raw = nullptr;
            if (host.GetBrowser(&raw) != S_OK)
                return;
            IVrmlNode* node = nullptr;
            found = raw->GetNode(test::Text("X"), &node);
            if (node)
                node->Release();
            raw->Release();
        }).join();
        return loaded && found == S_OK;
    };

    auto host = std::make_unique<VrmlHeadlessHost>();
    ASSERT_TRUE(host->LoadWorldAndWait(box, 20s)) << host->GetLoadFailure();
    std::string destroyed;
    std::thread([&] {
        host.reset();
        destroyed = test::TakeErrorText();
    }).join();
    EXPECT_NE(destroyed.find("thread"), std::string::npos) << destroyed;
    EXPECT_FALSE(onAnotherThread()) << "the host let go of still holds the engine";
    {
        VrmlHeadlessHost next;
        EXPECT_TRUE(next.LoadWorldAndWait(box, 20s)) << next.GetLoadFailure();
    }
    EXPECT_TRUE(onAnotherThread()) << "every host has gone";
    {
        VrmlHeadlessHost again;
        EXPECT_TRUE(again.LoadWorldAndWait(box, 20s)) << again.GetLoadFailure();
    }
    test::g_engine->Assemble();
}

// A host let go of inside an observer's callback, of its own browser or of another's, closes:
// its destructor returns at once, from then on none of its observers is called, and its browser
// goes with its world and slots once the run of the UI-side queue that made the callback has
// ended, the browser thread having waited for the callback. The other host's calls answer as
// before. The last host let go of so takes the engine with it once its thread has returned from
// the call it waited in, and the next host may then be made on any thread; one made in the same
// callback in place of the last keeps the engine. Before, the destructor waited for the browser
// thread, which waited for the callback, for good.
TEST(VrmlHeadlessHostTest, AHostLetGoOfInsideACallbackCloses)
{
    test::TemporaryDirectory directory;
    const std::string world = directory.Write(
        "clock.wrl", "#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE cycleInterval 0.5 }\n");
    AssembleEngine({ &test::KeepReports });

    // A host with an observer of its clock.
    struct Watched {
        std::unique_ptr<VrmlHeadlessHost> host = std::make_unique<VrmlHeadlessHost>();
        RefPtr<IVrmlBrowser> browser;
        RefPtr<IVrmlConstField> fraction;
        RefPtr<test::CountingObserver> observer { new test::CountingObserver() };

        // What the host handed out goes first.
        void LetGo()
        {
            fraction = nullptr;
            browser = nullptr;
            host.reset();
        }
    };
    enum class Waits { kRunUntil, kLoad };
    struct Case {
        const char* name;
        int hosts;
        // The host that the first host's observer lets go of.
        int closed;
        // The first host's call in which its thread waits meanwhile.
        Waits waits;
        // Whether the callback makes another host in its place.
        bool replaced = false;
    };
    const Case cases[] = {
        { "another host", 2, 1, Waits::kRunUntil },
        { "its own host", 2, 0, Waits::kRunUntil },
        { "the last host", 1, 0, Waits::kRunUntil },
        { "the last host, during its own load", 1, 0, Waits::kLoad },
        { "the last host, replaced", 1, 0, Waits::kRunUntil, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hosts live on a thread of their own, watched: a destructor that never returns fails
        // the test at the deadline instead of holding the program.
        WaitableEvent finished;
        std::thread hostThread([&] {
            // Also when an assertion ends the thread early; after the hosts have gone.
            struct Finish {
                WaitableEvent& finished;
                ~Finish() { finished.Set(); }
            } finish { finished };
            std::vector<Watched> hosts(c.hosts);
            for (Watched& watched : hosts) {
                ASSERT_TRUE(watched.host->LoadWorldAndWait(world, 20s))
                    << watched.host->GetLoadFailure();
                IVrmlBrowser* browser = nullptr;
                ASSERT_EQ(watched.host->GetBrowser(&browser), S_OK);
                watched.browser = RefPtr<IVrmlBrowser>::Adopt(browser);
                IVrmlNode* clock = nullptr;
                ASSERT_EQ(watched.browser->GetNode(test::Text("T"), &clock), S_OK);
                IVrmlConstField* fraction = nullptr;
                EXPECT_EQ(clock->GetEventOut(test::Text("fraction_changed"), &fraction), S_OK);
                clock->Release();
                ASSERT_NE(fraction, nullptr);
                watched.fraction = RefPtr<IVrmlConstField>::Adopt(fraction);
                ASSERT_EQ(watched.fraction->Advise(watched.observer.Get(), nullptr), S_OK);
            }
            const int32_t perBrowser = BrowserSlot::LiveCount() / c.hosts;
            Watched& first = hosts[0];
            Watched& closed = hosts[c.closed];
            VrmlHeadlessHost* const firstHost = first.host.get();
            std::unique_ptr<VrmlHeadlessHost> replacement;
            bool destroyed = false;
            bool waiting = c.waits == Waits::kRunUntil;
            int closedCalls = 0;
            first.observer->onCall = [&](IVrmlConstField*) {
                if (destroyed || !waiting || first.observer->Calls() < 10)
                    return;
                EXPECT_TRUE(VrmlHeadlessHost::IsInsideUiRun());
                closedCalls = closed.observer->Calls();
                closed.LetGo();
                destroyed = true;
                if (c.replaced) {
                    replacement = std::make_unique<VrmlHeadlessHost>();
                    replacement->LoadWorld(world);
                }
            };
            if (c.waits == Waits::kLoad) {
                ASSERT_TRUE(
                    firstHost->RunUntil([&] { return first.observer->Calls() >= 10; }, 20s));
                waiting = true;
                EXPECT_FALSE(firstHost->LoadWorldAndWait(world, 20s));
            } else {
                EXPECT_TRUE(firstHost->RunUntil([&] { return destroyed; }, 20s));
            }
            ASSERT_TRUE(destroyed);
            if (replacement) {
                EXPECT_TRUE(
                    replacement->RunUntil([&] { return replacement->IsWorldReady(); }, 20s));
                EXPECT_TRUE(replacement->RunUntil(
                    [&] { return BrowserSlot::LiveCount() == perBrowser; }, 20s));
                EXPECT_EQ(replacement->Snapshot(8, 8).size(), 64u);
                EXPECT_EQ(closed.observer->Calls(), closedCalls);
                replacement.reset();
            }
            if (c.hosts == 1) {
                EXPECT_EQ(MwSystem::Instance(), nullptr) << "the engine runs on";
                EXPECT_EQ(BrowserSlot::LiveCount(), 0);
                EXPECT_EQ(closed.observer->Calls(), closedCalls);
                return;
            }
            Watched& survivor = hosts[1 - c.closed];
            const int survivorCalls = survivor.observer->Calls();
            EXPECT_TRUE(survivor.host->RunUntil(
                [&] { return BrowserSlot::LiveCount() == perBrowser; }, 20s));
            EXPECT_TRUE(survivor.host->RunUntil(
                [&] { return survivor.observer->Calls() > survivorCalls + 5; }, 20s));
            EXPECT_EQ(closed.observer->Calls(), closedCalls) << "called after its host went";
            IVrmlNode* node = nullptr;
            EXPECT_EQ(survivor.browser->GetNode(test::Text("T"), &node), S_OK);
            if (node)
                node->Release();
            EXPECT_EQ(survivor.host->Snapshot(8, 8).size(), 64u);
            survivor.LetGo();
            EXPECT_EQ(BrowserSlot::LiveCount(), 0);
        });
        const bool ended = finished.WaitTimeout(120000, false);
        EXPECT_TRUE(ended) << "a host's call never returned";
        if (!ended)
            std::abort(); // a hung host thread cannot be joined
        hostThread.join();
        // The engine is free for a host of another thread.
        VrmlHeadlessHost later;
        EXPECT_TRUE(later.LoadWorldAndWait(world, 20s)) << later.GetLoadFailure();
    }
    test::g_engine->Assemble();
}

// Inlines of one URL share its load: each still gets a copy of the world of its own (whose
// Script prints when it starts), and a URL that cannot be had is told once, not once an Inline.
TEST(VrmlHeadlessHostTest, InlinesOfOneUrlShareItsLoad)
{
    test::TemporaryDirectory directory;
    directory.Write("part.wrl",
        "#VRML V2.0 utf8\nScript { url \"javascript: function initialize() { print('arrived'); "
        "}\" }\nShape { geometry Box { } }\n");
    std::string world = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 50; ++i) {
        world += "Transform { translation " + std::to_string(i)
            + " 0 0 children [ Inline { url \"part.wrl\" } Inline { url [ \"missing.wrl\" "
              "\"elsewhere.wrl\" ] } ] }\n";
    }
    const std::string path = directory.Write("world.wrl", world);
    AssembleEngine({ &test::KeepReports });
    test::ReportLog::Clear();
    const auto failures = [] {
        int count = 0;
        for (const test::KeptReport& report : test::ReportLog::Kept())
            count += report.id == kMsgCannotLoadInline ? 1 : 0;
        return count;
    };
    const ConsoleFile console;
    {
        VrmlHeadlessHost host;
        EXPECT_TRUE(host.LoadWorldAndWait(path, 60s)) << host.GetLoadFailure();
        EXPECT_TRUE(host.RunUntil([&] { return console.Count("arrived") == 50; }, 60s))
            << console.Count("arrived");
        EXPECT_TRUE(host.RunUntil([&] { return failures() == 1; }, 60s)) << failures();
    }
    EXPECT_EQ(console.Count("arrived"), 50);
    EXPECT_EQ(failures(), 1);
    test::g_engine->Assemble();
}

// A looping timer whose only route is cycleTime leaves the browser's passes idle, as far apart as
// an idle pass waits, which its cycle divides: each pass past a boundary still reaches the Script.
TEST(VrmlHeadlessHostTest, ATimerWhoseCycleDividesThePassesCountsItsCycles)
{
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("timer.wrl",
        "#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE cycleInterval 0.1 }\n"
        "DEF S Script { eventIn SFTime cycle field SFInt32 n 0 url \"javascript:"
        " function cycle(t) { n = n + 1; print('cycles ' + n + '.'); }\" }\n"
        "ROUTE T.cycleTime TO S.cycle\n");
    AssembleEngine({ &test::KeepReports });
    const ConsoleFile console;
    {
        VrmlHeadlessHost host;
        EXPECT_TRUE(host.LoadWorldAndWait(world, 20s)) << host.GetLoadFailure();
        EXPECT_TRUE(host.RunUntil([&] { return console.Count("cycles 10.") == 1; }, 120s))
            << console.Text();
    }
    test::g_engine->Assemble();
}

// A 2 x 2 picture all green: the texture of the box in the worlds below.
std::string GreenPng()
{
    test::PngPicture green;
    green.width = green.height = 2;
    for (int i = 0; i < 4; ++i)
        green.rows.insert(green.rows.end(), { 0, 255, 0 });
    return test::EncodePng(green);
}

// A 32 x 32 host's box shows the green picture of the worlds below once its load has ended: the
// times only keep a broken build from hanging.
void ExpectThePictureOnTheBox(VrmlHeadlessHost& host)
{
    bool shown = false;
    for (int look = 0; look < 600 && !shown; ++look) {
        host.RunUntil([] { return false; }, 100ms);
        const std::vector<uint32_t> pixels = host.Snapshot(32, 32);
        ASSERT_EQ(pixels.size(), 32u * 32u);
        const uint32_t centre = pixels[16 * 32 + 16];
        shown = (centre >> 8 & 0xFF) > 64 && (centre >> 16 & 0xFF) < 32;
    }
    EXPECT_TRUE(shown) << "no picture on the box";
}

// A world of 1,100 Sounds, each with a WAV of its own in a data: URL, and a picture beside it that
// a Script sets as a texture once every sound has told its duration: under the soft limit of
// 1,024 descriptors that a desktop gives a program, every sound loads, and then the picture;
// nothing is left in the temporary folder. Each sound held a descriptor of its own while it was
// played: hundreds of sounds failed, and then the picture.
TEST(VrmlHeadlessHostTest, AThousandDataSoundsAndAPictureAfterThemLoadUnderADesktopsLimit)
{
    constexpr int kSounds = 1100;
    constexpr rlim_t kDesktopLimit = 1024;
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
    if (previous.rlim_max < kDesktopLimit)
        GTEST_SKIP() << "the hard limit of descriptors is below a desktop's soft one";
    const auto percentEscaped = [](std::string_view bytes) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (const char c : bytes) {
            const auto byte = static_cast<uint8_t>(c);
            out += { '%', kDigits[byte >> 4], kDigits[byte & 15] };
        }
        return out;
    };
    test::TemporaryDirectory directory;
    directory.Write("green.png", GreenPng());
    std::string world = R"(#VRML V2.0 utf8
Viewpoint { position 0 0 3 }
Shape { appearance Appearance { texture DEF PICTURE ImageTexture { } }
  geometry Box { size 4 4 0.1 } }
DEF SETTER Script {
  eventIn SFTime loaded
  field SFNode picture USE PICTURE
  field SFInt32 sounds 0
  url "javascript:
    function loaded(d) {
      if (d > 0) sounds = sounds + 1;
      if (sounds == )"
        + std::to_string(kSounds)
        + R"() { picture.url = new MFString('green.png'); print('sounds all'); }
    }"
}
)";
    const test::FmtSpec mono { .channels = 1, .rate = 8000 };
    for (int i = 0; i < kSounds; ++i) {
        std::string samples;
        test::PutLe(samples, static_cast<uint32_t>(i), 2);
        samples += test::ToneSamples(mono, 0.002, 440.0);
        const std::string name = "CLIP" + std::to_string(i);
        world += "Sound { source DEF " + name + " AudioClip { loop TRUE url \"data:audio/wav,"
            + percentEscaped(test::Riff({ test::FmtChunk(mono), test::Chunk("data", samples) }))
            + "\" } }\nROUTE " + name + ".duration_changed TO SETTER.loaded\n";
    }
    const std::string path = directory.Write("sounds.wrl", world);
    AssembleEngine({ &test::KeepReports });
    test::ReportLog::Clear();
    const test::PrivateTmpdir folder;
    const ConsoleFile console;
    rlimit desktop = previous;
    desktop.rlim_cur = kDesktopLimit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    {
        VrmlHeadlessHost host(32, 32);
        EXPECT_TRUE(host.LoadWorldAndWait(path, 120s)) << host.GetLoadFailure();
        EXPECT_TRUE(host.RunUntil([&] { return console.Count("sounds all") == 1; }, 120s));
        ExpectThePictureOnTheBox(host);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &previous), 0);
    int errors = 0;
    for (const test::KeptReport& report : test::ReportLog::Kept())
        errors += (report.severity & 0xFF) == kSeverityError ? 1 : 0;
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(folder.Names(), 0);
    test::g_engine->Assemble();
}

// A world of an Inline on each of 1,024 servers that take the connection and never answer, under
// the soft limit of 1,024 descriptors that a desktop gives a program: its browser holds the
// connections of its twelve places for servers and no more, and a second host's world from a
// local file, with a local picture on its box, loads beside it and is drawn. Each server held a
// connection of the browser's: the descriptors ran out, and the second world could not be opened.
TEST(VrmlHeadlessHostTest, AWorldOfAThousandServersHoldsItsPlacesConnectionsUnderADesktopsLimit)
{
    // As many servers as the limit has descriptors.
    constexpr rlim_t kDesktopLimit = 1024;
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
    if (previous.rlim_max < kDesktopLimit)
        GTEST_SKIP() << "the hard limit of descriptors is below a desktop's soft one";
    int port = 0;
    const int listener = test::ListenOnLoopback(4096, port, test::LoopbackAddresses::Every);
    const auto connections = [&] { return test::UnacceptedConnections(listener); };
    std::string world = "#VRML V2.0 utf8\n";
    for (rlim_t i = 0; i < kDesktopLimit; ++i) {
        world += "Inline { url \"http://127.0." + std::to_string(1 + i / 250) + "."
            + std::to_string(1 + i % 250) + ":" + std::to_string(port) + "/part.wrl\" }\n";
    }
    test::TemporaryDirectory directory;
    directory.Write("green.png", GreenPng());
    const std::string servers = directory.Write("servers.wrl", world);
    const std::string pictured = directory.Write("pictured.wrl",
        "#VRML V2.0 utf8\nViewpoint { position 0 0 3 }\n"
        "Shape { appearance Appearance { texture ImageTexture { url \"green.png\" } }"
        " geometry Box { size 4 4 0.1 } }\n");
    AssembleEngine({ &test::KeepReports });
    rlimit desktop = previous;
    desktop.rlim_cur = kDesktopLimit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    {
        VrmlHeadlessHost first;
        EXPECT_TRUE(first.LoadWorldAndWait(servers, 60s)) << first.GetLoadFailure();
        EXPECT_TRUE(
            first.RunUntil([&] { return connections() >= int(LoadPlaces::kMaxServerLoads); }, 60s));
        VrmlHeadlessHost second(32, 32);
        EXPECT_TRUE(second.LoadWorldAndWait(pictured, 60s)) << second.GetLoadFailure();
        ExpectThePictureOnTheBox(second);
        EXPECT_EQ(connections(), int(LoadPlaces::kMaxServerLoads));
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &previous), 0);
    close(listener);
    test::g_engine->Assemble();
}

} // namespace
} // namespace orbisk
