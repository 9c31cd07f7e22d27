#pragma once

#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/SceneContext.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/LinkProbes.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"
#include "runtime/UIFilters.h"
#include "runtime/UIHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class BrowserComponent;
class EventOutObserver;
class EventOutTarget;
class ReportArguments;
class UIShellWindow;
template <auto Method> struct UIWindowHandler;

// The user-interface side of the engine (system slot 0). It has no thread of its own: the UI
// thread runs its queue (Run), from its timer or from inside its waits through the pump hook, so
// that the handlers may touch windows. Every message posted to it carries its own handler. What
// a link leads to is asked on threads of its link probes, and the navigation goes on when the
// answer comes back through the queue. Posting: any thread. Everything else: UI thread.
class UIComponent : public MwComponent {
public:
    struct TopLevelEntry {
        WindowHandle window;
        // The registered UI window in this top-level window that last had the focus.
        UIShellWindow* lastFocused;
        int32_t count;
    };

    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kUISlot;

    UIComponent();
    ~UIComponent() override;

    // No thread of its own is made. Join ends the link probes' threads, which Quit asked to stop.
    bool Start() override { return true; }
    void Join() override;
    // Dispatches for at most 800 ms (a hurried queue 20 ms), then follows the keyboard focus. A
    // call from inside a handler returns at once.
    void Run() override;
    // Any thread: the UI thread has work of its own that comes first (its program was asked to
    // end, and its close must run within its limit): from now on each run, the one in progress
    // too, dispatches for at most 20 ms.
    void Hurry() { m_hurried.store(true, std::memory_order_relaxed); }
    // Ends dispatching without leaving the UI thread's caller: nothing is thrown here.
    void Quit() override;

    void SetHost(UIHost* host) { m_host = host; }
    UIHost* GetHost() const { return m_host; }
    // Where focus changes go.
    void SetBrowserComponent(BrowserComponent* browser) { m_browser = browser; }

    // Makes the calling thread the UI thread: its pumped waits run this queue, and every post
    // wakes them. A host with a pump hook of its own (which runs Run among its other work) passes
    // it; it installs that hook itself.
    void AttachUIThread(PumpHook* hook = nullptr);
    // On the thread that attached.
    void DetachUIThread();

    // Answers how many registered UI windows the top-level window now holds.
    int32_t RegisterUIWindow(UIShellWindow* window, WindowHandle topLevelWindow);
    void UnregisterUIWindow(UIShellWindow* window);
    // A null key finds the first registered UI window.
    UIShellWindow* FindUIWindow(BrowserKey browserKey) const;
    // How many questions about links have been asked so far; and whether a navigation among the
    // first `asked` of them waits for its host to tell what the link leads to.
    uint64_t GetLinksAsked() const { return m_linkProbes.GetAskedCount(); }
    bool HasLinksWaiting(uint64_t asked) const;
    TopLevelEntry* FindTopLevelEntry(WindowHandle topLevelWindow) const;
    TopLevelEntry* FindTopLevelEntryOf(const UIShellWindow* window) const;
    TopLevelEntry* SetLastFocusedWindow(UIShellWindow* window);

    // The requests declared as operations (runtime/UIApi.h): Post sends one, from any thread.
    using MwComponent::Post;
    template <typename Op, typename... A> void Post(A&&... arguments)
    {
        PostOp<Op>(*this, std::forward<A>(arguments)...);
    }

    // While a browser's host is going away, its observers' notifications are not sent, and those
    // already queued are acknowledged without calling them (the host's objects may be half gone).
    // Any thread.
    void BeginClosingBrowser(BrowserKey browserKey);
    void EndClosingBrowser(BrowserKey browserKey);
    bool IsClosingBrowser(BrowserKey browserKey);

    // Whether the control's NavigationMode property forces the browser's navigation mode, asked
    // of the UI thread (false when the browser has no UI window). None when no UI thread serves
    // this queue, or while the browser thread waits for the UI thread already (for an observer,
    // whose call may wait for it in turn). Browser thread.
    std::optional<bool> PostGetForcedNavigationMode(BrowserKey browserKey);

protected:
    void OnPosted() override;

private:
    class Pump : public PumpHook {
    public:
        explicit Pump(UIComponent& owner)
            : m_owner(owner)
        {
        }
        void Dispatch() override { m_owner.Run(); }

    private:
        UIComponent& m_owner;
    };

    struct Registration {
        UIShellWindow* window;
        WindowHandle topLevelWindow;
    };

    // The operations' handlers (runtime/UIApi.h declares which request each one answers). UI
    // thread.
    friend struct UINotice;
    friend struct UISwitch;
    friend struct UIConsole;
    friend struct UIRequest;
    template <auto Method> friend struct UIWindowHandler;

    template <auto Method, typename... P> void ToWindow(BrowserKey browserKey, P... values);
    void OnWorldLoaded(BrowserKey browserKey);
    void OnWorldKept(BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl);
    void OnConsoleLine(int32_t severityWord, std::string_view text);
    void OnErrorText(
        BrowserKey browserKey, int32_t severityWord, int32_t stringId, std::string_view text);
    void OnScriptLine(
        BrowserKey browserKey, int32_t severityWord, std::string_view text, HeldBytes held);
    void OnErrorReport(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
        int32_t stringId, ReportArguments arguments);
    void OnErrorReportAtLine(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t stringId, ReportArguments arguments);
    void OnScriptErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t scriptNodeLine, int32_t stringId,
        ReportArguments arguments);
    void OnJavaLogLine(std::string_view text);
    void OnConsoleMessagesDropped();
    void OnFetchUrl(BrowserKey browserKey, std::string_view url, bool stream, const void* entry);
    void OnCancelFetch(BrowserKey browserKey, int32_t requestId);
    void OnNavigateUrl(BrowserKey browserKey, std::string_view url, NavigationParameters parameters,
        NavigationSource source);
    void OnLinkAnswered(uint64_t serial, LinkProbe probe);
    void OnEventOutCallback(
        EventOutObserver* observer, EventOutTarget* field, double timeStamp, void* userData);
    bool OnGetForcedNavigationMode(BrowserKey browserKey);
    UIShellWindow* WindowOf(BrowserKey browserKey) const;
    BrowserComponent* BrowserOfSystem() const;

    void TrackFocus();
    void ReportToWindow(UIShellWindow* window, int32_t severityWord, std::string_view sourceUrl,
        int32_t line, int32_t scriptNodeLine, int32_t stringId,
        std::optional<std::string_view> text);
    void AddConsoleLine(int severity, std::string_view text, bool bringUp);
    // Goes where a link leads, once its host has told what is there.
    void FollowLink(UIShellWindow* window, std::string_view url,
        const NavigationParameters& parameters, NavigationSource source, const LinkProbe& probe);
    // Why a link's URL could not be had, on the console of its browser's window.
    void ReportLinkFailure(UIShellWindow* window, std::string_view url, LinkFailure failure);
    TopLevelEntry* EntryOf(const Registration& registration) const;

    std::vector<Registration> m_windows;
    std::vector<std::unique_ptr<TopLevelEntry>> m_entries;
    // Only compared: it may name a window that has been unregistered since.
    const void* m_activeWindow = nullptr;
    bool m_running = false;
    std::atomic<bool> m_hurried { false };
    UIHost* m_host = nullptr;
    BrowserComponent* m_browser = nullptr;

    Pump m_pump;
    // Guards m_wakeHook against posting threads.
    std::mutex m_wakeLock;
    PumpHook* m_wakeHook = nullptr;
    bool m_installedPump = false;
    PumpHook* m_previousPump = nullptr;
    std::mutex m_closingLock;
    std::vector<BrowserKey> m_closingBrowsers;

    // A navigation that waits for its link probe's answer: at most one per window, the newest.
    struct PendingLink {
        UIShellWindow* window;
        uint64_t serial;
        std::string url;
        NavigationParameters parameters;
        NavigationSource source;
    };
    std::vector<PendingLink> m_pendingLinks;
    // Last: its threads post to this component until they are joined.
    LinkProbes m_linkProbes;
};

template <auto Method, typename... P> void UIComponent::ToWindow(BrowserKey browserKey, P... values)
{
    if (UIShellWindow* window = WindowOf(browserKey))
        (window->*Method)(std::forward<P>(values)...);
}

} // namespace orbisk
