#include "core/DefEntry.h"
#include "core/MFString.h"
#include "core/SFBool.h"
#include "engine/HeadlessBrowser.h"
#include "engine/HeadlessHost.h"
#include "engine/HeadlessPump.h"
#include "loading/UrlLoaderComponent.h"
#include "nodes/BindableNodes.h"
#include "render/CameraObject.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"
#include "tests/runtime/TestUIHost.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 200;

// A browser with a drawing view, as the control has one, and a UI window that writes down what
// the engine tells it. The test's thread is the UI thread; worlds load from files.
class BrowserWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ReportLog::Clear();
        AssembleEngine({ &test::KeepReports });
        StartSystem();
        m_ui = MwSystem::Instance()->GetUIComponent();
        m_ui->SetHost(&m_host);
        m_pump = std::make_unique<HeadlessPump>();
        m_ui->RegisterUIWindow(&m_window, nullptr);
        Browser().Post<BrowserControl::RegisterBrowser>(Key(), nullptr);
        Loader().Call<LoaderRequests::RegisterControl>(Key());
        Browser().Post<BrowserControl::AttachView>(Key(), nullptr, kWidth, kHeight, nullptr);
    }
    void TearDown() override
    {
        Browser().Call<BrowserControl::UnregisterBrowser>(Key());
        Loader().Call<LoaderRequests::UnregisterControl>(Key());
        m_ui->UnregisterUIWindow(&m_window);
        m_ui->Run();
        m_pump.reset();
        m_ui->SetHost(nullptr);
        StopSystem();
        AssembleEngine({ &test::KeepReports, &test::NoRenderer });
    }

    BrowserKey Key() const { return &m_key; }
    static BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    static UrlLoaderComponent& Loader() { return *MwSystem::Instance()->Get<UrlLoaderComponent>(); }

    // Loads the world and waits until its window has heard that it is shown.
    bool Load(const std::string& text)
    {
        const size_t before = Count("world loaded");
        const std::string path = m_files.Write("world" + std::to_string(++m_worlds) + ".wrl", text);
        m_host.LoadWorld(Key(), FileUrlOf(path));
        return Until([&] { return Count("world loaded") > before; });
    }
    bool Until(const std::function<bool()>& done) { return HeadlessBrowser::RunUntil(done, 20000); }
    // Runs visit on the browser thread at the end of a pass.
    void Visit(const std::function<void(WorldState&)>& visit)
    {
        Browser().Call<SceneApi::VisitWorld>(
            Key(),
            [](Node*, void* data) {
                (*static_cast<const std::function<void(WorldState&)>*>(data))(
                    BrowserContext::Current()->GetWorldState());
            },
            const_cast<std::function<void(WorldState&)>*>(&visit));
    }
    size_t Count(const std::string& notice) const
    {
        return std::count(m_window.notices.begin(), m_window.notices.end(), notice);
    }
    // The notices so far that begin with one of the prefixes, in order; they are forgotten.
    std::vector<std::string> Take(std::initializer_list<std::string_view> prefixes)
    {
        std::vector<std::string> taken;
        for (const std::string& notice : m_window.notices) {
            for (std::string_view prefix : prefixes) {
                if (notice.starts_with(prefix)) {
                    taken.push_back(notice);
                    for (size_t at;
                         !m_long.empty() && (at = taken.back().find(m_long)) != std::string::npos;)
                        taken.back().replace(at, m_long.size(), "<long>");
                    break;
                }
            }
        }
        m_window.notices.clear();
        return taken;
    }
    // The answer of a call, which the registered browser always has.
    template <typename Op, typename... A> typename Op::Reply Ask(A&&... arguments)
    {
        typename Op::CallResult answer = Browser().Call<Op>(Key(), std::forward<A>(arguments)...);
        EXPECT_TRUE(answer.has_value());
        return answer ? std::move(*answer) : typename Op::Reply {};
    }

    UIComponent* m_ui = nullptr;
    HeadlessHost m_host;
    std::unique_ptr<HeadlessPump> m_pump;
    int m_key = 0;
    char m_handle = 0;
    test::TestUIWindow m_window { &m_key, &m_handle };
    test::TemporaryDirectory m_files;
    int m_worlds = 0;
    // A text that Take shortens in what it answers.
    std::string m_long;
};

// The world's notices to the window of the browser: a load resets the splash screen and the
// viewpoint menu, lists the described viewpoints (not one whose description is too long for the
// menu), gives the title and, whenever the current viewpoint changes, the descriptions of its
// neighbours in declaration order; next and previous walk that order.
TEST_F(BrowserWindowTest, TheWorldsNoticesReachItsWindow)
{
    // Too long for the menu by one character; Take writes it as "<long>".
    const std::string tooLong = "<long>";
    m_long = std::string(WorldState::kMaxMenuDescription, 'x');
    ASSERT_TRUE(Load(R"(#VRML V2.0 utf8
WorldInfo { title "Noticed" }
Viewpoint { position 0 0 10 description "a" }
Viewpoint { position 0 0 20 description "b" }
Viewpoint { position 0 0 30 description "c" }
Viewpoint { position 0 0 40 description ")"
        + m_long + R"(" }
Viewpoint { position 0 0 50 }
)"));
    const std::initializer_list<std::string_view> world
        = { "splash", "viewpoint", "current", "title", "description", "world loaded" };
    EXPECT_EQ(Take(world),
        std::vector<std::string>(
            { "splash reset", "viewpoints cleared", "title Noticed", "viewpoint a", "current a|a",
                "viewpoint b", "viewpoint c", "current b|" + tooLong, "world loaded" }));

    // From a: b, c, the one too long for the menu, and back to a; then backwards to c.
    struct Step {
        void (*walk)(BrowserComponent&, BrowserKey);
        std::string current;
    };
    const auto next = [](BrowserComponent& browser, BrowserKey key) {
        browser.Post<ViewOptions::NextViewpoint>(key);
    };
    const auto previous = [](BrowserComponent& browser, BrowserKey key) {
        browser.Post<ViewOptions::PreviousViewpoint>(key);
    };
    for (const Step& step : { Step { next, "current c|a" }, { next, "current " + tooLong + "|b" },
             { next, "current a|c" }, { next, "current b|" + tooLong }, { previous, "current a|c" },
             { previous, "current " + tooLong + "|b" } }) {
        SCOPED_TRACE(step.current);
        step.walk(Browser(), Key());
        ASSERT_TRUE(Until([&] { return !m_window.notices.empty(); }));
        Browser().Call<SceneApi::SimulationSync>(Key());
        m_ui->Run();
        // The viewpoint's own bind tells it once and the walk once more.
        EXPECT_EQ(Take(world), std::vector<std::string>(2, step.current));
    }

    Browser().Post<SceneApi::SetDescription>(Key(), "Described");
    ASSERT_TRUE(Until([&] { return Count("description Described") == 1; }));

    // The next world clears the menu; without a WorldInfo it has no title.
    m_window.notices.clear();
    ASSERT_TRUE(Load("#VRML V2.0 utf8\nViewpoint { description \"only\" }\n"));
    EXPECT_EQ(Take(world),
        std::vector<std::string>({ "splash reset", "viewpoints cleared", "viewpoint only",
            "current only|only", "current only|only", "world loaded" }));
}

// The bound NavigationInfo sets the collision radius, the headlight and the navigation mode and
// tells the window what it offers; a mode the control forces stays, and the user may pick any.
TEST_F(BrowserWindowTest, TheBoundNavigationInfoSetsTheViewAndTellsTheWindow)
{
    struct Case {
        const char* fields;
        bool forced;
        float radius;
        int32_t mode;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        { "avatarSize 0.6 type [ \"EXAMINE\" \"WALK\" ]", false, 0.6f, 3,
            { "headlight 1", "mode 3", "types 10100", "headlight enabled 1" } },
        { "headlight FALSE type [ \"NONE\" \"WALK\" ]", false, 0.25f, 7,
            { "headlight 0", "mode 7", "types 00010", "headlight enabled 0" } },
        { "avatarSize [] type [ \"WALK\" \"NONE\" ]", false, 0.25f, 0,
            { "headlight 1", "mode 0", "types 10000", "headlight enabled 1" } },
        { "type \"ANY\"", false, 0.25f, 0,
            { "headlight 1", "types 00001", "headlight enabled 1" } },
        { "type [ ]", false, 0.25f, 0, { "headlight 1", "types 00000", "headlight enabled 1" } },
        { "avatarSize [ 1.5 2 ] type \"EXAMINE\"", true, 1.5f, 0,
            { "headlight 1", "types 00001", "headlight enabled 1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        m_window.navigationForced = c.forced;
        ASSERT_TRUE(Load("#VRML V2.0 utf8\nNavigationInfo { " + std::string(c.fields) + " }\n"));
        // What the view's scene reset posted comes before the world's headlight.
        std::vector<std::string> notices = Take({ "headlight", "mode", "types" });
        const auto world
            = std::find_if(notices.begin(), notices.end(), [](const std::string& notice) {
                  return notice.starts_with("headlight ") && notice.size() == 11;
              });
        notices.erase(notices.begin(), world);
        EXPECT_EQ(notices, c.notices);
        Visit([&](WorldState&) {
            RenderSceneContext* scene = RenderSceneContext::Current();
            ASSERT_NE(scene, nullptr);
            EXPECT_FLOAT_EQ(scene->GetCollisionRadius(), c.radius);
            auto* view = dynamic_cast<NavigationView*>(scene->GetView());
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->GetNavigationMode(), c.mode);
        });
    }
}

// Field events on the bound NavigationInfo apply at once: a new headlight and a new type list
// are told to the window; the same headlight again changes nothing.
TEST_F(BrowserWindowTest, NavigationInfoFieldEventsAreAppliedAtOnce)
{
    ASSERT_TRUE(Load("#VRML V2.0 utf8\nDEF N NavigationInfo { type \"WALK\" }\n"));
    m_window.notices.clear();
    struct Step {
        std::function<void(NavigationInfoNode&)> change;
        std::vector<std::string> notices;
    };
    const Step steps[] = {
        { [](NavigationInfoNode& n) { n.SetHeadlight(SFBool(false)); },
            { "headlight 0", "mode 0", "types 10000", "headlight enabled 0" } },
        { [](NavigationInfoNode& n) { n.SetHeadlight(SFBool(false)); }, {} },
        { [](NavigationInfoNode& n) {
             const char* types[] = { "EXAMINE" };
             n.SetType(MFString(types, 1));
         },
            { "headlight 0", "mode 3", "types 00100", "headlight enabled 0" } },
    };
    for (const Step& step : steps) {
        Visit([&](WorldState& world) {
            auto* node = As<NavigationInfoNode>(world.FindDefNode("N"));
            ASSERT_NE(node, nullptr);
            step.change(*node);
        });
        Browser().Call<SceneApi::SimulationSync>(Key());
        m_ui->Run();
        EXPECT_EQ(Take({ "headlight", "mode", "types" }), step.notices);
    }
}

// The host's queries speak the scene's right-handed coordinates while the renderer's are
// left-handed: a box's centre and a point given to or taken from the viewport have their z
// negated on the way. The default camera stands at (0, 0, 10) looking down -z.
TEST_F(BrowserWindowTest, BoxesAndViewportPointsAreInTheScenesCoordinates)
{
    ASSERT_TRUE(Load(R"(#VRML V2.0 utf8
PROTO Moved [ ] { Transform { translation -1 -2 -3 children Shape { geometry Box { } } } }
DEF T Transform { translation 1 2 3 children Shape { geometry Box { size 2 4 6 } } }
DEF P Moved { }
DEF I WorldInfo { }
)"));
    struct Box {
        const char* name;
        std::vector<float> centreAndSize;
    };
    for (const Box& c : { Box { "T", { 1, 2, 3, 2, 4, 6 } }, { "P", { -1, -2, -3, 2, 2, 2 } },
             { "I", { 0, 0, 0, 0, 0, 0 } } }) {
        SCOPED_TRACE(c.name);
        RefPtr<Node> node
            = Browser().Call<SceneApi::GetNodeByName>(Key(), c.name).value_or(nullptr);
        ASSERT_NE(node, nullptr);
        const NodeBox answer = Ask<SceneApi::GetBoundingBox>(node.Get());
        const float box[] = { answer.centre.x, answer.centre.y, answer.centre.z, answer.size.x,
            answer.size.y, answer.size.z };
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(box[i], c.centreAndSize[i], 1e-4) << "value " << i;
    }

    struct Point {
        Vec3f world;
        float depth;
    };
    for (const Point& c : { Point { { 1, 0, 5 }, 5 }, { { 1, 0, -5 }, 15 }, { { 0, 2, 0 }, 10 } }) {
        SCOPED_TRACE(c.depth);
        const std::array<float, 4> screen = Ask<SceneApi::WorldToViewport>(c.world);
        // The fourth value is the distance in front of the camera; x and y over it are pixels.
        EXPECT_NEAR(screen[3], c.depth, 1e-3);
        EXPECT_EQ(screen[0] / screen[3] > kWidth / 2.0f, c.world.x > 0);
        EXPECT_EQ(screen[1] / screen[3]<kHeight / 2.0f, c.world.y> 0);
        const Vec3f back = Ask<SceneApi::ViewportToWorld>(screen);
        EXPECT_NEAR(back.x, c.world.x, 1e-3);
        EXPECT_NEAR(back.y, c.world.y, 1e-3);
        EXPECT_NEAR(back.z, c.world.z, 1e-3);
    }
}

// The host's picks report the first node it registered at or above the geometry under the
// point, or none; the hit point is the renderer's.
TEST_F(BrowserWindowTest, PicksReportTheNearestRegisteredNodeAboveTheHit)
{
    ASSERT_TRUE(Load(R"(#VRML V2.0 utf8
DEF Both Group { children [
  DEF Left Transform { translation -2 0 0 children Shape { geometry Box { } } }
  DEF Right Transform { translation 2 0 0 children Shape { geometry Box { } } }
] }
)"));
    // The boxes' front faces, 9 units from the camera, at pixels 46 and 154 of the middle row.
    constexpr int32_t kLeft = 46, kRight = 154, kMiddle = 100;
    auto pick = [&](int32_t x, int32_t y) { return Ask<SceneApi::Pick>(x, y).result; };
    auto name = [](const PickResult& result) -> std::string {
        const DefEntry* entry = result.node ? result.node->GetInstanceDecl() : nullptr;
        return entry && entry->Name() ? entry->Name() : result.node ? "?" : "none";
    };
    EXPECT_EQ(name(pick(kLeft, kMiddle)), "none") << "nothing registered yet";

    Browser().Post<SceneApi::RegisterPickNode>(
        Key(), Browser().Call<SceneApi::GetNodeByName>(Key(), "Left").value_or(nullptr).Get());
    const PickResult left = pick(kLeft, kMiddle);
    EXPECT_EQ(name(left), "Left");
    EXPECT_NEAR(left.point[0], -2, 0.05);
    EXPECT_NEAR(left.point[1], 0, 0.05);
    EXPECT_NEAR(left.point[2], 1, 0.05) << "the front face, in world coordinates";
    EXPECT_EQ(name(pick(kRight, kMiddle)), "none");

    Browser().Post<SceneApi::RegisterPickNode>(
        Key(), Browser().Call<SceneApi::GetNodeByName>(Key(), "Both").value_or(nullptr).Get());
    struct Case {
        int32_t x;
        int32_t y;
        const char* node;
    };
    for (const Case& c : { Case { kLeft, kMiddle, "Left" }, { kRight, kMiddle, "Both" },
             { kMiddle, kMiddle, "none" }, { kLeft, 20, "none" } }) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(name(pick(c.x, c.y)), c.node);
    }
}

// A Viewpoint bound with jump FALSE takes the camera along with the offset the user gave it;
// one with jump TRUE puts the camera onto itself.
TEST_F(BrowserWindowTest, AViewpointWithoutJumpKeepsTheCamerasOffset)
{
    ASSERT_TRUE(Load(R"(#VRML V2.0 utf8
DEF A Viewpoint { position 0 0 10 }
DEF B Viewpoint { position 5 0 10 jump FALSE }
DEF C Viewpoint { position -5 0 10 }
)"));
    struct Step {
        const char* bind;
        Vec3f offset;
        Vec3f camera;
    };
    for (const Step& step : { Step { "B", { 1, 2, 0 }, { 6, 2, 10 } },
             { "C", { 1, 2, 0 }, { -5, 0, 10 } }, { "B", { 0, -1, 0 }, { 5, -1, 10 } } }) {
        SCOPED_TRACE(step.bind);
        Visit([&](WorldState& world) {
            // The user's move: the camera's offset from the bound viewpoint.
            auto* view = dynamic_cast<RenderView*>(BrowserContext::Current()->GetView());
            ASSERT_NE(view, nullptr);
            view->GetCamera()->SetPosition(step.offset.x, step.offset.y, -step.offset.z);
            auto* viewpoint = As<ViewpointNode>(world.FindDefNode(step.bind));
            ASSERT_NE(viewpoint, nullptr);
            viewpoint->SetBind(SFBool(true));
        });
        const std::optional<CameraInfo> info = Browser().Call<SceneApi::GetCameraInfo>(Key());
        ASSERT_TRUE(info.has_value());
        EXPECT_NEAR(info->position.x, step.camera.x, 1e-3);
        EXPECT_NEAR(info->position.y, step.camera.y, 1e-3);
        EXPECT_NEAR(info->position.z, step.camera.z, 1e-3);
    }
}

// The bound Fog fogs the scene; when the last Fog leaves the stack the fog is off. A white box
// ten units away is all fog colour in a fog of range 5.
TEST_F(BrowserWindowTest, UnbindingTheLastFogTurnsTheFogOff)
{
    ASSERT_TRUE(Load(R"(#VRML V2.0 utf8
DEF Red Fog { color 1 0 0 visibilityRange 5 }
DEF Green Fog { color 0 1 0 visibilityRange 5 }
Shape {
  appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 1 1 } }
  geometry Box { size 4 4 4 }
}
)"));
    struct Step {
        const char* fog;
        bool bind;
        uint8_t rgb[3];
    };
    const Step steps[] = {
        { nullptr, false, { 255, 0, 0 } },
        { "Green", true, { 0, 255, 0 } },
        { "Green", false, { 255, 0, 0 } },
        { "Red", false, { 255, 255, 255 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.fog ? step.fog : "loaded") + (step.bind ? " bound" : ""));
        Visit([&](WorldState& world) {
            if (step.fog) {
                auto* fog = As<FogNode>(world.FindDefNode(step.fog));
                ASSERT_NE(fog, nullptr);
                fog->SetBind(SFBool(step.bind));
            }
        });
        Visit([&](WorldState&) {
            std::unique_ptr<DibSnapshot> picture
                = BrowserContext::Current()->GetView()->RenderToDib(kWidth, kHeight);
            ASSERT_NE(picture, nullptr);
            const uint8_t* centre = &picture->bits[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
            EXPECT_NEAR(centre[2], step.rgb[0], 8);
            EXPECT_NEAR(centre[1], step.rgb[1], 8);
            EXPECT_NEAR(centre[0], step.rgb[2], 8);
        });
    }
}

} // namespace
} // namespace orbisk
