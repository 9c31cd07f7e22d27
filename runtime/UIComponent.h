#pragma once

#include "core/ErrorReporter.h"
#include "core/SceneContext.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/MwComponent.h"
#include "runtime/UIFilters.h"
#include "runtime/UIHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orbisk {

class BrowserComponent;
class EventOutObserver;
class EventOutTarget;
class MwEventOutCallbackMessage;
class MwConsoleMessage;
class MwErrorReportAtLineMessage;
class MwErrorReportMessage;
class MwErrorTextMessage;
class MwScriptErrorReportMessage;
class MwFetchUrlMessage;
class MwGetForcedNavigationModeMessage;
class MwJavaLogLineMessage;
class MwRegisterCursorFilterMessage;
class MwRegisterInputFilterMessage;
class MwUISwitchMessage;
class MwViewNoticeMessage;
class MwNavigateUrlMessage;
class MwWorldNoticeMessage;
class MwWorldRequestMessage;
class UIWindow;

// The user-interface side of the engine (system slot 0). It has no thread of its own: the UI
// thread runs its queue (Run), from its timer or from inside its waits through the pump hook, so
// that the handlers may touch windows. Every message posted to it carries its own handler.
// Posting: any thread. Everything else: UI thread.
class UIComponent : public MwComponent {
public:
    struct TopLevelEntry {
        WindowHandle window;
        // The registered UI window in this top-level window that last had the focus.
        UIWindow* lastFocused;
        int32_t count;
    };

    UIComponent();
    ~UIComponent() override;

    // No thread is made and none is joined.
    bool Start() override { return true; }
    void Join() override { }
    // Dispatches for at most 800 ms, then follows the keyboard focus. A call from inside a
    // handler returns at once.
    void Run() override;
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
    int32_t RegisterUIWindow(UIWindow* window, WindowHandle topLevelWindow);
    void UnregisterUIWindow(UIWindow* window);
    // A null key finds the first registered UI window.
    UIWindow* FindUIWindow(BrowserKey browserKey) const;
    TopLevelEntry* FindTopLevelEntry(WindowHandle topLevelWindow) const;
    TopLevelEntry* FindTopLevelEntryOf(const UIWindow* window) const;
    TopLevelEntry* SetLastFocusedWindow(UIWindow* window);

    // Any thread. Texts are copied.
    void PostConsoleMessage(int32_t severityWord, std::string_view text,
        MwComponent* replyTo = nullptr, MwObject* cookie = nullptr);
    void PostErrorText(BrowserKey browserKey, int32_t severityWord, int32_t stringId,
        std::string_view text, MwComponent* replyTo = nullptr, MwObject* cookie = nullptr);
    void PostErrorReport(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
        int32_t stringId, std::span<const std::string_view> arguments);
    void PostErrorReportAtLine(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t stringId,
        std::span<const std::string_view> arguments);
    void PostScriptErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t scriptNodeLine, int32_t stringId,
        std::span<const std::string_view> arguments);

    // The engine's notices about a browser's world, for its UI window. Any thread; texts are
    // copied.
    void PostViewpointsCleared(BrowserKey browserKey);
    void PostViewpointAdded(BrowserKey browserKey, std::string_view description);
    void PostCurrentViewpointChanged(
        BrowserKey browserKey, std::string_view next, std::string_view previous);
    void PostWorldTitle(BrowserKey browserKey, std::string_view title);
    void PostSplashReset(BrowserKey browserKey);
    void PostWorldLoaded(BrowserKey browserKey);
    void PostDescription(BrowserKey browserKey, std::string_view text);
    // The view's and the bound NavigationInfo's notices about navigation, for the UI window's
    // mode buttons, commands and cursor. Any thread.
    void PostNavigationTypesChanged(
        BrowserKey browserKey, bool walk, bool fly, bool examine, bool none, bool any);
    void PostNavigationModeChanged(BrowserKey browserKey, int32_t mode);
    void PostHeadlightEnabledChanged(BrowserKey browserKey, bool enabled);
    void PostHeadlightChanged(BrowserKey browserKey, bool on);
    void PostInvalidateControl(BrowserKey browserKey);
    void PostCursorChanged(BrowserKey browserKey);
    void PostAnchorHoverChanged(BrowserKey browserKey, bool over);
    void PostSensorHoverChanged(BrowserKey browserKey, bool over);
    // The URL loader's notice that a browser's downloads began (on) or have all ended (off).
    void PostLogoAnimation(BrowserKey browserKey, bool on);
    // Calls post with the running system's UI-side component; nothing when no system runs. Any
    // thread.
    static void PostIfRunning(const std::function<void(UIComponent&)>& post);
    // A world's request for the user interface around its browser (display options), for its UI
    // window.
    void PostWorldRequest(BrowserKey browserKey, WorldRequest request);
    // The URL loader asks the host for a download; a refusal goes back to the loader.
    void PostFetchUrl(BrowserKey browserKey, std::string_view url, bool stream, const void* entry);

    // Goes to a URL (already resolved against the world's URL): a VRML world replaces the
    // browser's own, anything else goes to the host as a hyperlink or a form submission when the
    // source may send it there. The request owns the parameters. Any thread.
    void PostNavigateUrl(BrowserKey browserKey, std::string_view url,
        NavigationParameters parameters, NavigationSource source);
    // Calls an observer of an eventOut on the UI thread, then acknowledges to the browser
    // component, whose thread waits for it meanwhile (whatever the observer did). Browser thread.
    void PostEventOutCallback(
        EventOutObserver* observer, EventOutTarget* field, double timeStamp, void* userData);
    // While a browser's host is going away, its observers' notifications are acknowledged without
    // calling them (the host's objects may be half gone). Any thread.
    void BeginClosingBrowser(BrowserKey browserKey);
    void EndClosingBrowser(BrowserKey browserKey);

    // Whether the control's NavigationMode property forces the browser's navigation mode, asked
    // of the UI thread (false when the browser has no UI window). None when no UI thread serves
    // this queue, or while the browser thread waits for the UI thread already (for an observer,
    // whose call may wait for it in turn). Browser thread.
    std::optional<bool> PostGetForcedNavigationMode(BrowserKey browserKey);

    // The pointer entered an Anchor (its description and URL) or left it.
    void PostAnchorStatus(BrowserKey browserKey, std::string_view text);
    void PostClearAnchorStatus(BrowserKey browserKey);

    // The host's switches of a control's user interface, for its UI window. Any thread.
    void PostShowConsole(BrowserKey browserKey, bool show);
    void PostEnableSplashScreen(BrowserKey browserKey, bool on);
    // Shows or hides the navigation dashboard.
    void PostEnableToolbar(BrowserKey browserKey, bool on);
    void PostEnablePopupMenu(BrowserKey browserKey, bool on);
    void PostEnableNavigation(BrowserKey browserKey, bool on);
    // The filter (null for none) stays the caller's; it must outlive its use by the window.
    void PostRegisterInputFilter(BrowserKey browserKey, InputFilter* filter);
    void PostRegisterCursorFilter(BrowserKey browserKey, CursorFilter* filter);
    // A line for the Java console's log, whatever the browser. Any thread; the text is copied.
    void PostJavaLogLine(std::string_view text);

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
        UIWindow* window;
        WindowHandle topLevelWindow;
    };

    void OnConsoleMessage(MwConsoleMessage* message);
    void OnErrorText(MwErrorTextMessage* message);
    void OnErrorReport(MwErrorReportMessage* message);
    void OnErrorReportAtLine(MwErrorReportAtLineMessage* message);
    void OnScriptErrorReport(MwScriptErrorReportMessage* message);
    void OnWorldNotice(MwWorldNoticeMessage* message);
    void OnViewNotice(MwViewNoticeMessage* message);
    void OnWorldRequest(MwWorldRequestMessage* message);
    void OnFetchUrl(MwFetchUrlMessage* message);
    void OnNavigateUrl(MwNavigateUrlMessage* message);
    void OnEventOutCallback(MwEventOutCallbackMessage* message);
    void OnGetForcedNavigationMode(MwGetForcedNavigationModeMessage* message);
    void OnShowConsole(MwUISwitchMessage* message);
    void OnEnableSplashScreen(MwUISwitchMessage* message);
    void OnEnableToolbar(MwUISwitchMessage* message);
    void OnEnablePopupMenu(MwUISwitchMessage* message);
    void OnEnableNavigation(MwUISwitchMessage* message);
    void OnRegisterInputFilter(MwRegisterInputFilterMessage* message);
    void OnRegisterCursorFilter(MwRegisterCursorFilterMessage* message);
    void OnJavaLogLine(MwJavaLogLineMessage* message);
    UIWindow* WindowOf(BrowserKey browserKey) const;
    BrowserComponent* BrowserOfSystem() const;
    bool IsClosingBrowser(BrowserKey browserKey);

    void TrackFocus();
    void ReportToWindow(UIWindow* window, int32_t severityWord, std::string_view sourceUrl,
        int32_t line, int32_t scriptNodeLine, int32_t stringId,
        std::optional<std::string_view> text);
    void AddConsoleLine(int severity, std::string_view text, bool bringUp);
    TopLevelEntry* EntryOf(const Registration& registration) const;

    std::vector<Registration> m_windows;
    std::vector<std::unique_ptr<TopLevelEntry>> m_entries;
    // Only compared: it may name a window that has been unregistered since.
    const void* m_activeWindow = nullptr;
    bool m_running = false;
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
};

} // namespace orbisk
