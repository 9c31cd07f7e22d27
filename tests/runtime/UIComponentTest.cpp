/*
 * Tests the UI component by posting messages to it and running its queue, with recording windows
 * and a recording host as the receivers. Messages carry a browser key that selects the window, and
 * work for the browser side lands in the browser component's own queue, where a test can count it
 * before dispatching. Many tests call Run directly on the test's thread; those about waiting
 * attach that thread as the UI thread and ask from a second one. Windows and pages are represented
 * by addresses only, so their identity is all that is compared.
 */
#include "runtime/UIComponent.h"

#include "TestUIHost.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/UIApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <tuple>

namespace orbisk {
namespace {

using test::TestUIHost;
using test::TestUIWindow;

// Distinct window identities; only their addresses matter.
char g_pageA, g_pageB, g_otherApp, g_viewA1, g_viewA2, g_viewB;

class UIComponentTest : public ::testing::Test {
protected:
    UIComponentTest()
    {
        ui.SetHost(&host);
        ui.SetBrowserComponent(&browser);
    }

    // Runs the UI side once and answers how many focus requests it posted, applying them.
    int RunAndCountPosts()
    {
        ui.Run();
        // The count has to be read before DispatchAll takes the messages. It covers whatever Run
        // posted to the browser, not just focus requests: the world-loaded test below gets its 1
        // with no focus set.
        int posted = browser.QueueCount();
        browser.DispatchAll();
        return posted;
    }

    // Only the addresses of the keys matter. Members are destroyed in reverse order, so `ui`,
    // declared last, goes first, while the windows, host and browser it was given still exist.
    int keyA1 = 0, keyA2 = 0, keyB = 0;
    TestUIWindow a1 { &keyA1, &g_viewA1 };
    TestUIWindow a2 { &keyA2, &g_viewA2 };
    TestUIWindow b { &keyB, &g_viewB };
    TestUIHost host;
    BrowserComponent browser;
    UIComponent ui;
};

TEST_F(UIComponentTest, TopLevelEntriesCountTheirWindows)
{
    // The answer is the number of windows on the same page so far: a1 and a2 share g_pageA and
    // give 1 and 2, while b starts again at 1 on g_pageB.
    EXPECT_EQ(ui.RegisterUIWindow(&a1, &g_pageA), 1);
    EXPECT_EQ(ui.RegisterUIWindow(&a2, &g_pageA), 2);
    EXPECT_EQ(ui.RegisterUIWindow(&b, &g_pageB), 1);
    UIComponent::TopLevelEntry* entry = ui.FindTopLevelEntry(&g_pageA);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, ui.FindTopLevelEntryOf(&a1));
    // Registering a window also makes it the page's last focused one, so the later a2 has replaced
    // a1.
    EXPECT_EQ(entry->lastFocused, &a2);

    EXPECT_EQ(ui.FindUIWindow(&keyB), &b);
    // A null key matches no particular browser and yields the earliest window still registered: a1
    // here, b once a1 is gone.
    EXPECT_EQ(ui.FindUIWindow(nullptr), &a1);

    ui.UnregisterUIWindow(&a2);
    EXPECT_EQ(entry->count, 1);
    // Removing the last focused window leaves null; the role does not pass to a1.
    EXPECT_EQ(entry->lastFocused, nullptr);
    // A second removal of the same window must change nothing. If it counted again, the entry
    // would drop to zero while a1 is still on the page.
    ui.UnregisterUIWindow(&a2);
    EXPECT_EQ(entry->count, 1);
    // The page's last window takes the entry with it, so `entry` must not be used after this call.
    ui.UnregisterUIWindow(&a1);
    EXPECT_EQ(ui.FindTopLevelEntry(&g_pageA), nullptr);
    EXPECT_EQ(ui.FindUIWindow(&keyA1), nullptr);
    EXPECT_EQ(ui.FindUIWindow(nullptr), &b);
}

TEST_F(UIComponentTest, NavigationNoticesReachTheirBrowsersWindowInOrder)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    ui.RegisterUIWindow(&b, &g_pageB);
    ui.Post<UINotice::NavigationTypesChanged>(&keyA1, false, false, true, false, true);
    ui.Post<UINotice::NavigationModeChanged>(&keyA1, 3);
    // Posted between notices for keyA1, so delivery by position instead of by key would show up in
    // both lists.
    ui.Post<UINotice::HeadlightChanged>(&keyB, false);
    ui.Post<UINotice::HeadlightEnabledChanged>(&keyA1, true);
    ui.Post<UINotice::CursorChanged>(&keyA1);
    ui.Post<UINotice::AnchorHoverChanged>(&keyA1, true);
    ui.Post<UINotice::SensorHoverChanged>(&keyA1, false);
    ui.Post<UINotice::InvalidateControl>(&keyA1);
    // A browser whose window is gone has nobody to tell.
    ui.Post<UINotice::CursorChanged>(&keyA2);
    ui.Run();
    EXPECT_EQ(a1.notices,
        (std::vector<std::string> { "types 00101", "mode 3", "headlight enabled 1", "cursor",
            "anchor 1", "sensor 0", "invalidate" }));
    EXPECT_EQ(b.notices, std::vector<std::string> { "headlight 0" });
}

// The two filters serve only as addresses to compare; TestUIWindow never calls Filter, so their
// return values play no part.
struct BlockingInputFilter : InputFilter {
    int32_t Filter(UIInputRecord&) override { return 1; }
};
struct PassingCursorFilter : CursorFilter {
    int32_t Filter(UICursorRecord&) override { return 0; }
};

// Gives every switch operation one function signature, so that a table of plain function pointers
// can hold operations of different types.
template <typename Op> void PostSwitch(UIComponent& ui, BrowserKey browserKey, bool on)
{
    ui.Post<Op>(browserKey, on);
}

// The host's switches reach the window of their browser in post order; a browser whose window
// is gone gets nothing, and a Java log line needs no window at all.
TEST_F(UIComponentTest, UISwitchesReachTheirBrowsersWindowInOrder)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    ui.RegisterUIWindow(&a2, &g_pageA);
    ui.RegisterUIWindow(&b, &g_pageB);
    // keyA2 now names a window that did exist, on a page that still has a1. A message for it must
    // be dropped, not handed to its neighbour.
    ui.UnregisterUIWindow(&a2);
    struct Case {
        void (*post)(UIComponent&, BrowserKey, bool);
        bool on;
        std::string notice;
    };
    const Case cases[] = {
        { &PostSwitch<UISwitch::ShowConsole>, true, "console 1" },
        { &PostSwitch<UISwitch::EnableSplashScreen>, false, "splash 0" },
        { &PostSwitch<UISwitch::EnableToolbar>, true, "dashboard 1" },
        { &PostSwitch<UISwitch::EnablePopupMenu>, false, "popup 0" },
        { &PostSwitch<UISwitch::EnableNavigation>, false, "navigation 0" },
        { &PostSwitch<UISwitch::ShowConsole>, false, "console 0" },
    };
    std::vector<std::string> forA, forB;
    // Each switch goes to both keys in turn; if those for keyA2 fell to a1, its notices would hold
    // every entry twice.
    for (const Case& c : cases) {
        c.post(ui, &keyA1, c.on);
        c.post(ui, &keyA2, c.on);
        forA.push_back(c.notice);
    }
    // The reverse order makes forB differ from forA: b begins with "console 0" and ends with
    // "console 1", so swapped windows cannot pass unnoticed.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
        c->post(ui, &keyB, c->on);
        forB.push_back(c->notice);
    }
    // The windows keep bare pointers to these locals, so both must live until the comparisons
    // below are done.
    BlockingInputFilter input;
    PassingCursorFilter cursor;
    ui.Post<UISwitch::RegisterInputFilter>(&keyA1, &input);
    ui.Post<UISwitch::RegisterCursorFilter>(&keyA1, &cursor);
    ui.Post<UISwitch::RegisterInputFilter>(&keyA2, &input);
    ui.Post<UISwitch::RegisterInputFilter>(&keyB, &input);
    ui.Post<UISwitch::RegisterCursorFilter>(&keyB, &cursor);
    // Null takes the filter away again.
    ui.Post<UISwitch::RegisterCursorFilter>(&keyB, nullptr);
    ui.Post<UIConsole::JavaLogLine>("java: started");
    ui.Post<UIConsole::JavaLogLine>("java: done");
    ui.Run();

    EXPECT_EQ(a1.notices, forA);
    EXPECT_EQ(b.notices, forB);
    EXPECT_TRUE(a2.notices.empty());
    EXPECT_EQ(a1.inputFilter, &input);
    EXPECT_EQ(a1.cursorFilter, &cursor);
    EXPECT_EQ(a2.inputFilter, nullptr);
    EXPECT_EQ(b.inputFilter, &input);
    EXPECT_EQ(b.cursorFilter, nullptr);
    EXPECT_EQ(host.JavaLines(), (std::vector<std::string> { "java: started", "java: done" }));
    EXPECT_TRUE(host.Lines().empty());
}

TEST_F(UIComponentTest, FocusChangesAreReportedOnce)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    ui.RegisterUIWindow(&a2, &g_pageA);

    host.focus = &g_viewA1;
    host.foreground = &g_pageA;
    EXPECT_EQ(RunAndCountPosts(), 2); // active browser, then its palette
    EXPECT_EQ(browser.GetActiveBrowserKey(), &keyA1);
    // Nothing has changed since the last run, so nothing is posted.
    EXPECT_EQ(RunAndCountPosts(), 0);

    // Another application in front.
    host.focus = nullptr;
    host.foreground = &g_otherApp;
    // Losing the active browser takes one post, where gaining one takes two.
    EXPECT_EQ(RunAndCountPosts(), 1);
    EXPECT_EQ(browser.GetActiveBrowserKey(), nullptr);

    // Back on the page: its last focused control is active again without the focus in it.
    host.foreground = &g_pageA;
    // Registration had left a2 as the page's last focused window; the first run, with the focus in
    // g_viewA1, changed that to a1. That is why keyA1 comes back although the focus is still null.
    EXPECT_EQ(RunAndCountPosts(), 2);
    EXPECT_EQ(browser.GetActiveBrowserKey(), &keyA1);

    // A mouse activation makes another control the page's current one.
    ui.SetLastFocusedWindow(&a2);
    EXPECT_EQ(RunAndCountPosts(), 2);
    EXPECT_EQ(browser.GetActiveBrowserKey(), &keyA2);
}

TEST_F(UIComponentTest, DestroyingTheActiveControlClearsTheActiveBrowser)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    host.focus = &g_viewA1;
    host.foreground = &g_pageA;
    EXPECT_EQ(RunAndCountPosts(), 2);

    ui.UnregisterUIWindow(&a1);
    host.focus = nullptr;
    // The page is still in front, but its entry went with its only window, so there is no last
    // focused control to fall back on.
    EXPECT_EQ(RunAndCountPosts(), 1);
    EXPECT_EQ(browser.GetActiveBrowserKey(), nullptr);
    EXPECT_EQ(RunAndCountPosts(), 0);
}

// A handler that runs the UI side again from inside itself, as a modal loop would.
class NestedRunRequest : public MwMessage {
    ORBISK_TYPE(NestedRunRequest, MwMessage)
    NestedRunRequest(UIComponent* ui, BrowserComponent* browser)
        : MwMessage(nullptr, nullptr, &Handle)
        , ui(ui)
        , browser(browser)
    {
    }
    // Equal counts before and after show that the inner Run took nothing from the queue, and the
    // browser's count shows that it reported no focus either.
    static void Handle(MwComponent&, MwMessage& message)
    {
        auto& request = static_cast<NestedRunRequest&>(message);
        queuedBefore = request.ui->QueueCount();
        request.ui->Run();
        queuedAfter = request.ui->QueueCount();
        browserPosts = request.browser->QueueCount();
    }
    UIComponent* ui;
    BrowserComponent* browser;
    // Static, so the results can be read after the request itself is gone; -1 would mean that the
    // handler never ran.
    static inline int queuedBefore = -1, queuedAfter = -1, browserPosts = -1;
};

TEST_F(UIComponentTest, NestedRunDispatchesNothing)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    // The foreground window stays null: focus inside a registered window is enough to make its
    // browser active.
    host.focus = &g_viewA1;
    ui.Post(new NestedRunRequest(&ui, &browser));
    ui.Post<UIConsole::ConsoleLine>(1, "after");
    ui.Run();
    // The request being handled has already left the queue, so only the "after" line is counted.
    EXPECT_EQ(NestedRunRequest::queuedBefore, 1);
    EXPECT_EQ(NestedRunRequest::queuedAfter, 1);
    EXPECT_EQ(NestedRunRequest::browserPosts, 0);
    // The outer call carried on: the line is listed and the focus reported.
    EXPECT_EQ(host.Lines().size(), 1u);
    EXPECT_EQ(browser.QueueCount(), 2);
}

// A handler that takes its time, hurrying the UI side from another thread first when asked to,
// as the end of a program asked to end does.
class SlowRequest : public MwMessage {
    ORBISK_TYPE(SlowRequest, MwMessage)
    SlowRequest(UIComponent* ui, bool hurry)
        : MwMessage(nullptr, nullptr, &Handle)
        , ui(ui)
        , hurry(hurry)
    {
    }
    static void Handle(MwComponent&, MwMessage& message)
    {
        auto& request = static_cast<SlowRequest&>(message);
        // Joining makes sure Hurry has returned before the delay starts, so the whole delay is
        // spent in a hurried run.
        if (request.hurry)
            std::thread([ui = request.ui] { ui->Hurry(); }).join();
        // 40 ms lies between the two bounds: over the 20 ms of a hurried run and far under the 800
        // ms of an ordinary one. The same delay therefore ends only the hurried run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
        while (std::chrono::steady_clock::now() < until) { }
    }
    UIComponent* ui;
    bool hurry;
};

// A burst of work for the UI side holds up the UI thread's own work for at most a run of 800 ms;
// once hurried, the run in progress ends after the handler that took its 20 ms, and the rest
// waits for the next run.
TEST_F(UIComponentTest, AHurriedRunLeavesTheRestToTheNextRun)
{
    ui.Post(new SlowRequest(&ui, false));
    ui.Post<UIConsole::ConsoleLine>(1, "first");
    ui.Run();
    // The unhurried case: the slow handler does not keep the line behind it from being handled in
    // the same run.
    EXPECT_EQ(host.Lines().size(), 1u);
    EXPECT_EQ(ui.QueueCount(), 0);

    ui.Post(new SlowRequest(&ui, true));
    ui.Post<UIConsole::ConsoleLine>(1, "second");
    ui.Run();
    // Still only "first"; "second" stays queued and is listed after one more Run.
    EXPECT_EQ(host.Lines().size(), 1u);
    EXPECT_EQ(ui.QueueCount(), 1);
    ui.Run();
    EXPECT_EQ(host.Lines().size(), 2u);
}

// Carries nothing; a reply that is not null is all the test looks for.
class Pong : public MwMessage {
    ORBISK_TYPE(Pong, MwMessage)
};

class PingRequest : public MwSyncRequest {
    ORBISK_TYPE(PingRequest, MwSyncRequest)
    PingRequest()
        : MwSyncRequest(nullptr, nullptr, &Answer)
    {
    }
    static void Answer(MwComponent& receiver, MwMessage& message)
    {
        // uiThread has to be set before the request is posted. The test does so before it starts
        // the engine thread, which also makes the value visible there.
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        receiver.Reply(&message, new Pong);
    }
    static inline std::thread::id uiThread;
};

TEST_F(UIComponentTest, PumpedWaitOfTheUIThreadRunsTheQueue)
{
    ui.AttachUIThread();
    PingRequest::uiThread = std::this_thread::get_id();
    RefPtr<MwMessage> reply;
    WaitableEvent answered;
    // PostAndWait blocks until the reply is in, so it runs on a second thread and leaves this one
    // free to pump.
    std::thread engine([&] {
        reply = ui.PostAndWait(new PingRequest);
        answered.Set();
    });
    // The UI thread's wait pumps: the request is answered inside it.
    EXPECT_TRUE(answered.WaitTimeout(10000, true));
    // `reply` is written by the engine thread; joining it first makes the read below well ordered.
    engine.join();
    EXPECT_NE(reply, nullptr);
    ui.DetachUIThread();
}

TEST_F(UIComponentTest, AWorldLoadedNoticeMakesTheWorldReadyOnlyForALiveWindow)
{
    ui.RegisterUIWindow(&a1, &g_pageA);
    ui.Post<UINotice::WorldLoaded>(&keyA1);
    // keyB has no window registered in this test, so of the two notices only the one for keyA1
    // leads to a post to the browser.
    ui.Post<UINotice::WorldLoaded>(&keyB);
    EXPECT_EQ(RunAndCountPosts(), 1);
    EXPECT_EQ(a1.notices, std::vector<std::string>({ "world loaded" }));
    EXPECT_TRUE(b.notices.empty());
    ui.UnregisterUIWindow(&a1);
}

TEST_F(UIComponentTest, TheForcedNavigationQueryIsAnsweredOnTheUIThread)
{
    // Without a UI thread nobody would answer.
    EXPECT_EQ(ui.PostGetForcedNavigationMode(&keyA1), std::nullopt);
    ui.AttachUIThread();
    ui.RegisterUIWindow(&a1, &g_pageA);
    ui.RegisterUIWindow(&b, &g_pageB);
    a1.navigationForced = true;
    struct Case {
        BrowserKey key;
        bool forced;
    };
    // An address that no window was registered with. The query is still answered, with false;
    // nullopt is kept for the case where nobody answers.
    int gone = 0;
    for (const Case& c : { Case { &keyA1, true }, Case { &keyB, false }, Case { &gone, false } }) {
        std::optional<bool> answer;
        WaitableEvent answered;
        std::thread engine([&] {
            answer = ui.PostGetForcedNavigationMode(c.key);
            answered.Set();
        });
        EXPECT_TRUE(answered.WaitTimeout(10000, true));
        engine.join();
        // Compared as optionals, so a missing answer fails the cases that expect false instead of
        // passing for one.
        EXPECT_EQ(answer, std::optional<bool>(c.forced));
    }
    ui.UnregisterUIWindow(&b);
    ui.UnregisterUIWindow(&a1);
    ui.DetachUIThread();
}

// A message of the operation, for its kind only: made with its arguments' stored defaults.
template <typename Op> RefPtr<MwMessage> MessageOf()
{
    // Op::Stored is a tuple; its value-initialised elements are unpacked into the constructor
    // after a null first argument. Such a message is good for asking its type and is never posted
    // here.
    return std::apply(
        [](auto... stored) { return RefPtr<MwMessage>(new MwCall<Op>(nullptr, stored...)); },
        typename Op::Stored {});
}

TEST(UIOperationsTest, EachOperationIsAKindOfItsOwnThatSaysWhetherItIsAnswered)
{
    struct Case {
        RefPtr<MwMessage> message;
        const char* name;
        // True for a message whose sender waits for a reply, which shows as its being an
        // MwSyncRequest.
        bool answered;
    };
    const Case cases[] = {
        { MessageOf<UINotice::WorldTitle>(), "MwWorldTitleMessage", false },
        { MessageOf<UINotice::WorldLoaded>(), "MwWorldLoadedMessage", false },
        { MessageOf<UINotice::NavigationTypesChanged>(), "MwNavigationTypesChangedMessage", false },
        { MessageOf<UINotice::BrowserSettingChanged>(), "MwBrowserSettingChangedMessage", false },
        { MessageOf<UISwitch::EnableToolbar>(), "MwEnableToolbarMessage", false },
        { MessageOf<UISwitch::RegisterCursorFilter>(), "MwRegisterCursorFilterMessage", false },
        { MessageOf<UIConsole::ConsoleLine>(), "MwConsoleLineMessage", false },
        { MessageOf<UIConsole::ScriptErrorReport>(), "MwScriptErrorReportMessage", false },
        { MessageOf<UIRequest::FetchUrl>(), "MwFetchUrlMessage", false },
        { MessageOf<UIRequest::NavigateUrl>(), "MwNavigateUrlMessage", false },
        { MessageOf<UIRequest::EventOutCallback>(), "MwEventOutCallbackMessage", false },
        { MessageOf<UIRequest::GetForcedNavigationMode>(), "MwGetForcedNavigationModeMessage",
            true },
    };
    std::set<const TypeIdentity*> identities;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.message->GetTypeId().Name(), c.name);
        EXPECT_EQ(IsA<MwSyncRequest>(c.message.Get()), c.answered);
        // Identities are collected by address. Two operations sharing one would leave the set
        // smaller than the table, 11 instead of 12.
        identities.insert(&c.message->GetTypeId());
    }
    EXPECT_EQ(identities.size(), std::size(cases));
}

TEST_F(UIComponentTest, QuitIsNeverThrownOnTheUIThread)
{
    ui.Post<UIConsole::ConsoleLine>(1, "before");
    ui.PostQuit();
    ui.Post<UIConsole::ConsoleLine>(1, "after");
    // The run stops at the quit message without an exception reaching the caller, so "before" is
    // listed and "after" is not.
    EXPECT_NO_THROW(ui.Run());
    EXPECT_EQ(host.Lines().size(), 1u);
    // A request posted now is failed at once.
    auto* request = new PingRequest;
    // Holds a reference of the test's own, so the request can still be asked about after Post has
    // failed it.
    RefPtr<PingRequest> held(request);
    ui.Post(request);
    // A failed request counts as answered but has a null reply, so a waiting sender is released
    // and can tell failure from a real answer.
    EXPECT_TRUE(request->IsAnswered());
    EXPECT_EQ(request->GetReply(), nullptr);
}

} // namespace
} // namespace orbisk
