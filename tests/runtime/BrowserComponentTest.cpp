#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/CompileService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"
#include "runtime/StreamMessages.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/runtime/TestUIHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::RecordingView;
using test::RecordingViews;

// The pass is driven on the test's thread, so what each pass does is deterministic.
class BrowserComponentPassTest : public testing::Test {
protected:
    BrowserComponentPassTest()
    {
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        test::ReportLog::Clear();
    }
    ~BrowserComponentPassTest() override
    {
        for (int i = 0; i < 70; ++i)
            Unregister(Key(i));
        RecordingViews::Forget();
        test::g_engine->Assemble();
    }

    BrowserKey Key(int i) { return &m_keysStorage[i]; }
    RmPresentTarget* Window(int i) { return &m_windows[i]; }

    // Registers browser i with a recording view.
    RecordingView& Open(int i)
    {
        browser.Post<BrowserControl::RegisterBrowser>(Key(i), nullptr);
        browser.Post<BrowserControl::AttachView>(Key(i), Window(i), 640, 480, nullptr);
        browser.DispatchAll();
        RecordingView* view = RecordingViews::Find(Window(i));
        EXPECT_NE(view, nullptr);
        return *view;
    }
    void Unregister(BrowserKey key)
    {
        RefPtr<MwSyncRequest> request = browser.PostCall<BrowserControl::UnregisterBrowser>(key);
        browser.DispatchAll();
        EXPECT_TRUE(request->IsAnswered());
    }
    WorldState& World(int i) { return BrowserTable::Find(Key(i))->GetWorldState(); }
    // Every message posted so far, then a pass.
    void Pass()
    {
        browser.DispatchAll();
        browser.Run();
    }
    // Browser 0's host steps its world's time until the system clock reads stopAt: the scene
    // time its frames reached, -1 when the step was not answered.
    double Step(double seconds, double stopAt)
    {
        RefPtr<BrowserCall<BrowserControl::StepScene>> call
            = browser.PostCall<BrowserControl::StepScene>(Key(0), seconds, stopAt);
        browser.DispatchAll();
        EXPECT_TRUE(call->IsAnswered());
        return call->TakeReply().value_or(-1);
    }

    BrowserComponent browser;

private:
    int m_keysStorage[70] = {};
    test::TestViewWindow m_windows[70];
};

TEST_F(BrowserComponentPassTest, TwoBrowsersGetTheLatestResizeAndPointerOncePerPass)
{
    RecordingView& first = Open(0);
    RecordingView& second = Open(1);
    browser.Post<ViewInput::Resize>(Key(0), 10, 10);
    browser.Post<ViewInput::Resize>(Key(0), 20, 30);
    browser.Post<ViewInput::Resize>(Key(1), 5, 5);
    browser.Post<ViewInput::Resize>(Key(5), 1, 1);
    for (int i = 0; i < 10; ++i)
        browser.Post<ViewInput::MouseMove>(Key(0), i, 100 + i, 0);
    browser.Run();
    EXPECT_EQ(first.resizes, std::vector<RecordingView::Size>({ { 20, 30 } }));
    EXPECT_EQ(second.resizes, std::vector<RecordingView::Size>({ { 5, 5 } }));
    EXPECT_EQ(first.moves, std::vector<RecordingView::Move>({ { 9, 109 } }));
    EXPECT_TRUE(second.moves.empty());

    // The latest pointer stays applied, so a held drag keeps moving; resizes are applied once.
    browser.Run();
    EXPECT_EQ(first.moves.size(), 2u);
    EXPECT_EQ(first.moves.back(), (RecordingView::Move { 9, 109 }));
    EXPECT_EQ(first.resizes.size(), 1u);

    // A pointer in the other browser takes over.
    browser.Post<ViewInput::MouseMove>(Key(1), 7, 8, 0);
    browser.Run();
    EXPECT_EQ(first.moves.size(), 2u);
    EXPECT_EQ(second.moves, std::vector<RecordingView::Move>({ { 7, 8 } }));
}

TEST_F(
    BrowserComponentPassTest, ABrowserWithRenderingDisabledRunsItsCascadeButIsNotDrawnUntilEnabled)
{
    RecordingView& view = Open(0);
    Pass();
    EXPECT_EQ(view.renders, 0) << "nothing asked for a frame";

    browser.Post<ViewOptions::SetFullColor>(Key(0), true);
    Pass();
    EXPECT_EQ(view.renders, 1) << "a changed option draws once";
    Pass();
    EXPECT_EQ(view.renders, 1);

    browser.Post<SceneApi::DisableRendering>(Key(0));
    browser.Post<SceneApi::DisableRendering>(Key(0));
    browser.Post<ViewOptions::SetDithering>(Key(0), true);
    const double before = World(0).GetEventManager().GetNow();
    Pass();
    EXPECT_GT(World(0).GetEventManager().GetNow(), before) << "the cascade still runs";
    EXPECT_EQ(view.renders, 1);
    browser.Post<SceneApi::EnableRendering>(Key(0));
    Pass();
    EXPECT_EQ(view.renders, 1) << "one disable still holds";
    browser.Post<SceneApi::EnableRendering>(Key(0));
    Pass();
    EXPECT_EQ(view.renders, 2) << "the dirty flag waited for rendering to resume";
    Pass();
    EXPECT_EQ(view.renders, 2);

    // More enables than disables do not bank a disable.
    browser.Post<SceneApi::EnableRendering>(Key(0));
    browser.Post<SceneApi::DisableRendering>(Key(0));
    browser.Post<ViewOptions::SetDithering>(Key(0), false);
    Pass();
    EXPECT_EQ(view.renders, 2);
}

// A held button may move the view without any new message (a study step falls due): idle passes
// come quickly while it is held and wait for messages again once it is released.
TEST_F(BrowserComponentPassTest, IdlePassesComeQuicklyOnlyWhileAButtonIsHeld)
{
    RecordingView& view = Open(0);
    Pass();
    Pass();
    ASSERT_EQ(view.renders, 0) << "the passes are idle";

    browser.Post<ViewInput::MouseDown>(Key(0), 5, 6, 0);
    Pass();
    ASSERT_EQ(view.buttons.size(), 1u);
    WallClock clock;
    int passes = 0;
    while (clock.Now() < 0.2) {
        browser.Run();
        ++passes;
    }
    EXPECT_GE(passes, 5) << "an idle pass with the button held waited for a message";
    EXPECT_EQ(view.moves.back(), (RecordingView::Move { 5, 6 })) << "each pass applies the pointer";

    browser.Post<ViewInput::MouseUp>(Key(0), 5, 6);
    Pass();
    ASSERT_EQ(view.buttons.size(), 2u);
    clock.Reset(0);
    browser.Run();
    EXPECT_GE(clock.Now(), 0.15) << "a released pointer left the idle pass polling";
}

// The message that ends an idle pass's wait is handled with those that came with it, in passes
// that draw nothing as in others: a world whose script's loads answer several times a pass has its
// answers handled as they come. The pass after an idle one used to take one message, and the
// rest waited for the passes after, more of them each pass.
TEST_F(BrowserComponentPassTest, APassAfterAnIdleOneHandlesWhatWaits)
{
    RecordingView& view = Open(0);
    browser.Post<SceneApi::DisableRendering>(Key(0));
    Pass();
    Pass();
    ASSERT_EQ(view.renders, 0) << "the passes are idle";
    for (int pass = 1; pass <= 3; ++pass) {
        for (int i = 1; i <= 4; ++i)
            browser.Post<ViewInput::Resize>(Key(0), 10 * pass + i, 10 * pass + i);
        browser.Run();
        ASSERT_EQ(view.resizes.size(), size_t(pass));
        EXPECT_EQ(view.resizes.back(), (RecordingView::Size { 10 * pass + 4, 10 * pass + 4 }));
        EXPECT_EQ(browser.QueueCount(), 0);
    }
    EXPECT_EQ(view.renders, 0);
}

TEST_F(BrowserComponentPassTest, RequestsReachTheViewOfTheirBrowserOnly)
{
    RecordingView& first = Open(0);
    RecordingView& second = Open(1);
    browser.Post<ViewOptions::SetHeadlight>(Key(0), false);
    browser.Post<ViewOptions::SetGraphicsMode>(Key(0), 1);
    browser.Post<ViewOptions::SetNavigationMode>(Key(0), 3);
    browser.Post<ViewOptions::RestoreView>(Key(0));
    browser.Post<ViewOptions::SetAutoRotateAll>(nullptr, true);
    browser.Post<ViewInput::MouseDown>(Key(1), 4, 5, 1);
    browser.Post<ViewInput::MouseUp>(Key(1), 4, 5);
    browser.Post<ViewInput::Paint>(Key(5));
    browser.DispatchAll();
    EXPECT_EQ(first.log,
        std::vector<std::string>(
            { "headlight off", "quality 1", "mode 3", "restore", "auto rotation on" }));
    EXPECT_EQ(second.log, std::vector<std::string>({ "auto rotation on" }));
    EXPECT_EQ(second.buttons, std::vector<RecordingView::Move>({ { 4, 5 }, { -4, -5 } }));
}

// A port that says no more than whether its browser is being let go of.
class ClosingPort final : public BrowserPort {
public:
    using BrowserPort::BrowserPort;
    bool PostToBrowser(MwMessage&) override { return false; }
    Outcome CallBrowser(MwSyncRequest&) override { return Outcome::kNoEngine; }
    bool PostToComponent(MwSystem::Slot, MwMessage&) override { return false; }
    Outcome CallComponent(MwSystem::Slot, MwSyncRequest&) override { return Outcome::kNoEngine; }
    bool ReachesBrowser() override { return false; }
};

// Once a browser is being let go of, the scene requests still waiting for it are dropped undone
// and its queries answered with nothing; its control's requests still run, and another browser's
// scene requests are carried out.
TEST_F(BrowserComponentPassTest, ABrowserBeingLetGoOfDropsItsWaitingSceneRequests)
{
    const RefPtr<BrowserPort> port(new ClosingPort(Key(0)));
    browser.Post<BrowserControl::RegisterBrowser>(Key(0), port.Get());
    browser.Post<BrowserControl::AttachView>(Key(0), Window(0), 640, 480, nullptr);
    browser.DispatchAll();
    RecordingView* closing = RecordingViews::Find(Window(0));
    ASSERT_NE(closing, nullptr);
    RecordingView& other = Open(1);
    port->StopScripts();
    for (BrowserKey key : { Key(0), Key(1) }) {
        browser.Post<ViewOptions::SetNavigationMode>(key, 3);
        browser.Post<ViewOptions::SetHeadlight>(key, false);
    }
    RefPtr<BrowserCall<SceneApi::GetWorldUrl>> closingUrl
        = browser.PostCall<SceneApi::GetWorldUrl>(Key(0));
    RefPtr<BrowserCall<SceneApi::GetWorldUrl>> otherUrl
        = browser.PostCall<SceneApi::GetWorldUrl>(Key(1));
    Pass();
    EXPECT_EQ(closing->log, std::vector<std::string>({ "headlight off" }));
    EXPECT_EQ(other.log, std::vector<std::string>({ "mode 3", "headlight off" }));
    ASSERT_TRUE(closingUrl->IsAnswered() && otherUrl->IsAnswered());
    EXPECT_EQ(closingUrl->TakeReply(), std::nullopt);
    EXPECT_EQ(otherUrl->TakeReply(), std::optional<std::string>(""));
}

TEST_F(BrowserComponentPassTest, RegistrationBeyondTheTableIsRefusedWithAReport)
{
    for (int i = 0; i < BrowserTable::kMaxBrowsers; ++i)
        browser.Post<BrowserControl::RegisterBrowser>(Key(i), nullptr);
    browser.DispatchAll();
    EXPECT_TRUE(test::ReportLog::Kept().empty());
    browser.Post<BrowserControl::RegisterBrowser>(Key(BrowserTable::kMaxBrowsers), nullptr);
    browser.DispatchAll();
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t> { kMsgTooManyBrowsers });
    EXPECT_FALSE(browser.HasInstance(Key(BrowserTable::kMaxBrowsers)));
    EXPECT_EQ(BrowserTable::Count(), BrowserTable::kMaxBrowsers);
}

// An Inline's end of its requests: what it was handed.
class RecordingInline : public InlineLoadTarget {
public:
    void OnUrlLoaded(Node* scene, std::string_view requestUrl) override
    {
        scenes.push_back(scene);
        urls.emplace_back(requestUrl);
        initialized.push_back(scene && scene->IsInitialized());
    }
    std::vector<Node*> scenes;
    std::vector<std::string> urls;
    std::vector<bool> initialized;
};

TEST_F(BrowserComponentPassTest, AnInlineResultForAReplacedWorldIsDropped)
{
    RecordingView& view = Open(0);
    RefPtr<ProtoInstance> first = test::ReadText("#VRML V2.0 utf8\nInline { url \"a.wrl\" }");
    RefPtr<ProtoInstance> second = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    RefPtr<ProtoInstance> inlined = test::ReadText("#VRML V2.0 utf8\nShape {}");
    browser.Post<BrowserControl::SetScene>(Key(0), first.Get());
    Pass();
    ASSERT_EQ(view.worlds, std::vector<Node*>({ first.Get() }));
    Node* inlineNode = test::RootNodes(first.Get()).at(0);

    RecordingInline target;
    using Request = MwCall<CompileRequests::CompileInline>;
    auto ask = [&] {
        return RefPtr<Request>(new Request(nullptr, Key(0), "file:///a.wrl",
            browser.GetInstanceSerial(Key(0)), inlineNode, &target));
    };
    auto answer = [&](Request* request, Node* scene) {
        auto* result = new MwAnswer<CompileRequests::CompileInline>(RefPtr<Node>(scene));
        result->SetCookie(request);
        browser.Post(result);
        Pass();
    };
    const int32_t references = inlineNode->GetRefCount();
    RefPtr<Request> early = ask();
    EXPECT_EQ(inlineNode->GetRefCount(), references + 1);
    browser.Post<BrowserControl::SetScene>(Key(0), second.Get());
    Pass();
    answer(early.Get(), inlined.Get());
    EXPECT_TRUE(target.scenes.empty()) << "the world the Inline was in is gone";
    EXPECT_EQ(inlineNode->GetRefCount(), references) << "the request let the Inline go";
    EXPECT_FALSE(inlined->IsInitialized());

    RefPtr<Request> current = ask();
    answer(current.Get(), inlined.Get());
    EXPECT_EQ(target.scenes, std::vector<Node*>({ inlined.Get() }));
    EXPECT_EQ(target.initialized, std::vector<bool>({ true }));
    RefPtr<Request> failed = ask();
    answer(failed.Get(), nullptr);
    EXPECT_EQ(target.scenes.back(), nullptr) << "a failure reaches the Inline too";
}

TEST_F(BrowserComponentPassTest, EachNewWorldIsDrawnOnlyOnceTheUISideHasSeenIt)
{
    RecordingView& view = Open(0);
    // The UI side of one control, answering world-loaded notices as the control's does.
    test::TestUIHost host;
    UIComponent ui;
    ui.SetHost(&host);
    ui.SetBrowserComponent(&browser);
    char page = 0;
    test::TestUIWindow window(Key(0), Window(0));
    ui.RegisterUIWindow(&window, &page);
    for (const char* name : { "First", "Second", "Third" }) {
        SCOPED_TRACE(name);
        RefPtr<ProtoInstance> world
            = test::ReadText(std::string("#VRML V2.0 utf8\nDEF ") + name + " Group {}");
        browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
        Pass();
        EXPECT_EQ(view.worlds.back(), world.Get());
        EXPECT_FALSE(view.IsWorldReady()) << "shown, but not yet seen by the UI side";
        // What showing the world tells the UI side (the recording view does not).
        ui.Post<UINotice::WorldLoaded>(Key(0));
        ui.Run();
        Pass();
        EXPECT_TRUE(view.IsWorldReady());
    }
    ui.UnregisterUIWindow(&window);
}

TEST_F(BrowserComponentPassTest, ASnapshotIsTheViewsPictureAndABrowserThatIsGoneGetsNone)
{
    RecordingView& view = Open(0);
    RefPtr<BrowserCall<BrowserControl::DrawSnapshot>> drawn
        = browser.PostCall<BrowserControl::DrawSnapshot>(Key(0), 40, 30);
    RefPtr<BrowserCall<BrowserControl::DrawSnapshot>> gone
        = browser.PostCall<BrowserControl::DrawSnapshot>(Key(9), 40, 30);
    browser.Post<BrowserControl::RegisterBrowser>(Key(1), nullptr);
    RefPtr<BrowserCall<BrowserControl::DrawSnapshot>> viewless
        = browser.PostCall<BrowserControl::DrawSnapshot>(Key(1), 40, 30);
    browser.DispatchAll();

    ASSERT_TRUE(drawn->IsAnswered());
    std::optional<std::unique_ptr<DibSnapshot>> picture = drawn->TakeReply();
    ASSERT_TRUE(picture.has_value());
    ASSERT_NE(*picture, nullptr);
    EXPECT_EQ((*picture)->header.biWidth, 40);
    EXPECT_EQ((*picture)->header.biHeight, -30);
    EXPECT_EQ(view.log.back(), "snapshot 40x30");

    ASSERT_TRUE(gone->IsAnswered());
    EXPECT_FALSE(gone->TakeReply().has_value()) << "no answer: the control stops waiting";
    ASSERT_TRUE(viewless->IsAnswered());
    std::optional<std::unique_ptr<DibSnapshot>> blank = viewless->TakeReply();
    ASSERT_TRUE(blank.has_value()) << "registered, so answered";
    EXPECT_EQ(*blank, nullptr) << "but there is no view to draw";
}

// A step's stop time that never comes.
constexpr double kNoStop = std::numeric_limits<double>::infinity();

TEST_F(BrowserComponentPassTest, AStepMovesTheClockThatFarAndThePassesLeaveTheWorldThere)
{
    Open(0);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
    Pass();
    auto step = [&](double seconds) {
        RefPtr<BrowserCall<BrowserControl::StepScene>> call
            = browser.PostCall<BrowserControl::StepScene>(Key(0), seconds, kNoStop);
        browser.DispatchAll();
        EXPECT_TRUE(call->IsAnswered() && call->TakeReply());
        return World(0).GetEventManager().GetNow();
    };
    const double before = World(0).GetEventManager().ReadClock();
    const double stepped = step(2.0);
    EXPECT_GE(stepped - 2.0, before);
    EXPECT_LE(stepped - 2.0, World(0).GetEventManager().ReadClock());
    Pass();
    Pass();
    EXPECT_EQ(World(0).GetEventManager().GetNow(), stepped) << "no cascade of the passes";

    // The next steps go on from the time the last one reached, whatever the host's own time
    // meanwhile: 0, and a length that is no length, run one cascade at that time.
    for (double seconds : { 0.0, -5.0, std::nan("") }) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(step(seconds), stepped);
    }
    EXPECT_DOUBLE_EQ(step(1.0), stepped + 1.0);

    // A new world runs on the passes again, at the time of its own clock.
    RefPtr<ProtoInstance> next = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    browser.Post<BrowserControl::SetScene>(Key(0), next.Get());
    browser.DispatchAll();
    const double beforePass = World(0).GetEventManager().ReadClock();
    Pass();
    EXPECT_GE(World(0).GetEventManager().GetNow(), beforePass);
    EXPECT_LE(World(0).GetEventManager().GetNow(), World(0).GetEventManager().ReadClock());

    // A browser that is not registered is not answered.
    RefPtr<BrowserCall<BrowserControl::StepScene>> gone
        = browser.PostCall<BrowserControl::StepScene>(Key(9), 1.0, kNoStop);
    browser.DispatchAll();
    ASSERT_TRUE(gone->IsAnswered());
    EXPECT_FALSE(gone->TakeReply());
}

// Work of the world that takes many passes: each resume lists it again, until none is left.
int g_passesOfWork = 0;
WorldState* g_workingWorld = nullptr;
void ResumeWork(Node& node)
{
    if (--g_passesOfWork > 0)
        g_workingWorld->AddWaitingWork(node, &ResumeWork);
}

// A step whose host's time is up ends with the pass under way, the frame it was in left as it
// stands, and answers the scene time its frames reached; the next step goes on from there, the
// work left waiting first.
TEST_F(BrowserComponentPassTest, AStepWhoseTimeIsUpEndsWithItsPassWhereTheWorldStands)
{
    Open(0);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
    Pass();
    EventManager& events = World(0).GetEventManager();
    const double shown = events.GetNow();
    g_workingWorld = &World(0);
    g_passesOfWork = 1000;
    World(0).AddWaitingWork(*world, &ResumeWork);

    // Past its stop time a step runs one pass: the work of the frame before still waits, so no
    // frame of the step has begun.
    EXPECT_EQ(Step(10.0, SystemSeconds() - 1), 0.0);
    EXPECT_EQ(g_passesOfWork, 999);
    EXPECT_EQ(events.GetNow(), shown);

    // Without a stop the waiting work is done first, then every frame of the step comes.
    EXPECT_EQ(Step(1.0, kNoStop), 1.0);
    EXPECT_EQ(g_passesOfWork, 0);
    EXPECT_FALSE(World(0).HasWaitingWork());
    const double reached = events.GetNow();
    EXPECT_GT(reached, shown);

    // With nothing waiting, the step's first frame begins in its one pass.
    // (The scene clock counts from the calendar time: a difference of two readings is exact to
    // a microsecond.)
    EXPECT_NEAR(Step(10.0, SystemSeconds() - 1), kSceneFrameStep, 1e-6);
    EXPECT_DOUBLE_EQ(events.GetNow(), reached + kSceneFrameStep);
    g_workingWorld = nullptr;
}

// Work that counts its resumes and lists nothing again.
int g_resumes = 0;
void CountResume(Node&)
{
    ++g_resumes;
}

// Once its host's stop time has come, a step's pass begins none of the work that waits beyond the
// first piece a pass always takes: the rest waits for the next step, which does it all.
TEST_F(BrowserComponentPassTest, PastItsStopTimeAStepBeginsNoMoreWork)
{
    Open(0);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
    Pass();
    g_resumes = 0;
    for (int i = 0; i < 10; ++i)
        World(0).AddWaitingWork(*world, &CountResume);
    EXPECT_EQ(Step(1.0, SystemSeconds() - 1), 0.0);
    EXPECT_EQ(g_resumes, 1);
    EXPECT_EQ(Step(1.0, kNoStop), 1.0);
    EXPECT_EQ(g_resumes, 10);
}

// A browser whose host holds the clock keeps its world's time where the world was made while the
// passes go on: they handle what comes from outside, at that time, and begin no frame. The host's
// steps move it, from there, and it stands where they left it; a world shown next is held from
// the time it is made.
TEST_F(BrowserComponentPassTest, AHeldClockMovesOnlyWithTheHostsSteps)
{
    Open(0);
    browser.Post<BrowserControl::HoldSceneClock>(Key(0));
    RefPtr<ProtoInstance> world
        = test::ReadText("#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE }\nDEF P Transform {}");
    browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
    browser.DispatchAll();
    EventManager* events = &World(0).GetEventManager();
    const double made = events->GetNow();
    const uint64_t frame = events->GetCascadeStamp().step;
    Node* moved = World(0).FindDefNode("P");
    ASSERT_NE(moved, nullptr);
    RefPtr<EventInTarget> target(
        new EventInTarget(moved, moved->GetNodeType()->FindEventIn("set_translation")->GetIndex()));
    browser.Post<SceneApi::SendEventIn>(
        Key(0), target.Get(), std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f), false);
    for (int i = 0; i < 3; ++i)
        Pass();
    EXPECT_EQ(events->GetCascadeStamp().step, frame) << "a frame of the passes";
    EXPECT_EQ(events->GetNow(), made);
    EXPECT_EQ(events->ReadClock(), made);
    const FieldSlot* changed = moved->FindEventOutSlot("translation_changed");
    ASSERT_NE(changed, nullptr) << "the event from outside was not handled";
    EXPECT_EQ(changed->GetLastSendStamp().time, made);

    RefPtr<BrowserCall<BrowserControl::StepScene>> call
        = browser.PostCall<BrowserControl::StepScene>(Key(0), 1.0, kNoStop);
    browser.DispatchAll();
    ASSERT_TRUE(call->IsAnswered());
    EXPECT_EQ(call->TakeReply(), 1.0);
    EXPECT_DOUBLE_EQ(events->GetNow(), made + 1.0);
    Pass();
    EXPECT_DOUBLE_EQ(events->ReadClock(), made + 1.0);

    RefPtr<ProtoInstance> next = test::ReadText("#VRML V2.0 utf8\nGroup {}");
    browser.Post<BrowserControl::SetScene>(Key(0), next.Get());
    browser.DispatchAll();
    events = &World(0).GetEventManager();
    const double nextMade = events->GetNow();
    Pass();
    Pass();
    EXPECT_EQ(events->GetNow(), nextMade);
    EXPECT_EQ(events->ReadClock(), nextMade);
}

// A message of the operation, for its kind only.
template <typename Op> RefPtr<MwMessage> MessageOf()
{
    return RefPtr<MwMessage>(new BrowserCall<Op>(nullptr, nullptr));
}

TEST_F(BrowserComponentPassTest, EachOperationIsAKindThatSaysWhenTheBrowserThreadHandlesIt)
{
    struct Case {
        RefPtr<MwMessage> message;
        const char* name;
        bool duringWait;
        bool endOfPass;
    };
    const Case cases[] = {
        { MessageOf<SceneApi::GetNodeByName>(), "MwGetNodeByNameMessage", true, true },
        { MessageOf<SceneApi::SimulationSync>(), "MwSimulationSyncMessage", true, true },
        { MessageOf<SceneApi::GetNodeContents>(), "MwGetNodeContentsMessage", true, true },
        { MessageOf<SceneApi::GetCameraInfo>(), "MwGetCameraInfoMessage", true, true },
        { MessageOf<SceneApi::Pick>(), "MwPickMessage", true, false },
        { MessageOf<SceneApi::AddRoute>(), "MwAddRouteMessage", true, false },
        { MessageOf<SceneApi::CreateVrmlFromString>(), "MwCreateVrmlFromStringMessage", true,
            false },
        { MessageOf<SceneApi::UnadviseEventOut>(), "MwUnadviseEventOutMessage", true, false },
        { MessageOf<SceneApi::AdviseEventOut>(), "MwAdviseEventOutMessage", true, false },
        { MessageOf<SceneApi::SendEventIn>(), "MwSendEventInMessage", true, false },
        { MessageOf<SceneApi::EnableRendering>(), "MwEnableRenderingMessage", true, false },
        { MessageOf<SceneApi::DisableRendering>(), "MwDisableRenderingMessage", true, false },
        { MessageOf<ViewOptions::SetNavigationMode>(), "MwSetNavigationModeMessage", true, false },
        { MessageOf<ViewOptions::SetHeadlight>(), "MwSetHeadlightMessage", false, false },
        { MessageOf<ViewInput::MouseDown>(), "MwMouseDownMessage", false, false },
        { MessageOf<BrowserControl::SetWorldReady>(), "MwSetWorldReadyMessage", false, false },
        { MessageOf<BrowserControl::SetActiveBrowser>(), "MwSetActiveBrowserMessage", false,
            false },
        { MessageOf<BrowserControl::UnregisterBrowser>(), "MwUnregisterBrowserMessage", false,
            false },
        { MessageOf<BrowserControl::DrawSnapshot>(), "MwDrawSnapshotMessage", false, false },
        { MessageOf<BrowserControl::StepScene>(), "MwStepSceneMessage", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.message->GetTypeId().Name(), c.name);
        EXPECT_EQ(browser.IsAllowedDuringWait(c.message.Get()), c.duringWait);
        EXPECT_EQ(IsA<MwNodeQueryRequest>(c.message.Get()), c.endOfPass);
    }

    // Every node, field and camera query has an identity of its own.
    const RefPtr<MwMessage> queries[]
        = { MessageOf<SceneApi::SimulationSync>(), MessageOf<SceneApi::GetCurrentSpeed>(),
              MessageOf<SceneApi::GetCurrentFrameRate>(), MessageOf<SceneApi::GetWorldUrl>(),
              MessageOf<SceneApi::GetNodeByName>(), MessageOf<SceneApi::GetNodeType>(),
              MessageOf<SceneApi::GetFieldSlotCount>(), MessageOf<SceneApi::GetFieldCount>(),
              MessageOf<SceneApi::GetFieldSlotValue>(), MessageOf<SceneApi::GetFieldValue>(),
              MessageOf<SceneApi::NodeToString>(), MessageOf<SceneApi::FieldSlotToString>(),
              MessageOf<SceneApi::FieldToString>(), MessageOf<SceneApi::GetCameraInfo>(),
              MessageOf<SceneApi::GetMatrix>(), MessageOf<SceneApi::GetBoundingBox>(),
              MessageOf<SceneApi::LocalToWorld>(), MessageOf<SceneApi::WorldToLocal>(),
              MessageOf<SceneApi::GetNodeDefinition>(), MessageOf<SceneApi::GetNodeContents>() };
    std::set<const TypeIdentity*> identities;
    for (const RefPtr<MwMessage>& query : queries) {
        EXPECT_TRUE(IsA<MwNodeQueryRequest>(query.Get())) << query->GetTypeId().Name();
        identities.insert(&query->GetTypeId());
    }
    EXPECT_EQ(identities.size(), 20u);
}

TEST_F(BrowserComponentPassTest, WorldsWithoutAViewAreShownAndFoundByName)
{
    browser.Post<BrowserControl::RegisterBrowser>(Key(0), nullptr);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nDEF T Transform {}");
    browser.Post<BrowserControl::SetScene>(Key(0), world.Get());
    Pass();
    EXPECT_EQ(World(0).GetSceneRoot(), world.Get());
    ASSERT_NE(World(0).FindDefNode("T"), nullptr);
    EXPECT_STREQ(World(0).FindDefNode("T")->GetNodeType()->Name(), "Transform");
    EXPECT_EQ(World(0).FindDefNode("Nothing"), nullptr);

    // A holder of a node of the replaced world keeps a valid node.
    RefPtr<Node> kept(World(0).FindDefNode("T"));
    world = nullptr;
    browser.Post<BrowserControl::SetScene>(Key(0), nullptr);
    Pass();
    EXPECT_EQ(World(0).GetSceneRoot(), nullptr);
    EXPECT_STREQ(kept->GetNodeType()->Name(), "Transform");
}

// A texture's or a movie's tag: what it was handed, and whether its browser was selected.
class RecordingTag : public MwLoadTag {
public:
    using MwLoadTag::MwLoadTag;
    void OnDecodeResult(ImageResult& result) override
    {
        selected.push_back(BrowserContext::Current() != nullptr);
        if (keep)
            kept = result.TakeImage();
    }
    void OnSoundData(PcmSamples& data) override
    {
        selected.push_back(BrowserContext::Current() != nullptr);
    }
    bool keep = false;
    ImageRecord* kept = nullptr;
    std::vector<bool> selected;
};

int g_freedImages = 0;

void CountFree(ImageRecord*)
{
    ++g_freedImages;
}

TEST_F(BrowserComponentPassTest, MediaAnswersReachTheirTagWithTheBrowserSelectedOrAreFreed)
{
    Open(0);
    g_freedImages = 0;
    ImageRecord* const image = reinterpret_cast<ImageRecord*>(&g_freedImages);
    RefPtr<RecordingTag> current(new RecordingTag(Key(0), browser.GetInstanceSerial(Key(0))));
    RefPtr<RecordingTag> stale(new RecordingTag(Key(0), browser.GetInstanceSerial(Key(0)) - 1));
    RefPtr<RecordingTag> gone(new RecordingTag(Key(9), 0));
    auto post = [&](MwMessage* answer, MwLoadTag* tag) {
        answer->SetCookie(tag);
        browser.Post(answer);
    };
    // Nobody takes these images: each is freed with its message.
    post(new DecodeResult(image, &CountFree, false), current.Get());
    post(new DecodeResult(image, &CountFree, false), stale.Get());
    post(new DecodeResult(image, &CountFree, true), gone.Get());
    post(new SoundData(PcmBlockFormat(), std::make_unique<uint8_t[]>(16), 16), current.Get());
    post(new SoundData(PcmBlockFormat(), std::make_unique<uint8_t[]>(16), 16), gone.Get());
    browser.DispatchAll();
    EXPECT_EQ(g_freedImages, 3);
    EXPECT_EQ(current->selected, std::vector<bool>({ true, true }));
    EXPECT_TRUE(stale->selected.empty());
    EXPECT_TRUE(gone->selected.empty());

    // A tag that keeps its image owns it.
    current->keep = true;
    post(new DecodeResult(image, &CountFree, false), current.Get());
    browser.DispatchAll();
    EXPECT_EQ(g_freedImages, 3);
    EXPECT_EQ(current->kept, image);
}

// What a stream tag hears, in order; a tag whose receiver has gone hears nothing.
class RecordingStreamTag : public MwStreamTag {
public:
    using MwStreamTag::MwStreamTag;
    bool IsCurrent() const override { return current; }
    void OnStreamHeader(uint32_t stream, int32_t type, const std::array<uint8_t, 64>&) override
    {
        Hear("header " + std::to_string(stream) + " " + std::to_string(type));
    }
    void OnStreamData(uint32_t stream, int32_t time, std::vector<uint8_t>& bytes) override
    {
        Hear("data " + std::to_string(stream) + " " + std::to_string(time) + " "
            + std::to_string(bytes.size()));
    }
    void OnStreamValue(uint32_t stream, int32_t value) override
    {
        Hear("value " + std::to_string(stream) + " " + std::to_string(value));
    }
    void OnStreamMark(uint32_t stream) override { Hear("mark " + std::to_string(stream)); }
    void Hear(std::string line)
    {
        heard.push_back(BrowserContext::Current() ? line : line + " unselected");
    }
    bool current = true;
    std::vector<std::string> heard;
};

// Stream messages reach their tag with its browser selected, unless the browser is gone, its
// world was replaced since the tag was made, or the tag's receiver let go of it.
TEST_F(BrowserComponentPassTest, StreamMessagesReachOnlyACurrentTag)
{
    Open(0);
    const int32_t serial = browser.GetInstanceSerial(Key(0));
    RefPtr<RecordingStreamTag> current(new RecordingStreamTag(Key(0), serial));
    RefPtr<RecordingStreamTag> stale(new RecordingStreamTag(Key(0), serial - 1));
    RefPtr<RecordingStreamTag> gone(new RecordingStreamTag(Key(9), 0));
    RefPtr<RecordingStreamTag> released(new RecordingStreamTag(Key(0), serial));
    released->current = false;
    for (MwStreamTag* tag : { current.Get(), stale.Get(), gone.Get(), released.Get() }) {
        PostOp<StreamPosts::StreamHeader>(browser, tag, 3, 1, std::array<uint8_t, 64> {});
        PostOp<StreamPosts::StreamInfo>(browser, tag, 3, 40, std::vector<uint8_t>(10));
        PostOp<StreamPosts::StreamValue>(browser, tag, 3, 250);
        PostOp<StreamPosts::StreamNotify>(browser, tag, 3, 1, 2);
        PostOp<StreamPosts::StreamMark>(browser, tag, 3);
    }
    browser.DispatchAll();
    EXPECT_EQ(current->heard,
        (std::vector<std::string> { "header 3 1", "data 3 40 10", "value 3 250", "mark 3" }));
    EXPECT_TRUE(stale->heard.empty());
    EXPECT_TRUE(gone->heard.empty());
    EXPECT_TRUE(released->heard.empty());
}

// Viewpoints A, B and C are declared in that order with the descriptions "a", "" and "c".
class ViewpointWalkTest : public testing::Test {
protected:
    ViewpointWalkTest()
    {
        for (const char* description : { "a", "", "c" }) {
            RefPtr<Node> viewpoint = m_builder.CreateNode("Viewpoint");
            viewpoint->SetField(viewpoint->GetNodeType()->FindField("description")->GetIndex(),
                std::make_unique<SFString>(description));
            m_world.AddViewpoint(viewpoint.Get());
            m_viewpoints.push_back(viewpoint);
        }
    }
    Node* A() { return m_viewpoints[0].Get(); }
    Node* C() { return m_viewpoints[2].Get(); }

    SceneBuilder m_builder { nullptr, nullptr, &test::Universe() };
    WorldState m_world { nullptr };
    std::vector<RefPtr<Node>> m_viewpoints;
};

TEST_F(ViewpointWalkTest, NextAndPreviousSkipViewpointsWithoutDescriptionAndWrap)
{
    m_world.SetCurrentViewpoint(A());
    EXPECT_EQ(m_world.GetNextViewpointDescription(), "c");
    EXPECT_EQ(m_world.GetPreviousViewpointDescription(), "c");
    m_world.NextViewpoint();
    EXPECT_EQ(m_world.GetCurrentViewpoint(), C());
    m_world.NextViewpoint();
    EXPECT_EQ(m_world.GetCurrentViewpoint(), A());
    m_world.PreviousViewpoint();
    EXPECT_EQ(m_world.GetCurrentViewpoint(), C());
    m_world.BindViewpointByDescription("a");
    EXPECT_EQ(m_world.GetCurrentViewpoint(), A());
    m_world.BindViewpointByDescription("");
    EXPECT_EQ(m_world.GetCurrentViewpoint(), m_viewpoints[1].Get());
    EXPECT_TRUE(m_world.RebindFirstViewpoint());
    EXPECT_EQ(m_world.GetCurrentViewpoint(), A());
}

TEST(WorldStateTest, WithoutViewpointsNothingIsBoundAndTheTextsAreEmpty)
{
    WorldState world(nullptr);
    world.NextViewpoint();
    world.PreviousViewpoint();
    EXPECT_EQ(world.GetCurrentViewpoint(), nullptr);
    EXPECT_EQ(world.GetNextViewpointDescription(), "");
    EXPECT_EQ(world.GetPreviousViewpointDescription(), "");
    EXPECT_FALSE(world.RebindFirstViewpoint());
    EXPECT_FALSE(world.BindInitialViewpoint());
    // A cascade with nothing to do did no work; a reset counts the world.
    EXPECT_EQ(world.RunEventCascade(), WorldState::CascadeWork::kNone);
    world.Reset();
    EXPECT_EQ(world.GetWorldCounter(), 1);
}

// A compile component that keeps the world requests until the test answers them. It answers a
// text at once: one that names a library "late" waited all its caller allowed for it, one that
// names "quick" a quarter of that, and neither library came; any other is made of nothing. It
// keeps what each caller allowed.
class HeldCompiler : public CompileService {
public:
    struct Held {
        std::string url;
        MwReplyLater<RefPtr<Node>> reply;
    };

    static std::vector<Held> Take(size_t count)
    {
        for (;;) {
            {
                std::lock_guard lock(Lock());
                if (Requests().size() >= count)
                    return std::exchange(Requests(), {});
            }
            if (!Arrived().WaitTimeout(10000))
                return {};
        }
    }
    static std::vector<double> TakeServerWaitsAllowed()
    {
        std::lock_guard lock(Lock());
        return std::exchange(ServerWaitsAllowed(), {});
    }
    static void Install(EngineAssembly& engine)
    {
        engine.Hooks<RuntimeHooks>().SetComponentFactory(
            MwSystem::kCompileSlot, [] { return std::unique_ptr<MwComponent>(new HeldCompiler); });
    }

private:
    void OnCompileUrl(
        MwReplyLater<RefPtr<Node>> reply, BrowserKey, std::string_view url, int32_t) override
    {
        std::lock_guard lock(Lock());
        Requests().push_back({ std::string(url), std::move(reply) });
        Arrived().Set();
    }
    RefPtr<Node> OnCreateGroup() override { return nullptr; }
    RefPtr<Node> OnCreateNode(int32_t, OwnedFieldSettings) override { return nullptr; }
    void OnRequestExternProto(BrowserKey, std::vector<String>) override { }
    void OnCompileInline(MwReplyLater<RefPtr<Node>>, BrowserKey, std::string_view, int32_t, Node*,
        InlineLoadTarget*) override
    {
    }
    void OnCompileString(MwReplyLater<CompiledText> reply, BrowserKey, std::string_view text,
        std::string_view, std::optional<int64_t>, LibraryWait wait) override
    {
        {
            std::lock_guard lock(Lock());
            ServerWaitsAllowed().push_back(wait.serverSeconds);
        }
        CompiledText compiled;
        if (text == "late" || text == "quick") {
            compiled.lateLibrary = text;
            compiled.serverWaitSeconds = wait.serverSeconds / (text == "quick" ? 4 : 1);
        }
        reply.Complete(std::move(compiled));
    }

    static std::mutex& Lock()
    {
        static std::mutex s_lock;
        return s_lock;
    }
    static std::vector<Held>& Requests()
    {
        static std::vector<Held> s_requests;
        return s_requests;
    }
    static WaitableEvent& Arrived()
    {
        static WaitableEvent s_arrived;
        return s_arrived;
    }
    static std::vector<double>& ServerWaitsAllowed()
    {
        static std::vector<double> s_allowed;
        return s_allowed;
    }
};

// The engine runs on its own threads; the test waits for answers with synchronous requests.
class BrowserThreadTest : public testing::Test {
protected:
    BrowserThreadTest()
    {
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install, &HeldCompiler::Install });
        test::ReportLog::Clear();
    }
    ~BrowserThreadTest() override
    {
        if (MwSystem::Instance()) {
            Browser().Call<BrowserControl::UnregisterBrowser>(&m_key);
            StopSystem();
        }
        RecordingViews::Forget();
        RecordingViews::Started() = true;
        test::g_engine->Assemble();
    }

    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    RecordingView* Start()
    {
        StartSystem();
        Browser().Post<BrowserControl::RegisterBrowser>(&m_key, nullptr);
        Browser().Post<BrowserControl::AttachView>(&m_key, &m_window, 320, 200, nullptr);
        Browser().Call<SceneApi::SimulationSync>(&m_key);
        return RecordingViews::Find(&m_window);
    }
    // What the view shows and where the world's base URL points, read on the browser thread.
    struct Shown {
        Node* root = nullptr;
        std::string baseUrl;
    };
    Shown ReadWorld()
    {
        Shown shown;
        Browser().Call<SceneApi::VisitWorld>(
            &m_key,
            [](Node* root, void* data) {
                auto& into = *static_cast<Shown*>(data);
                into.root = root;
                Url* base = BrowserContext::Current()->GetWorldState().GetBaseUrl();
                into.baseUrl = base && base->GetText() ? base->GetText() : "";
            },
            &shown);
        return shown;
    }

    int m_key = 0;
    test::TestViewWindow m_window;
};

TEST_F(BrowserThreadTest, OfTwoQuickLoadsTheSecondWorldStaysWhicheverCompileFinishesFirst)
{
    RecordingView* view = Start();
    ASSERT_NE(view, nullptr);
    RefPtr<ProtoInstance> one = test::ReadText("#VRML V2.0 utf8\nDEF One Group {}");
    RefPtr<ProtoInstance> two = test::ReadText("#VRML V2.0 utf8\nDEF Two Group {}");
    for (bool secondFirst : { true, false }) {
        SCOPED_TRACE(secondFirst ? "second compile first" : "first compile first");
        Browser().Post<BrowserControl::WorldUrlOpened>(&m_key, "file:///one.wrl");
        Browser().Post<BrowserControl::WorldUrlOpened>(&m_key, "file:///two.wrl");
        std::vector<HeldCompiler::Held> requests = HeldCompiler::Take(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].url, "file:///one.wrl");
        EXPECT_EQ(ReadWorld().baseUrl, secondFirst ? "" : "file:///two.wrl")
            << "the base URL waits for the world it belongs to";
        auto answer = [&](int i, Node* root) { requests[i].reply.Complete(RefPtr<Node>(root)); };
        if (secondFirst) {
            answer(1, two.Get());
            answer(0, one.Get());
        } else {
            answer(0, one.Get());
            answer(1, two.Get());
        }
        const Shown shown = ReadWorld();
        EXPECT_EQ(shown.root, two.Get());
        EXPECT_EQ(shown.baseUrl, "file:///two.wrl");
        ASSERT_NE(
            Browser().Call<SceneApi::GetNodeByName>(&m_key, "Two").value_or(nullptr), nullptr);
        EXPECT_EQ(
            Browser().Call<SceneApi::GetNodeByName>(&m_key, "One").value_or(nullptr), nullptr);
    }
}

TEST_F(BrowserThreadTest, ANodeQueryIsAnsweredAfterThePassHasRendered)
{
    RecordingView* view = Start();
    ASSERT_NE(view, nullptr);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nDEF T Transform {}");
    Browser().Post<BrowserControl::SetScene>(&m_key, world.Get());
    Browser().Post<ViewOptions::SetHeadlight>(&m_key, true);
    std::vector<std::string>* log = &view->log;
    Browser().Call<SceneApi::VisitWorld>(
        &m_key,
        [](Node*, void* data) { static_cast<std::vector<std::string>*>(data)->push_back("query"); },
        log);
    // The view's log is the browser thread's; the answer to the query makes it ours to read.
    const std::vector<std::string> seen = *log;
    const auto world_ = std::find(seen.begin(), seen.end(), "world");
    const auto render = std::find(world_, seen.end(), "render");
    const auto query = std::find(seen.begin(), seen.end(), "query");
    ASSERT_NE(render, seen.end());
    EXPECT_LT(render - seen.begin(), query - seen.begin());
    EXPECT_NE(Browser().Call<SceneApi::GetNodeByName>(&m_key, "T").value_or(nullptr), nullptr);
}

TEST_F(BrowserThreadTest, ARendererThatCannotStartLeavesTheEngineRunning)
{
    RecordingViews::Started() = false;
    ASSERT_NE(Start(), nullptr);
    RefPtr<ProtoInstance> world = test::ReadText("#VRML V2.0 utf8\nDEF T Transform {}");
    Browser().Post<BrowserControl::SetScene>(&m_key, world.Get());
    EXPECT_NE(Browser().Call<SceneApi::GetNodeByName>(&m_key, "T").value_or(nullptr), nullptr);
    Browser().Call<BrowserControl::UnregisterBrowser>(&m_key);
    EXPECT_EQ(Browser().Call<SceneApi::GetNodeByName>(&m_key, "T").value_or(nullptr), nullptr)
        << "the browser is gone";
}

// The browser thread waits for the libraries from servers that created texts name a pass's time in
// all, whichever browsers, scripts and hosts ask: a text that waited what was left leaves none to
// the texts after it in the pass, one that waited a part leaves the rest, one that waited for no
// library leaves it whole, and the next pass has it anew.
TEST_F(BrowserThreadTest, TheTextsOfAPassShareTheWaitForLibrariesFromServers)
{
    ASSERT_NE(Start(), nullptr);
    int other = 0;
    Browser().Post<BrowserControl::RegisterBrowser>(&other, nullptr);
    struct Asked {
        BrowserKey browser;
        std::string_view text;
    };
    // The texts are asked for by one message of the browser thread, so in one of its passes.
    const auto askInOnePass = [&](std::vector<Asked> texts) {
        Browser().Call<SceneApi::SimulationSync>(&m_key);
        Browser().Call<SceneApi::VisitWorld>(
            &m_key,
            [](Node*, void* data) {
                for (const Asked& asked : *static_cast<std::vector<Asked>*>(data)) {
                    RefPtr<BrowserCall<SceneApi::CreateVrmlFromString>> request
                        = BrowserComponent::MakeRequest<SceneApi::CreateVrmlFromString>(
                            asked.browser, asked.text, std::string_view(),
                            static_cast<Node*>(nullptr), std::optional<int64_t>());
                    request->GetHandler()(*MwSystem::Instance()->GetBrowserComponent(), *request);
                }
            },
            &texts);
        return HeldCompiler::TakeServerWaitsAllowed();
    };
    const double pass = BrowserWorkBudget::GetSecondsPerPass();
    EXPECT_EQ(askInOnePass({ { &m_key, "made" }, { &m_key, "quick" }, { &other, "late" },
                  { &other, "made" }, { &m_key, "late" } }),
        (std::vector<double> { pass, pass, pass - pass / 4, 0, 0 }));
    EXPECT_EQ(askInOnePass({ { &other, "late" }, { &m_key, "late" } }),
        (std::vector<double> { pass, 0 }));
    Browser().Call<BrowserControl::UnregisterBrowser>(&other);
}

// Scene requests from hosts and scripts, handled in the pass on the test's thread.
class SceneRequestTest : public BrowserComponentPassTest {
protected:
    // Browser 0 shows a world in which T routes its translation to U.
    Node& ShowWorld()
    {
        Open(0);
        m_world = test::ReadText("#VRML V2.0 utf8\nDEF T Transform {}\nDEF U Transform {}\n"
                                 "ROUTE T.translation_changed TO U.set_translation\n");
        browser.Post<BrowserControl::SetScene>(Key(0), m_world.Get());
        Pass();
        Node* t = Named("T");
        EXPECT_NE(t, nullptr);
        return *t;
    }
    Node* Named(std::string_view name) { return World(0).FindDefNode(name); }
    static float TranslationX(Node& node)
    {
        return static_cast<SFVec3f*>(node.GetFieldByName("translation"))->GetX();
    }
    static std::unique_ptr<FieldValue> Translation(float x)
    {
        return std::make_unique<SFVec3f>(x, 0.0f, 0.0f);
    }

    RefPtr<ProtoInstance> m_world;
};

TEST_F(SceneRequestTest, ARegisteredThreadsSecondSendToOneEventInInAPassIsDropped)
{
    Node& t = ShowWorld();
    const int32_t setTranslation = t.GetNodeType()->FindEventIn("set_translation")->GetIndex();
    RefPtr<EventInTarget> target(new EventInTarget(&t, setTranslation));
    // Another proxy's target for the same eventIn counts apart.
    RefPtr<EventInTarget> other(new EventInTarget(&t, setTranslation));
    browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), Translation(1), true);
    browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), Translation(2), true);
    browser.Post<SceneApi::SendEventIn>(Key(0), other.Get(), Translation(3), true);
    // A thread outside the registry has every value queued; a browser that is not registered
    // has none.
    browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), Translation(4), false);
    browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), Translation(5), false);
    browser.Post<SceneApi::SendEventIn>(Key(1), target.Get(), Translation(6), false);
    browser.DispatchAll();
    EXPECT_EQ(t.GetQueuedEventCount(), 4);

    browser.Run();
    EXPECT_EQ(t.GetQueuedEventCount(), 0);
    EXPECT_EQ(TranslationX(t), 5.0f);
    // The unregistered thread's values are sent on each in turn, after the registered thread's
    // second value dropped by the eventOut within the frame.
    const FieldSlot* changed = t.FindEventOutSlot("translation_changed");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(static_cast<const SFVec3f*>(changed->GetValue())->GetX(), 5.0f);
    EXPECT_EQ(TranslationX(*Named("U")), 5.0f);
    // The next pass takes the registered thread's value again.
    browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), Translation(7), true);
    browser.DispatchAll();
    EXPECT_EQ(t.GetQueuedEventCount(), 1);
}

TEST_F(SceneRequestTest, AnEventOutReachesItsRoutesAndAStoredFieldSendsNothing)
{
    Node& t = ShowWorld();
    Node* u = Named("U");
    ASSERT_NE(u, nullptr);
    const int32_t changed = t.GetNodeType()->FindEventOut("translation_changed")->GetIndex();
    browser.Post<SceneApi::SendEventOut>(Key(0), &t, changed, Translation(1), true);
    browser.Post<SceneApi::SendEventOut>(Key(0), &t, changed, Translation(2), true);
    Pass();
    EXPECT_EQ(TranslationX(*u), 1.0f) << "the second value of the pass was dropped";

    const FieldSlot* uChanged = u->FindEventOutSlot("translation_changed");
    ASSERT_NE(uChanged, nullptr);
    const double sentAt = uChanged->GetLastSendTime();
    const int32_t translation = u->GetNodeType()->FindField("translation")->GetIndex();
    browser.Post<SceneApi::SetFieldValue>(Key(0), u, translation, Translation(9));
    Pass();
    EXPECT_EQ(TranslationX(*u), 9.0f);
    EXPECT_EQ(uChanged->GetLastSendTime(), sentAt);
}

TEST_F(SceneRequestTest, EventsThatReachOnlyNodesThatDrawNothingDrawNoFrame)
{
    Open(0);
    m_world = test::ReadText("#VRML V2.0 utf8\nDEF T Transform {}\nDEF S Sound {}\n"
                             "DEF Clock TimeSensor { enabled FALSE }\n");
    browser.Post<BrowserControl::SetScene>(Key(0), m_world.Get());
    Pass();
    RecordingView& view = *RecordingViews::Find(Window(0));
    struct Case {
        const char* node;
        const char* eventIn;
        std::unique_ptr<FieldValue> (*value)();
        bool sceneChanged;
        bool drawn;
    };
    auto intensity = [] { return std::unique_ptr<FieldValue>(new SFFloat(0.5f)); };
    auto translation = [] { return Translation(1); };
    auto cycle = [] { return std::unique_ptr<FieldValue>(new SFTime(2.0)); };
    const Case cases[] = {
        { "S", "set_intensity", intensity, false, false },
        { "Clock", "set_cycleInterval", cycle, false, false },
        // The view's own objects changed meanwhile (a texture came in): the frame is drawn.
        { "S", "set_intensity", intensity, true, true },
        { "T", "set_translation", translation, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + "." + c.eventIn);
        Node* node = Named(c.node);
        ASSERT_NE(node, nullptr);
        RefPtr<EventInTarget> target(
            new EventInTarget(node, node->GetNodeType()->FindEventIn(c.eventIn)->GetIndex()));
        view.sceneChanged = c.sceneChanged;
        const int32_t before = view.renders;
        browser.Post<SceneApi::SendEventIn>(Key(0), target.Get(), c.value(), false);
        Pass();
        EXPECT_EQ(view.renders > before, c.drawn);
    }
}

// The credits world is compiled by the engine's own compile component.
class CreditsWorldTest : public testing::Test {
protected:
    CreditsWorldTest()
    {
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        test::ReportLog::Clear();
    }
    ~CreditsWorldTest() override
    {
        if (MwSystem::Instance()) {
            Browser().Call<BrowserControl::UnregisterBrowser>(&m_key);
            StopSystem();
        }
        RecordingViews::Forget();
        test::g_engine->Assemble();
    }
    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }

    int m_key = 0;
    test::TestViewWindow m_window;
};

TEST_F(CreditsWorldTest, TheCreditsWorldReplacesTheWorld)
{
    StartSystem();
    Browser().Post<BrowserControl::RegisterBrowser>(&m_key, nullptr);
    Browser().Post<BrowserControl::AttachView>(&m_key, &m_window, 320, 200, nullptr);
    Browser().Post<SceneApi::ShowCreditsWorld>(&m_key);
    // The handler posts the compiled world to the browser component: a few passes later it is
    // shown.
    RefPtr<Node> credits;
    for (int pass = 0; pass < 50 && !credits; ++pass)
        credits = Browser().Call<SceneApi::GetNodeByName>(&m_key, "Credits").value_or(nullptr);
    EXPECT_NE(credits, nullptr);
    EXPECT_TRUE(test::ReportLog::Ids().empty());
}

} // namespace
} // namespace orbisk
