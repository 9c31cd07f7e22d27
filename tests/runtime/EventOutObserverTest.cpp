#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/SFVec3f.h"
#include "platform/sys/Clock.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/CompileService.h"
#include "runtime/FieldTargets.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::RecordingView;
using test::RecordingViews;

constexpr const char* kRoutedWorld = "#VRML V2.0 utf8\nDEF T Transform {}\nDEF U Transform {}\n"
                                     "ROUTE T.translation_changed TO U.set_translation\n";

// An observer that writes down its calls and runs what the test gives it inside each one.
class RecordingObserver : public EventOutObserver {
public:
    struct Call {
        std::thread::id thread;
        void* userData;
        double timeStamp;
    };
    void Deliver(EventOutTarget&, double timeStamp, void* userData) override
    {
        {
            std::lock_guard lock(m_lock);
            calls.push_back({ std::this_thread::get_id(), userData, timeStamp });
            if (inside)
                inside();
        }
        ++Delivered();
        DeliveredEvent().Set();
    }
    // Every observer's calls, and an event set after each.
    static std::atomic<int>& Delivered()
    {
        static std::atomic<int> s_count { 0 };
        return s_count;
    }
    static WaitableEvent& DeliveredEvent()
    {
        static WaitableEvent s_event;
        return s_event;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_lock);
        return calls;
    }

    BrowserKey GetBrowserKey() const override { return browserKey; }

    std::function<void()> inside;
    std::vector<Call> calls;
    BrowserKey browserKey = nullptr;

private:
    std::recursive_mutex m_lock;
};

// The engine on its threads; this test's thread is the UI thread, so its waits for the browser
// thread run the UI side's queue, as the control's do.
class EventOutObserverTest : public testing::Test {
protected:
    EventOutObserverTest()
    {
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        StartSystem();
        ui = MwSystem::Instance()->GetUIComponent();
        ui->AttachUIThread();
    }
    ~EventOutObserverTest() override
    {
        if (MwSystem::Instance()) {
            for (int& key : m_keys)
                Browser().Call<BrowserControl::UnregisterBrowser>(&key);
            ui->DetachUIThread();
            StopSystem();
        }
        RecordingViews::Forget();
        test::g_engine->Assemble();
    }

    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    BrowserKey Key(int i) { return &m_keys[i]; }

    // Browser i shows the routed world.
    void Show(int i)
    {
        Browser().Post<BrowserControl::RegisterBrowser>(Key(i), nullptr);
        Browser().Post<BrowserControl::AttachView>(Key(i), &m_windows[i], 320, 200, nullptr);
        RefPtr<ProtoInstance> world = test::ReadText(kRoutedWorld);
        Browser().Post<BrowserControl::SetScene>(Key(i), world.Get());
        Browser().Call<SceneApi::SimulationSync>(Key(i));
    }
    RefPtr<EventOutTarget> TranslationChanged(int i, const char* name = "T")
    {
        RefPtr<Node> node = Browser().Call<SceneApi::GetNodeByName>(Key(i), name).value_or(nullptr);
        EXPECT_NE(node, nullptr);
        const int32_t index = node->GetNodeType()->FindEventOut("translation_changed")->GetIndex();
        return RefPtr<EventOutTarget>(new EventOutTarget(node.Get(), index));
    }
    // T's translation is set from outside; its eventOut sends in the next cascade.
    void Move(int i, float x)
    {
        RefPtr<Node> t = Browser().Call<SceneApi::GetNodeByName>(Key(i), "T").value_or(nullptr);
        const int32_t setTranslation = t->GetNodeType()->FindEventIn("set_translation")->GetIndex();
        RefPtr<EventInTarget> target(new EventInTarget(t.Get(), setTranslation));
        Browser().Post<SceneApi::SendEventIn>(
            Key(i), target.Get(), std::make_unique<SFVec3f>(x, 0, 0), false);
        Browser().Call<SceneApi::SimulationSync>(Key(i));
    }

    // Runs the UI side until that many observer calls in all have been made in this test.
    void WaitForCalls(int count)
    {
        for (;;) {
            // Reset before the count is read: a call made after the read sets it again.
            RecordingObserver::DeliveredEvent().Reset();
            if (RecordingObserver::Delivered() - m_callsBefore >= count)
                return;
            if (!RecordingObserver::DeliveredEvent().WaitTimeout(10000, true)) {
                ADD_FAILURE() << "observer calls missing";
                return;
            }
        }
    }

    UIComponent* ui = nullptr;
    const int m_callsBefore = RecordingObserver::Delivered();
    int m_keys[2] = {};
    test::TestViewWindow m_windows[2];
};

TEST_F(EventOutObserverTest, TheObserverRunsOnTheUIThreadAndItsQueriesAreAnsweredDuringTheWait)
{
    Show(0);
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    int userData = 0;
    std::vector<bool> found;
    observer->inside = [&] {
        // The browser thread is waiting for this call: a node query is answered at once, and a
        // world that finishes loading now waits until the cascade is over.
        auto* answer = new MwAnswer<CompileRequests::CompileUrl>(
            RefPtr<Node>(test::ReadText("#VRML V2.0 utf8\nDEF New Group {}").Get()));
        answer->SetCookie(
            new MwCall<CompileRequests::CompileUrl>(nullptr, Key(0), "file:///new.wrl", 0));
        Browser().Post(answer);
        found.push_back(
            Browser().Call<SceneApi::GetNodeByName>(Key(0), "U").value_or(nullptr) != nullptr);
        found.push_back(
            Browser().Call<SceneApi::GetNodeByName>(Key(0), "New").value_or(nullptr) != nullptr);
    };
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), &userData);
    Move(0, 1.0f);
    WaitForCalls(1);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    const std::vector<RecordingObserver::Call> calls = observer->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].userData, &userData);
    EXPECT_GT(calls[0].timeStamp, 0.0);
    EXPECT_EQ(found, std::vector<bool>({ true, false }));
    // The world that arrived during the wait is shown after it.
    EXPECT_NE(Browser().Call<SceneApi::GetNodeByName>(Key(0), "New").value_or(nullptr), nullptr);
}

// Another thread's query that comes while the browser thread waits for an observer, after a write
// whose events have not run yet: it is answered once they have, with the value the write's route
// passed on, whether the write goes to the browser whose cascade waits or to one whose cascade
// this pass has already run.
TEST_F(EventOutObserverTest, AnotherThreadsQueryDuringTheWaitSeesTheWritesBeforeIt)
{
    Show(0);
    Show(1);
    for (const int observed : { 0, 1 }) {
        SCOPED_TRACE(observed == 0 ? "the waiting browser written" : "a browser before it written");
        RefPtr<Node> t = Browser().Call<SceneApi::GetNodeByName>(Key(0), "T").value_or(nullptr);
        ASSERT_NE(t, nullptr);
        RefPtr<EventInTarget> setTranslation(new EventInTarget(
            t.Get(), t->GetNodeType()->FindEventIn("set_translation")->GetIndex()));
        const RefPtr<EventOutTarget> routed = TranslationChanged(0, "U");
        const float value = 5.0f + observed;
        RefPtr<RecordingObserver> observer(new RecordingObserver);
        RefPtr<BrowserCall<SceneApi::GetFieldSlotValue>> read;
        observer->inside = [&] {
            if (read)
                return;
            Browser().Post<SceneApi::SendEventIn>(
                Key(0), setTranslation.Get(), std::make_unique<SFVec3f>(value, 0, 0), false);
            std::thread([&] {
                read = Browser().PostCall<SceneApi::GetFieldSlotValue>(Key(0), routed.Get());
            }).join();
        };
        const RefPtr<EventOutTarget> field = TranslationChanged(observed);
        Browser().Post<SceneApi::AdviseEventOut>(
            Key(observed), field.Get(), observer.Get(), nullptr);
        Move(observed, 1.0f + observed);
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->GetEvent().WaitTimeout(10000, true));
        std::optional<std::unique_ptr<FieldValue>> answer = read->TakeReply();
        ASSERT_TRUE(answer && *answer && (*answer)->GetType() == kSFVec3f);
        EXPECT_EQ(static_cast<const SFVec3f&>(**answer).GetValue()[0], value);
        EXPECT_EQ(
            Browser().Call<SceneApi::UnadviseEventOut>(Key(observed), field.Get(), observer.Get()),
            1);
    }
}

TEST_F(EventOutObserverTest, RegistrationsAreReplacedByOtherUserDataAndCalledInTheirOrder)
{
    Show(0);
    std::vector<std::pair<int, void*>> order;
    RefPtr<RecordingObserver> first(new RecordingObserver);
    RefPtr<RecordingObserver> second(new RecordingObserver);
    first->inside = [&] { order.emplace_back(1, first->calls.back().userData); };
    second->inside = [&] { order.emplace_back(2, second->calls.back().userData); };
    int a = 0, b = 0;
    RefPtr<EventOutTarget> field = TranslationChanged(0);
    // Another field object for the same eventOut names the same registration.
    RefPtr<EventOutTarget> sameField = TranslationChanged(0);
    Browser().Post<SceneApi::AdviseEventOut>(Key(0), field.Get(), first.Get(), &a);
    Browser().Post<SceneApi::AdviseEventOut>(Key(0), sameField.Get(), first.Get(), &a);
    Browser().Post<SceneApi::AdviseEventOut>(Key(0), field.Get(), second.Get(), &a);
    Move(0, 1.0f);
    WaitForCalls(2);
    EXPECT_EQ(order, (std::vector<std::pair<int, void*>>({ { 1, &a }, { 2, &a } })));

    order.clear();
    Browser().Post<SceneApi::AdviseEventOut>(Key(0), sameField.Get(), first.Get(), &b);
    Move(0, 2.0f);
    WaitForCalls(4);
    EXPECT_EQ(order, (std::vector<std::pair<int, void*>>({ { 2, &a }, { 1, &b } })));

    EXPECT_EQ(Browser().Call<SceneApi::UnadviseEventOut>(Key(0), field.Get(), first.Get()), 1);
    EXPECT_EQ(Browser().Call<SceneApi::UnadviseEventOut>(Key(0), field.Get(), first.Get()), 0);
    RefPtr<RecordingObserver> stranger(new RecordingObserver);
    EXPECT_EQ(Browser().Call<SceneApi::UnadviseEventOut>(Key(0), field.Get(), stranger.Get()), 0);
    EXPECT_EQ(
        Browser().Call<SceneApi::UnadviseEventOut>(Key(1), field.Get(), first.Get()), std::nullopt);
    order.clear();
    Move(0, 3.0f);
    WaitForCalls(5);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    EXPECT_EQ(order, (std::vector<std::pair<int, void*>>({ { 2, &a } })));
}

TEST_F(EventOutObserverTest, UnregisteringOneBrowserLeavesTheOthersObserversWorking)
{
    Show(0);
    Show(1);
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    const int32_t unheld = observer->RefCount();
    RefPtr<EventOutTarget> field0 = TranslationChanged(0);
    RefPtr<EventOutTarget> field1 = TranslationChanged(1);
    Browser().Post<SceneApi::AdviseEventOut>(Key(0), field0.Get(), observer.Get(), nullptr);
    Browser().Post<SceneApi::AdviseEventOut>(Key(1), field1.Get(), observer.Get(), nullptr);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    EXPECT_EQ(observer->RefCount(), unheld + 2) << "each registration holds its observer";

    const int32_t fieldReferences = field0->RefCount();
    Browser().Call<BrowserControl::UnregisterBrowser>(Key(0));
    EXPECT_EQ(observer->RefCount(), unheld + 1);
    EXPECT_EQ(field0->RefCount(), fieldReferences - 1);

    Move(1, 1.0f);
    WaitForCalls(1);
    Browser().Call<SceneApi::SimulationSync>(Key(1));
    EXPECT_EQ(observer->Calls().size(), 1u);
    EXPECT_EQ(Browser().Call<SceneApi::UnadviseEventOut>(Key(1), field1.Get(), observer.Get()), 1);
    Move(1, 2.0f);
    Browser().Call<SceneApi::SimulationSync>(Key(1));
    EXPECT_EQ(observer->Calls().size(), 1u);
    EXPECT_EQ(observer->RefCount(), unheld);
}

TEST_F(EventOutObserverTest, RenderingSwitchesAreHandledDuringTheWaitAndASnapshotWaitsForItsEnd)
{
    Show(0);
    RecordingView* view = RecordingViews::Find(&m_windows[0]);
    ASSERT_NE(view, nullptr);
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    RefPtr<BrowserCall<BrowserControl::DrawSnapshot>> snapshot;
    bool snapshotAnsweredInside = true;
    observer->inside = [&] {
        Browser().Post<SceneApi::DisableRendering>(Key(0));
        // A snapshot is the control's: never waited for from inside a callback.
        snapshot = Browser().PostCall<BrowserControl::DrawSnapshot>(Key(0), 40, 30);
        // Answered at once, after the browser thread has met the two requests before it.
        Browser().Call<SceneApi::GetNodeByName>(Key(0), "T");
        snapshotAnsweredInside = snapshot->IsAnswered();
    };
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), nullptr);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    const int before = view->renders;
    Move(0, 1.0f);
    WaitForCalls(1);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    EXPECT_EQ(view->renders, before) << "rendering was disabled within the cascade it stopped";
    EXPECT_FALSE(snapshotAnsweredInside) << "set aside until the wait was over";
    ASSERT_NE(snapshot, nullptr);
    ASSERT_TRUE(snapshot->IsAnswered());
    std::optional<std::unique_ptr<DibSnapshot>> picture = snapshot->TakeReply();
    ASSERT_TRUE(picture.has_value());
    EXPECT_NE(*picture, nullptr);

    observer->inside = nullptr;
    Browser().Post<SceneApi::EnableRendering>(Key(0));
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    EXPECT_EQ(view->renders, before + 1);
}

TEST_F(EventOutObserverTest, AScriptCallThatFinishedDuringAnotherWaitIsRemembered)
{
    Show(0);
    // The waits run on the browser thread: an observer call stands in for the script host.
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    std::vector<int> returned;
    struct WaitRequest {
        BrowserComponent* browser;
        std::vector<int>* returned;
    } request { &Browser(), &returned };
    Browser().Call<SceneApi::VisitWorld>(
        Key(0),
        [](Node*, void* data) {
            auto& r = *static_cast<WaitRequest*>(data);
            r.browser->Post<BrowserControl::ScriptCallDone>(nullptr, 2);
            r.browser->Post<BrowserControl::ScriptCallDone>(nullptr, 1);
            r.browser->WaitForScriptCall(1);
            r.returned->push_back(1);
            // Finished while the wait for call 1 ran: no message is left to wait for.
            r.browser->WaitForScriptCall(2);
            r.returned->push_back(2);
        },
        &request);
    EXPECT_EQ(returned, std::vector<int>({ 1, 2 }));
}

// A call that gives way while the browser thread waits for an observer (here a visit of the
// waiting browser, answered within the wait, stands for a call begun there) serves the other
// browsers all the same: another browser's snapshot, which the wait set aside, is drawn within the
// give-way. The observer's acknowledgement, which came meanwhile, is kept for the wait, which
// then ends.
TEST_F(EventOutObserverTest, ACallThatGivesWayDuringTheWaitServesTheOtherBrowsers)
{
    Show(0);
    Show(1);
    struct GiveWay {
        BrowserComponent* browser;
        BrowserKey key;
        std::atomic<bool> callbackDone { false };
        RefPtr<BrowserCall<BrowserControl::DrawSnapshot>> snapshot;
        bool answeredBefore = true;
        bool answeredAfter = false;
    } giveWay { &Browser(), Key(0) };
    RefPtr<BrowserCall<SceneApi::VisitWorld>> visit;
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    observer->inside = [&] {
        if (visit)
            return;
        giveWay.snapshot = Browser().PostCall<BrowserControl::DrawSnapshot>(Key(1), 40, 30);
        visit = Browser().PostCall<SceneApi::VisitWorld>(
            Key(0),
            [](Node*, void* data) {
                auto& g = *static_cast<GiveWay*>(data);
                // Once the callback has returned: its acknowledgement is queued by then.
                WallClock clock;
                while (!g.callbackDone && clock.Now() < 10.0)
                    std::this_thread::yield();
                g.answeredBefore = g.snapshot->IsAnswered();
                g.browser->GiveWay(g.key);
                g.answeredAfter = g.snapshot->IsAnswered();
            },
            &giveWay);
    };
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), nullptr);
    RefPtr<Node> t = Browser().Call<SceneApi::GetNodeByName>(Key(0), "T").value_or(nullptr);
    ASSERT_NE(t, nullptr);
    RefPtr<EventInTarget> target(
        new EventInTarget(t.Get(), t->GetNodeType()->FindEventIn("set_translation")->GetIndex()));
    Browser().Post<SceneApi::SendEventIn>(
        Key(0), target.Get(), std::make_unique<SFVec3f>(1, 0, 0), false);
    WaitForCalls(1);
    giveWay.callbackDone = true;
    ASSERT_NE(visit, nullptr);
    ASSERT_TRUE(visit->GetEvent().WaitTimeout(10000, true));
    const RefPtr<BrowserCall<SceneApi::SimulationSync>> sync
        = Browser().PostCall<SceneApi::SimulationSync>(Key(0));
    EXPECT_TRUE(sync->GetEvent().WaitTimeout(10000, true)) << "the wait for the observer ended";
    EXPECT_FALSE(giveWay.answeredBefore) << "set aside by the wait";
    EXPECT_TRUE(giveWay.answeredAfter) << "drawn while the call gave way";
}

// What the observer asks of the browser whose call gives way stands still with it, and is
// answered by the wait as soon as the call goes on, not at the end of the pass, which waits for
// the observer.
TEST_F(EventOutObserverTest, TheObserversQueryOfABrowserGivingWayIsAnsweredWhenItGoesOn)
{
    Show(0);
    Show(1);
    struct GiveWay {
        BrowserComponent* browser;
        BrowserKey key;
        std::atomic<bool> queryPosted { false };
        RefPtr<BrowserCall<SceneApi::GetNodeByName>> query;
        bool answeredWhileGivingWay = true;
    } giveWay { &Browser(), Key(0) };
    RefPtr<BrowserCall<SceneApi::VisitWorld>> visit;
    bool answeredInside = false;
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    observer->inside = [&] {
        if (visit)
            return;
        visit = Browser().PostCall<SceneApi::VisitWorld>(
            Key(0),
            [](Node*, void* data) {
                auto& g = *static_cast<GiveWay*>(data);
                WallClock clock;
                while (!g.queryPosted && clock.Now() < 10.0)
                    std::this_thread::yield();
                g.browser->GiveWay(g.key);
                g.answeredWhileGivingWay = g.query->IsAnswered();
            },
            &giveWay);
        giveWay.query = Browser().PostCall<SceneApi::GetNodeByName>(Key(0), "T");
        giveWay.queryPosted = true;
        answeredInside = giveWay.query->GetEvent().WaitTimeout(10000, true);
    };
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), nullptr);
    Move(0, 1.0f);
    WaitForCalls(1);
    EXPECT_FALSE(giveWay.answeredWhileGivingWay);
    EXPECT_TRUE(answeredInside);
    ASSERT_NE(giveWay.query, nullptr);
    std::optional<RefPtr<Node>> node = giveWay.query->TakeReply();
    EXPECT_TRUE(node && *node);
}

TEST_F(EventOutObserverTest, AClosingBrowsersObserversAreAcknowledgedWithoutBeingCalled)
{
    Show(0);
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    observer->browserKey = Key(0);
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), nullptr);
    ui->BeginClosingBrowser(Key(0));
    // The cascade ends only once the UI side has acknowledged the notification.
    Move(0, 1.0f);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    EXPECT_TRUE(observer->Calls().empty());

    ui->EndClosingBrowser(Key(0));
    Move(0, 2.0f);
    WaitForCalls(1);
    EXPECT_EQ(observer->Calls().size(), 1u);
}

TEST_F(EventOutObserverTest, ClosingWithANotificationPendingEndsCleanly)
{
    Show(0);
    RefPtr<RecordingObserver> observer(new RecordingObserver);
    Browser().Post<SceneApi::AdviseEventOut>(
        Key(0), TranslationChanged(0).Get(), observer.Get(), nullptr);
    Browser().Call<SceneApi::SimulationSync>(Key(0));
    RefPtr<Node> t = Browser().Call<SceneApi::GetNodeByName>(Key(0), "T").value_or(nullptr);
    RefPtr<EventInTarget> target(
        new EventInTarget(t.Get(), t->GetNodeType()->FindEventIn("set_translation")->GetIndex()));
    t = nullptr;
    ui->DetachUIThread();

    // Another thread is the UI thread now: it closes the control while the notification waits in
    // its queue, then stops the engine, as the last control does.
    WaitableEvent closed;
    std::thread uiThread([&] {
        ui->AttachUIThread();
        Browser().Post<SceneApi::SendEventIn>(
            Key(0), target.Get(), std::make_unique<SFVec3f>(1, 0, 0), false);
        WallClock clock;
        while (ui->QueueCount() == 0 && clock.Now() < 10.0)
            std::this_thread::yield();
        Browser().Call<BrowserControl::UnregisterBrowser>(Key(0));
        target = nullptr;
        ui->DetachUIThread();
        StopSystem();
        closed.Set();
    });
    const bool ended = closed.WaitTimeout(20000, false);
    EXPECT_TRUE(ended);
    if (!ended)
        std::abort(); // a hung engine cannot be joined
    uiThread.join();
    EXPECT_EQ(MwSystem::Instance(), nullptr);
    EXPECT_EQ(observer->Calls().size(), 1u) << "the pending notification was delivered";
}

} // namespace
} // namespace orbisk
