#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/SFInt32.h"
#include "core/Url.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"
#include "tests/support/ConsoleFile.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orbisk {
namespace {

// A box filling the middle of a 96-pixel view, under an Anchor to the link.
std::string AnchorWorld(const std::string& link)
{
    return R"(#VRML V2.0 utf8
DEF Near Viewpoint { position 0 0 10 description "near" }
DEF Far Viewpoint { position 0 0 40 description "far" }
Anchor {
  url ")"
        + link + R"(" description "Onwards"
  children Shape { appearance Appearance { material Material {} } geometry Box { size 4 4 4 } }
}
)";
}

// A browser with a view, clicked by the pointer as the view window posts it; the test's thread is
// the UI thread. The renderer draws, so the pointer picks the shown geometry.
class AnchorClickTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ReportLog::Clear();
        AssembleEngine({ &test::KeepReports });
    }
    void TearDown() override { AssembleEngine({ &test::KeepReports, &test::NoRenderer }); }

    static void Click(HeadlessBrowser& browser)
    {
        BrowserComponent& component = *MwSystem::Instance()->GetBrowserComponent();
        const BrowserKey key = browser.GetBrowserKey();
        component.Post<ViewInput::MouseMove>(key, 48, 48, 0);
        // The pass hands the pointer to the view; the press follows once it is over the Anchor.
        browser.Visit([](Node*) {});
        component.Post<ViewInput::MouseDown>(key, 48, 48, 0);
        component.Post<ViewInput::MouseUp>(key, 48, 48);
    }
    // The shown world's DEF name, and the description of its bound viewpoint.
    static bool Shows(
        HeadlessBrowser& browser, const char* defName, const char* viewpoint = nullptr)
    {
        bool shows = false;
        browser.Visit([&](Node*) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            Node* bound = world.GetCurrentViewpoint();
            shows = world.FindDefNode(defName)
                && (!viewpoint || (bound && bound == world.FindDefNode(viewpoint)));
        });
        return shows;
    }

    test::TemporaryDirectory m_directory;
};

TEST_F(AnchorClickTest, AClickOnAnAnchorsChildBindsAViewpointOrReplacesTheWorld)
{
    m_directory.Write("next.wrl", "#VRML V2.0 utf8\nDEF Next Group {}\n");
    HeadlessBrowser browser;
    browser.AttachView(96, 96);

    ASSERT_TRUE(browser.Load(m_directory.Write("place.wrl", AnchorWorld("#Far")), [](Node&) {}));
    ASSERT_TRUE(Shows(browser, "Near", "Near"));
    Click(browser);
    EXPECT_TRUE(browser.RunUntil([&] { return Shows(browser, "Near", "Far"); }, 10000));

    ASSERT_TRUE(browser.Load(m_directory.Write("link.wrl", AnchorWorld("next.wrl")), [](Node&) {}));
    Click(browser);
    EXPECT_TRUE(browser.RunUntil([&] { return Shows(browser, "Next"); }, 10000));
    EXPECT_TRUE(test::ReportLog::Kept().empty());
}

TEST_F(AnchorClickTest, AWorldFromTheNetworkCannotLinkToALocalWorld)
{
    const std::string local
        = m_directory.Write("local.wrl", "#VRML V2.0 utf8\nDEF Local Group {}\n");
    test::TestHttpServer server;
    server.Serve("/world.wrl", { AnchorWorld("file://" + local), "model/vrml" });
    HeadlessBrowser browser;
    browser.AttachView(96, 96);
    ASSERT_TRUE(browser.Load(server.Url("/world.wrl"), [](Node&) {}));
    testing::internal::CaptureStderr();
    Click(browser);
    // Once the release has been handled its link waits in the UI queue, which this thread runs.
    browser.Visit([](Node*) {});
    MwSystem::Instance()->GetUIComponent()->Run();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("local.wrl"), std::string::npos) << console;
    EXPECT_TRUE(Shows(browser, "Near"));
}

// A link whose world cannot be had leaves the world shown as it is, its viewpoint still bound, and
// the console says why: not there, no regular file, not a world, a server that takes the
// connection and never answers. The ones the host finds out before loading are never loaded. The
// server is asked off the UI thread: the UI side answers meanwhile, and says what became of the
// link once the question's time has run out.
TEST_F(AnchorClickTest, ALinkWhoseWorldCannotBeHadKeepsTheWorldAndSaysWhy)
{
    int port = 0;
    const int silent = test::ListenOnLoopback(8, port);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(port) + "/world.wrl";
    const std::string missing = FileUrlOfPath(m_directory.Write("gone.wrl", ""));
    std::filesystem::remove(missing.substr(std::string_view("file://").size()));
    const std::string fifo = FileUrlOfPath(m_directory.MakeFifo("fifo.wrl"));
    const std::string note = FileUrlOfPath(m_directory.Write("note.wrl", "a note, no world\n"));
    enum class Outcome { Refused, RefusedInTime, Loaded };
    struct Case {
        std::string link;
        std::string line;
        Outcome outcome;
    };
    const Case cases[] = {
        { missing, "[ Warn] Link not followed: " + missing + " was not found", Outcome::Refused },
        { fifo, "[ Warn] Link not followed: no world could be read from " + fifo,
            Outcome::Refused },
        { silentUrl, "[ Warn] Timed out connecting to " + silentUrl, Outcome::RefusedInTime },
        { note, "", Outcome::Loaded },
    };
    HeadlessBrowser browser;
    browser.AttachView(96, 96);
    UIComponent& ui = *MwSystem::Instance()->GetUIComponent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        test::ReportLog::Clear();
        ASSERT_TRUE(browser.Load(m_directory.Write("link.wrl", AnchorWorld(c.link)), [](Node&) {}));
        browser.GetPort().Post<ViewOptions::BindViewpointByDescription>(std::string("far"));
        const test::ConsoleFile console;
        Click(browser);
        // The link waits in the UI queue once the release has been handled.
        browser.Visit([](Node*) {});
        ui.Run();
        ui.Post<UIConsole::ConsoleLine>(kSeverityInfo, std::string_view("answering"));
        EXPECT_TRUE(browser.RunUntil([&] { return console.Count("answering") == 1; }, 20000));
        if (c.outcome == Outcome::Loaded) {
            const auto keptWorld = [] {
                for (const test::KeptReport& report : test::ReportLog::Kept()) {
                    if (report.id == kMsgLinkNoWorld)
                        return true;
                }
                return false;
            };
            EXPECT_TRUE(browser.RunUntil(keptWorld, 20000));
        } else {
            EXPECT_TRUE(browser.RunUntil([&] { return console.Count(c.line) == 1; }, 20000));
            EXPECT_TRUE(browser.WaitForLinks(std::chrono::milliseconds(0)));
        }
        if (c.outcome == Outcome::RefusedInTime) {
            // Said seconds after the UI side had answered what came while the question waited.
            const std::string text = console.Text();
            EXPECT_LT(text.find("answering"), text.find(c.line)) << text;
        }
        EXPECT_EQ(console.Count("Unable to open input file"), 0) << console.Text();
        EXPECT_TRUE(Shows(browser, "Near", "Far"));
    }
    close(silent);
}

// Two Anchors side by side, each to a viewpoint of its own (all seeing the same) and with a
// TouchSensor that counts its touches; a box that keeps moving in a corner makes every pass draw,
// so that a pass handles every pointer message waiting.
constexpr const char* kTwoAnchorsWorld = R"(#VRML V2.0 utf8
DEF Front Viewpoint { position 0 0 10 fieldOfView 0.89515 description "front" }
DEF LeftView Viewpoint { position 0 0 10 fieldOfView 0.89515 description "left" }
DEF RightView Viewpoint { position 0 0 10 fieldOfView 0.89515 description "right" }
Transform { translation -2 0 0 children Anchor { url "#LeftView" children [
  DEF LT TouchSensor {} Shape { appearance Appearance { material Material {} } geometry Box { size 2 2 2 } }
] } }
Transform { translation 2 0 0 children Anchor { url "#RightView" children [
  DEF RT TouchSensor {} Shape { appearance Appearance { material Material {} } geometry Box { size 2 2 2 } }
] } }
DEF Clock TimeSensor { loop TRUE cycleInterval 1 }
DEF Path PositionInterpolator { key [ 0 1 ] keyValue [ 4 4 0, 4 3 0 ] }
DEF Mover Transform { translation 4 4 0 children Shape { geometry Box { size 0.2 0.2 0.2 } } }
DEF LC Script { eventIn SFTime touch field SFInt32 count 0
  url "vrmlscript: function touch(v) { count = count + 1; }" }
DEF RC Script { eventIn SFTime touch field SFInt32 count 0
  url "vrmlscript: function touch(v) { count = count + 1; }" }
ROUTE Clock.fraction_changed TO Path.set_fraction
ROUTE Path.value_changed TO Mover.set_translation
ROUTE LT.touchTime TO LC.touch
ROUTE RT.touchTime TO RC.touch
)";

int32_t CountOf(HeadlessBrowser& browser, const char* defName)
{
    int32_t value = -1;
    browser.Visit([&](Node*) {
        Node* node = BrowserContext::Current()->GetWorldState().FindDefNode(defName);
        if (const FieldValue* held = node ? node->GetFieldByName("count") : nullptr)
            value = static_cast<const SFInt32*>(held)->GetValue();
    });
    return value;
}

// The pointer rests on the left Anchor; a move onto the right one comes with its press and
// release, all handled before the next pass applies the move: only the right Anchor is
// followed and only its TouchSensor is touched.
TEST_F(AnchorClickTest, AClickComingWithItsMoveFollowsOnlyTheClickedAnchor)
{
    HeadlessBrowser browser;
    browser.AttachView(96, 96);
    ASSERT_TRUE(browser.Load(m_directory.Write("two.wrl", kTwoAnchorsWorld), [](Node&) {}));
    BrowserComponent& component = *MwSystem::Instance()->GetBrowserComponent();
    const BrowserKey key = browser.GetBrowserKey();
    for (int32_t click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        browser.GetPort().Post<ViewOptions::BindViewpointByDescription>(std::string("front"));
        component.Post<ViewInput::MouseMove>(key, 28, 48, 0);
        browser.Visit([](Node*) {});
        // Posted from the browser thread: the next pass takes all three.
        browser.Visit([&](Node*) {
            component.Post<ViewInput::MouseMove>(key, 68, 48, 0);
            component.Post<ViewInput::MouseDown>(key, 68, 48, 0);
            component.Post<ViewInput::MouseUp>(key, 68, 48);
        });
        browser.Visit([](Node*) {});
        EXPECT_EQ(CountOf(browser, "LC"), 0);
        EXPECT_EQ(CountOf(browser, "RC"), click);
        EXPECT_TRUE(Shows(browser, "Front", "RightView"));
    }
    EXPECT_TRUE(test::ReportLog::Kept().empty());
}

// The navigation modes picked in the credits code's order bring the credits world; the order
// short of its last mode brings nothing.
TEST_F(AnchorClickTest, TheCreditsCodeShowsTheCreditsWorld)
{
    HeadlessBrowser browser;
    browser.AttachView(96, 96);
    ASSERT_TRUE(browser.Load(m_directory.Write("world.wrl", AnchorWorld("#Far")), [](Node&) {}));
    BrowserPort& port = browser.GetPort();
    for (int32_t mode : { 0, 1, 5, 2, 1, 3, 5, 1 })
        port.Post<ViewOptions::SetNavigationMode>(mode);
    EXPECT_TRUE(Shows(browser, "Near"));
    EXPECT_FALSE(Shows(browser, "Credits"));
    port.Post<ViewOptions::SetNavigationMode>(4);
    EXPECT_TRUE(browser.RunUntil([&] { return Shows(browser, "Credits"); }, 10000));
    EXPECT_TRUE(test::ReportLog::Kept().empty());
}

} // namespace
} // namespace orbisk
