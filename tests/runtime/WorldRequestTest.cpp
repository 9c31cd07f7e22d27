#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "engine/HeadlessBrowser.h"
#include "engine/HeadlessHost.h"
#include "engine/HeadlessPump.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/runtime/TestUIHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace orbisk {
namespace {

using test::RecordingViews;

constexpr const char* kWorld = R"(#VRML V2.0 utf8
DEF Front Viewpoint { position 0 0 10 description "front" }
DEF Back Viewpoint { position 0 0 -10 description "back" }
DEF Target Group {}
)";

// Serves downloads as the headless host does and records the links it is handed.
class LinkRecordingHost : public HeadlessHost {
public:
    void PostHyperlink(BrowserKey, std::string_view url, std::string_view targetFrame,
        std::string_view request) override
    {
        links.push_back(std::string(url) + " " + std::string(targetFrame) + " "
            + std::string(request.substr(request.rfind('\n', request.size() - 2) + 1)));
    }
    void NavigateHyperlink(BrowserKey, std::string_view url, std::string_view targetFrame) override
    {
        links.push_back(std::string(url) + " " + std::string(targetFrame));
    }
    // The links name hosts that do not exist: no server is asked.
    LinkQuestion AskAboutLink(BrowserKey, std::string_view) override { return {}; }
    // While holding, downloads wait until the test lets them start.
    bool FetchUrl(
        BrowserKey browserKey, std::string_view url, bool stream, const void* entry) override
    {
        if (!holdFetches)
            return HeadlessHost::FetchUrl(browserKey, url, stream, entry);
        held.push_back({ browserKey, std::string(url), stream, entry });
        return true;
    }
    void StartHeldFetches()
    {
        holdFetches = false;
        for (const Fetch& fetch : std::exchange(held, {}))
            HeadlessHost::FetchUrl(fetch.browserKey, fetch.url, fetch.stream, fetch.entry);
    }

    struct Fetch {
        BrowserKey browserKey;
        std::string url;
        bool stream;
        const void* entry;
    };
    std::vector<std::string> links;
    bool holdFetches = false;
    std::vector<Fetch> held;
};

// The engine on its threads with its own loaders; one browser showing kWorld. This test's thread
// is the UI thread, whose host reads file: URLs, and the viewpoints are registered as the
// renderer's view does when it shows a world.
class WorldRequestTest : public testing::Test {
protected:
    WorldRequestTest()
    {
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        StartSystem();
        ui = MwSystem::Instance()->GetUIComponent();
        ui->SetHost(&m_host);
        m_pump = std::make_unique<HeadlessPump>();
        Browser().Post<BrowserControl::RegisterBrowser>(&m_key, nullptr);
        Loader().Call<LoaderRequests::RegisterControl>(&m_key);
        Browser().Post<BrowserControl::AttachView>(&m_key, &m_window, 320, 200, nullptr);
        m_world = test::ReadText(kWorld);
        Browser().Post<BrowserControl::SetScene>(&m_key, m_world.Get());
        Browser().Call<SceneApi::SimulationSync>(&m_key);
    }
    ~WorldRequestTest() override
    {
        Browser().Call<BrowserControl::UnregisterBrowser>(&m_key);
        Loader().Call<LoaderRequests::UnregisterControl>(&m_key);
        m_pump.reset();
        ui->SetHost(nullptr);
        StopSystem();
        RecordingViews::Forget();
        test::g_engine->Assemble();
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }

    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    UrlLoaderComponent& Loader() { return *MwSystem::Instance()->Get<UrlLoaderComponent>(); }
    Node* CurrentViewpoint()
    {
        Node* current = nullptr;
        Browser().Call<SceneApi::VisitWorld>(
            &m_key,
            [](Node*, void* data) {
                *static_cast<Node**>(data)
                    = BrowserContext::Current()->GetWorldState().GetCurrentViewpoint();
            },
            &current);
        return current;
    }
    // The children of the Target group (or another group), read on the browser thread after a
    // pass.
    std::vector<std::string> TargetChildren(RefPtr<Node> target = nullptr)
    {
        if (!target)
            target = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr);
        const int32_t children = target->GetNodeType()->FindField("children")->GetIndex();
        std::optional<std::unique_ptr<FieldValue>> value
            = Browser().Call<SceneApi::GetFieldValue>(&m_key, target.Get(), children);
        std::vector<std::string> names;
        if (const auto* nodes = value ? static_cast<const MFNode*>(value->get()) : nullptr) {
            for (int32_t i = 0; i < nodes->GetCount(); ++i)
                names.emplace_back(nodes->Get1Value(i)->GetNodeType()->Name());
        }
        return names;
    }
    std::string WriteFile(const std::string& text)
    {
        m_file = std::filesystem::temp_directory_path()
            / ("orbisk-world-request-" + std::to_string(::getpid()) + ".wrl");
        std::ofstream(m_file) << text;
        return "file://" + m_file.string();
    }

    UIComponent* ui = nullptr;
    LinkRecordingHost m_host;
    std::unique_ptr<HeadlessPump> m_pump;
    int m_key = 0;
    test::TestViewWindow m_window;
    RefPtr<ProtoInstance> m_world;
    std::filesystem::path m_file;
};

TEST_F(WorldRequestTest, LoadUrlWithAPlaceInTheWorldBindsItsViewpoint)
{
    Browser().Call<SceneApi::VisitWorld>(
        &m_key,
        [](Node*, void*) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            for (const char* name : { "Front", "Back" })
                world.AddViewpoint(world.FindDefNode(name));
        },
        nullptr);
    Browser().Post<SceneApi::LoadUrl>(
        &m_key, "#Back", "", NavigationParameters {}, HeldBytes(), NavigationAsker::Host);
    EXPECT_EQ(CurrentViewpoint(),
        Browser().Call<SceneApi::GetNodeByName>(&m_key, "Back").value_or(nullptr).Get());
    Browser().Post<SceneApi::LoadUrl>(
        &m_key, "#Front", "", NavigationParameters {}, HeldBytes(), NavigationAsker::Host);
    EXPECT_EQ(CurrentViewpoint(),
        Browser().Call<SceneApi::GetNodeByName>(&m_key, "Front").value_or(nullptr).Get());
}

TEST_F(WorldRequestTest, LoadUrlOfAnotherWorldGoesToTheHostWithItsParametersInOrder)
{
    test::TestUIWindow window(&m_key, &m_window);
    ui->RegisterUIWindow(&window, nullptr);
    Node* const viewpoint = CurrentViewpoint();
    Browser().Post<SceneApi::LoadUrl>(&m_key, "http://example.org/other.wrl#Back", "",
        NavigationParameters { "target=frameA", "b=2", "a=1" }, HeldBytes(), NavigationAsker::Host);
    Browser().Post<SceneApi::LoadUrl>(&m_key, "http://example.org/page.html", "",
        NavigationParameters {}, HeldBytes(), NavigationAsker::Host);
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return m_host.links.size() >= 2; }, 10000));
    EXPECT_EQ(m_host.links,
        std::vector<std::string>({ "http://example.org:80/other.wrl#Back frameA b=2&a=1\n",
            "http://example.org:80/page.html _self" }));
    EXPECT_EQ(CurrentViewpoint(), viewpoint);
    ui->UnregisterUIWindow(&window);
}

// A world script's navigations posted through the bridge take their places among the browser's
// navigations waiting as the browser handles them: past the bound they wait in the browser, in
// order, the latest for one frame in place of an earlier one, and go once the UI side has handled
// the others and their places are free again. A host's take none: the world's navigations
// waiting never hold them up.
TEST_F(WorldRequestTest, AWorldsNavigationsWaitAtMostEightAtATimeAndAHostsAlwaysGo)
{
    test::TestUIWindow window(&m_key, &m_window);
    ui->RegisterUIWindow(&window, nullptr);
    test::ReportLog::Clear();
    const auto page = [](int i) { return "http://example.org/page" + std::to_string(i) + ".html"; };
    const auto post = [&](int i, NavigationAsker asker) {
        Browser().Post<SceneApi::LoadUrl>(
            &m_key, page(i), "", NavigationParameters {}, HeldBytes(), asker);
    };
    for (int i = 0; i < 10; ++i)
        post(i, NavigationAsker::WorldScript);
    post(11, NavigationAsker::Host);
    post(12, NavigationAsker::Host);
    // Waited for on a thread that runs no UI queue: nothing here hands the links on meanwhile.
    std::thread([this] { Browser().Call<SceneApi::SimulationSync>(&m_key); }).join();
    EXPECT_TRUE(test::ReportLog::Ids().empty());
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return m_host.links.size() >= 11; }, 10000));
    post(10, NavigationAsker::WorldScript);
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return m_host.links.size() >= 12; }, 10000));
    std::vector<std::string> expected;
    for (int i : { 0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 9, 10 })
        expected.push_back("http://example.org:80/page" + std::to_string(i) + ".html _self");
    EXPECT_EQ(m_host.links, expected);
    ui->UnregisterUIWindow(&window);
}

// The world shown here came from no local file: its loadURL reaches no local file either.
TEST_F(WorldRequestTest, LoadUrlOfALocalFileFromAWorldNotReadLocallyIsRefused)
{
    test::ReportLog::Clear();
    Browser().Post<SceneApi::LoadUrl>(&m_key, "file:///worlds/next.wrl", "",
        NavigationParameters {}, HeldBytes(), NavigationAsker::Host);
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t>({ kMsgLinkRefused }));
    EXPECT_TRUE(m_host.links.empty());
}

TEST_F(WorldRequestTest, CreateVrmlFromStringAnswersTheTopLevelNodesInOrder)
{
    std::optional<CreatedNodes> created = Browser().Call<SceneApi::CreateVrmlFromString>(&m_key,
        "#VRML V2.0 utf8\nGroup { children Shape {} }\nTransform { translation 1 0 0 }", "",
        nullptr, std::nullopt);
    ASSERT_TRUE(created);
    const std::vector<RefPtr<Node>>& nodes = created->nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->GetNodeType()->Name(), "Group");
    EXPECT_STREQ(nodes[1]->GetNodeType()->Name(), "Transform");
    EXPECT_TRUE(nodes[0]->IsInitialized());
    EXPECT_EQ(created->madeCount, 3);

    test::Reports reports;
    created = Browser().Call<SceneApi::CreateVrmlFromString>(
        &m_key, "#VRML V2.0 utf8\nGroup {", "", nullptr, std::nullopt);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->nodes.empty());
    int other = 0;
    EXPECT_FALSE(Browser().Call<SceneApi::CreateVrmlFromString>(
        &other, "#VRML V2.0 utf8\n", "", nullptr, std::nullopt));
}

// What a text cost to build counts every node made, inside PROTO instances and the top-level
// nodes alike, in a world whose statements run in parts as it is read too. The caller holds the
// only reference to each node: what it lets go of goes at once, not after the browser's pass. A
// caller's node limit holds over all of a text's runs: a text that wants more makes that many,
// gives none and reports nothing, since its caller says which of its budgets ran out.
TEST_F(WorldRequestTest, CreateVrmlFromStringCountsTheNodesItMadeAndLeavesThemToTheCaller)
{
    const std::string proto
        = "#VRML V2.0 utf8\nPROTO P [] { Group { children [ Group {} Group {} ] } }\n";
    std::string many = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 20000; ++i)
        many += "Group {} ";
    struct Case {
        std::string text;
        std::optional<int64_t> limit;
        std::size_t topLevel;
        int64_t made;
        bool overLimit = false;
    };
    const Case cases[] = {
        { proto + "P {} P {}", std::nullopt, 2, 8 },
        { proto + "Group { children [ P {} P {} P {} ] }", std::nullopt, 1, 13 },
        { proto, std::nullopt, 0, 0 },
        { many, std::nullopt, 20000, 20000 },
        { proto + "P {} P {}", 8, 2, 8 },
        { proto + "P {} P {}", 7, 0, 7, true },
        { proto + "P {} P {}", 0, 0, 0, true },
        { many, 15000, 0, 15000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        test::Reports reports;
        std::optional<CreatedNodes> created
            = Browser().Call<SceneApi::CreateVrmlFromString>(&m_key, c.text, "", nullptr, c.limit);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->nodes.size(), c.topLevel);
        EXPECT_EQ(created->madeCount, c.made);
        EXPECT_EQ(created->overLimit, c.overLimit);
        for (const RefPtr<Node>& node : created->nodes)
            ASSERT_EQ(node->GetRefCount(), 1);
        EXPECT_TRUE(reports.List().empty());
    }
}

TEST_F(WorldRequestTest, CreateVrmlFromUrlFailsOverToItsSecondUrlAndTargetsOnlyEventIns)
{
    test::Reports reports;
    RefPtr<Node> target
        = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr);
    const std::string good = WriteFile("#VRML V2.0 utf8\nShape {}\nTransform {}\n");
    const std::string missing = "file:///nonexistent/orbisk/missing.wrl";
    struct Case {
        const char* eventIn;
        int32_t answer;
    };
    for (const Case& c :
        { Case { "addChildren", 1 }, Case { "children", 1 }, Case { "set_children", 1 },
            Case { "bboxSize", 0 }, Case { "children_changed", 0 }, Case { "nothing", 0 } }) {
        SCOPED_TRACE(c.eventIn);
        EXPECT_EQ(Browser().Call<SceneApi::CreateVrmlFromUrl>(&m_key,
                      std::vector<std::string> { missing, good }, "", target.Get(), c.eventIn,
                      nullptr, HeldBytes()),
            c.answer);
        if (c.answer == 0)
            continue;
        std::vector<std::string> children;
        EXPECT_TRUE(HeadlessBrowser::RunUntil(
            [&] { return (children = TargetChildren()).size() >= 2; }, 10000));
        EXPECT_EQ(children, std::vector<std::string>({ "Shape", "Transform" }));
        // A fresh world for the next case.
        m_world = test::ReadText(kWorld);
        Browser().Post<BrowserControl::SetScene>(&m_key, m_world.Get());
        Browser().Call<SceneApi::SimulationSync>(&m_key);
        target = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr);
    }
    EXPECT_EQ(Browser().Call<SceneApi::CreateVrmlFromUrl>(&m_key, std::vector<std::string> {}, "",
                  target.Get(), "addChildren", nullptr, HeldBytes()),
        0);
    EXPECT_EQ(Browser().Call<SceneApi::CreateVrmlFromUrl>(&m_key, std::vector<std::string> { good },
                  "", nullptr, "addChildren", nullptr, HeldBytes()),
        0);
}

// The URLs of a world script's createVrmlFromURL requests take their places among those its
// browser's scripts asked for until the requests delivered or gave up: past the bound a request
// through the bridge goes nowhere, with a warning, and a host's always goes. Once the loads have
// delivered, the places are free again.
TEST_F(WorldRequestTest, AWorldsCreationsFromUrlsPastTheAskedBoundGoNowhereAndAHostsAlwaysGo)
{
    RefPtr<Node> target
        = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr);
    const std::string url = WriteFile("#VRML V2.0 utf8\nShape {}\n");
    constexpr int64_t kPerRequest = BrowserContext::kMaxAskedCreations / 4;
    const auto ask = [&](Node* caller) {
        return Browser()
            .Call<SceneApi::CreateVrmlFromUrl>(&m_key,
                std::vector<std::string>(static_cast<size_t>(kPerRequest), url), "", target.Get(),
                "addChildren", caller, HeldBytes())
            .value_or(-1);
    };
    test::ReportLog::Clear();
    m_host.holdFetches = true;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(target.Get()), 1) << i;
    EXPECT_TRUE(test::ReportLog::Ids().empty());
    EXPECT_EQ(ask(target.Get()), 0);
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t>({ kMsgCreationsWaiting }));
    EXPECT_EQ(ask(nullptr), 1);
    m_host.StartHeldFetches();
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return TargetChildren().size() >= 5; }, 10000));
    EXPECT_EQ(ask(target.Get()), 1);
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return TargetChildren().size() >= 6; }, 10000));
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t>({ kMsgCreationsWaiting }));
}

// The created nodes were meant for a world that is gone: neither its node nor the new world's
// gets them.
TEST_F(WorldRequestTest, CreateVrmlFromUrlForAReplacedWorldDeliversNothing)
{
    RefPtr<Node> oldTarget
        = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr);
    const std::string url = WriteFile("#VRML V2.0 utf8\nShape {}\n");
    m_host.holdFetches = true;
    ASSERT_EQ(Browser().Call<SceneApi::CreateVrmlFromUrl>(&m_key, std::vector<std::string> { url },
                  "", oldTarget.Get(), "addChildren", nullptr, HeldBytes()),
        1);
    ASSERT_TRUE(HeadlessBrowser::RunUntil([&] { return !m_host.held.empty(); }, 10000));

    m_world = test::ReadText(kWorld);
    Browser().Post<BrowserControl::SetScene>(&m_key, m_world.Get());
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    // The request's own reference to the node goes with the request, once its answer is in.
    const int32_t whileUnderWay = oldTarget->GetRefCount();
    m_host.StartHeldFetches();
    EXPECT_TRUE(
        HeadlessBrowser::RunUntil([&] { return oldTarget->GetRefCount() < whileUnderWay; }, 10000));
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    EXPECT_TRUE(TargetChildren(oldTarget).empty());
    EXPECT_TRUE(TargetChildren().empty());
}

// A world's #BrowserSettings: its right-button menu switch comes as the host's switch, its other
// options as the world's requests.
TEST_F(WorldRequestTest, BrowserSettingsReachTheWindow)
{
    test::TestUIWindow window(&m_key, &m_window);
    ui->RegisterUIWindow(&window, nullptr);
    std::optional<CreatedNodes> created = Browser().Call<SceneApi::CreateVrmlFromString>(&m_key,
        R"(#VRML V2.0 utf8
EXTERNPROTO BrowserSettings [
  exposedField SFString quality
  exposedField SFString qualityWhenMoving
  exposedField SFString popupMenu
] "urn:inet:orbisk.org:BrowserSettings"
BrowserSettings { quality "POOR" qualityWhenMoving "NONE" popupMenu "FALSE" }
)",
        "", nullptr, std::nullopt);
    ASSERT_TRUE(created);
    Browser().Post<SceneApi::ReplaceWorld>(&m_key, created->nodes);
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    // Other notices of the new world come too.
    const auto settings = [&] {
        std::vector<std::string> found;
        for (const std::string& notice : window.notices) {
            if (notice.starts_with("setting") || notice.starts_with("popup"))
                found.push_back(notice);
        }
        return found;
    };
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return settings().size() >= 3; }, 10000));
    EXPECT_EQ(settings(),
        std::vector<std::string>(
            { "setting " + std::to_string(int32_t(BrowserSetting::kQuality)) + " 0",
                "setting " + std::to_string(int32_t(BrowserSetting::kQualityWhenMoving)) + " 3",
                "popup 0" }));
    ui->UnregisterUIWindow(&window);
}

TEST_F(WorldRequestTest, ReplaceWorldShowsAGroupOfTheNodes)
{
    std::optional<CreatedNodes> created = Browser().Call<SceneApi::CreateVrmlFromString>(
        &m_key, "#VRML V2.0 utf8\nDEF A Transform {}", "", nullptr, std::nullopt);
    ASSERT_TRUE(created);
    Browser().Post<SceneApi::ReplaceWorld>(&m_key, created->nodes);
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    Node* root = nullptr;
    Browser().Call<SceneApi::VisitWorld>(
        &m_key, [](Node* shown, void* data) { *static_cast<Node**>(data) = shown; }, &root);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, m_world.Get());
    EXPECT_EQ(Browser().Call<SceneApi::GetNodeByName>(&m_key, "Target").value_or(nullptr), nullptr);
}

} // namespace
} // namespace orbisk
