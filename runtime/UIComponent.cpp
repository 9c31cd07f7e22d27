#include "runtime/UIComponent.h"

#include "core/MessageIds.h"
#include "runtime/BrowserApi.h"
#include "runtime/ConsoleMessages.h"
#include "runtime/ConsoleReports.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"
#include "runtime/ObserverMessages.h"
#include "runtime/StringTable.h"
#include "runtime/UIWindow.h"

#include <algorithm>
#include <array>
#include <string>

namespace orbisk {

// A notice about a browser's world for its UI window: which one, and up to two texts.
class MwWorldNoticeMessage : public MwMessage {
    ORBISK_TYPE(MwWorldNoticeMessage, MwMessage)

    enum Kind {
        kViewpointsCleared,
        kViewpointAdded,
        kCurrentViewpointChanged,
        kWorldTitle,
        kSplashReset,
        kWorldLoaded,
        kDescription,
        kAnchorStatus,
        kClearAnchorStatus,
    };

    MwWorldNoticeMessage(BrowserKey browserKey, Kind kind, std::string_view first,
        std::string_view second, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_kind(kind)
        , m_first(first)
        , m_second(second)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    Kind GetKind() const { return m_kind; }
    std::string_view GetFirst() const { return m_first; }
    std::string_view GetSecond() const { return m_second; }

private:
    BrowserKey m_browserKey;
    Kind m_kind;
    std::string m_first;
    std::string m_second;
};

// A notice about a browser's view for its UI window: which one, and up to five values.
class MwViewNoticeMessage : public MwMessage {
    ORBISK_TYPE(MwViewNoticeMessage, MwMessage)

    enum Kind {
        kNavigationTypes,
        kNavigationMode,
        kHeadlightEnabled,
        kHeadlight,
        kInvalidateControl,
        kCursor,
        kAnchorHover,
        kSensorHover,
        kLogoAnimation,
    };

    MwViewNoticeMessage(
        BrowserKey browserKey, Kind kind, std::array<int32_t, 5> values, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_kind(kind)
        , m_values(values)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    Kind GetKind() const { return m_kind; }
    int32_t GetValue(int index) const { return m_values[index]; }
    bool IsSet(int index) const { return m_values[index] != 0; }

private:
    BrowserKey m_browserKey;
    Kind m_kind;
    std::array<int32_t, 5> m_values;
};

class MwWorldRequestMessage : public MwMessage {
    ORBISK_TYPE(MwWorldRequestMessage, MwMessage)

    MwWorldRequestMessage(BrowserKey browserKey, WorldRequest request, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_request(std::move(request))
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const WorldRequest& GetRequest() const { return m_request; }

private:
    BrowserKey m_browserKey;
    WorldRequest m_request;
};

class MwFetchUrlMessage : public MwMessage {
    ORBISK_TYPE(MwFetchUrlMessage, MwMessage)

    MwFetchUrlMessage(BrowserKey browserKey, std::string_view url, bool stream, const void* entry,
        MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_url(url)
        , m_stream(stream)
        , m_entry(entry)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    std::string_view GetUrl() const { return m_url; }
    bool IsStream() const { return m_stream; }
    const void* GetEntry() const { return m_entry; }

private:
    BrowserKey m_browserKey;
    std::string m_url;
    bool m_stream;
    const void* m_entry;
};

class MwNavigateUrlMessage : public MwMessage {
    ORBISK_TYPE(MwNavigateUrlMessage, MwMessage)

    MwNavigateUrlMessage(BrowserKey browserKey, std::string_view url,
        NavigationParameters parameters, NavigationSource source, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_url(url)
        , m_parameters(std::move(parameters))
        , m_source(source)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const std::string& GetUrl() const { return m_url; }
    const NavigationParameters& GetParameters() const { return m_parameters; }
    NavigationSource GetSource() const { return m_source; }

private:
    BrowserKey m_browserKey;
    std::string m_url;
    NavigationParameters m_parameters;
    NavigationSource m_source;
};

// The observer and the eventOut stay alive until the observer has been called, even when the
// browser thread's wait removed their registration meanwhile.
class MwEventOutCallbackMessage : public MwMessage {
    ORBISK_TYPE(MwEventOutCallbackMessage, MwMessage)

    MwEventOutCallbackMessage(EventOutObserver* observer, EventOutTarget* field, double timeStamp,
        void* userData, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_observer(observer)
        , m_field(field)
        , m_timeStamp(timeStamp)
        , m_userData(userData)
    {
    }
    EventOutObserver* GetObserver() const { return m_observer.Get(); }
    EventOutTarget* GetField() const { return m_field.Get(); }
    double GetTimeStamp() const { return m_timeStamp; }
    void* GetUserData() const { return m_userData; }

private:
    RefPtr<EventOutObserver> m_observer;
    RefPtr<EventOutTarget> m_field;
    double m_timeStamp;
    void* m_userData;
};

class MwGetForcedNavigationModeMessage : public MwSyncRequest {
    ORBISK_TYPE(MwGetForcedNavigationModeMessage, MwSyncRequest)

    MwGetForcedNavigationModeMessage(BrowserKey browserKey, MwHandler handler)
        : MwSyncRequest(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

class MwForcedNavigationModeReply : public MwMessage {
    ORBISK_TYPE(MwForcedNavigationModeReply, MwMessage)

    explicit MwForcedNavigationModeReply(bool forced)
        : m_forced(forced)
    {
    }
    bool IsForced() const { return m_forced; }

private:
    bool m_forced;
};

// One of the switches of a control's user interface: the handler says which.
class MwUISwitchMessage : public MwMessage {
    ORBISK_TYPE(MwUISwitchMessage, MwMessage)

    MwUISwitchMessage(BrowserKey browserKey, bool on, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_on(on)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    bool IsOn() const { return m_on; }

private:
    BrowserKey m_browserKey;
    bool m_on;
};

class MwRegisterInputFilterMessage : public MwMessage {
    ORBISK_TYPE(MwRegisterInputFilterMessage, MwMessage)

    MwRegisterInputFilterMessage(BrowserKey browserKey, InputFilter* filter, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_filter(filter)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    InputFilter* GetFilter() const { return m_filter; }

private:
    BrowserKey m_browserKey;
    InputFilter* m_filter;
};

class MwRegisterCursorFilterMessage : public MwMessage {
    ORBISK_TYPE(MwRegisterCursorFilterMessage, MwMessage)

    MwRegisterCursorFilterMessage(BrowserKey browserKey, CursorFilter* filter, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_filter(filter)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    CursorFilter* GetFilter() const { return m_filter; }

private:
    BrowserKey m_browserKey;
    CursorFilter* m_filter;
};

class MwJavaLogLineMessage : public MwMessage {
    ORBISK_TYPE(MwJavaLogLineMessage, MwMessage)

    MwJavaLogLineMessage(std::string_view text, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_text(text)
    {
    }
    std::string_view GetText() const { return m_text; }

private:
    std::string m_text;
};

namespace {

constexpr uint32_t kBudgetMs = 800;

// Stands for an active UI window that has been unregistered: it equals no live window, so the
// next focus check reports the change.
const char g_goneWindow = 0;

} // namespace

UIComponent::UIComponent()
    : m_pump(*this)
{
}

UIComponent::~UIComponent()
{
    if (m_installedPump && CurrentPumpHook() == &m_pump)
        DetachUIThread();
    ORBISK_ASSERT(!m_installedPump && "detach the UI thread before the UI-side component goes");
}

void UIComponent::Run()
{
    if (m_running)
        return;
    m_running = true;
    struct ClearRunning {
        bool& flag;
        ~ClearRunning() { flag = false; }
    } clearRunning { m_running };

    DispatchFor(kBudgetMs);
    TrackFocus();
}

void UIComponent::Quit()
{
    CloseQueue();
}

void UIComponent::AttachUIThread(PumpHook* hook)
{
    if (!hook) {
        m_previousPump = SetThreadPumpHook(&m_pump);
        m_installedPump = true;
        hook = &m_pump;
    }
    {
        std::lock_guard lock(m_wakeLock);
        m_wakeHook = hook;
    }
    // Messages posted before now must not wait for the next post.
    hook->Notify();
}

void UIComponent::DetachUIThread()
{
    {
        std::lock_guard lock(m_wakeLock);
        m_wakeHook = nullptr;
    }
    if (m_installedPump) {
        SetThreadPumpHook(m_previousPump);
        m_previousPump = nullptr;
        m_installedPump = false;
    }
}

void UIComponent::OnPosted()
{
    std::lock_guard lock(m_wakeLock);
    if (m_wakeHook)
        m_wakeHook->Notify();
}

int32_t UIComponent::RegisterUIWindow(UIWindow* window, WindowHandle topLevelWindow)
{
    m_windows.push_back({ window, topLevelWindow });
    TopLevelEntry* entry = FindTopLevelEntry(topLevelWindow);
    if (!entry) {
        m_entries.push_back(
            std::make_unique<TopLevelEntry>(TopLevelEntry { topLevelWindow, nullptr, 0 }));
        entry = m_entries.back().get();
    }
    entry->lastFocused = window;
    return ++entry->count;
}

void UIComponent::UnregisterUIWindow(UIWindow* window)
{
    auto registration = std::find_if(m_windows.begin(), m_windows.end(),
        [window](const Registration& r) { return r.window == window; });
    if (registration == m_windows.end())
        return;
    if (TopLevelEntry* entry = EntryOf(*registration)) {
        --entry->count;
        if (entry->lastFocused == window)
            entry->lastFocused = nullptr;
        if (entry->count <= 0) {
            std::erase_if(m_entries, [entry](const auto& e) { return e.get() == entry; });
        }
    }
    m_windows.erase(registration);
    if (m_activeWindow == window)
        m_activeWindow = &g_goneWindow;
}

UIWindow* UIComponent::FindUIWindow(BrowserKey browserKey) const
{
    for (const Registration& registration : m_windows) {
        if (!browserKey || registration.window->GetHost() == browserKey)
            return registration.window;
    }
    return nullptr;
}

UIComponent::TopLevelEntry* UIComponent::FindTopLevelEntry(WindowHandle topLevelWindow) const
{
    for (const auto& entry : m_entries) {
        if (entry->window == topLevelWindow)
            return entry.get();
    }
    return nullptr;
}

UIComponent::TopLevelEntry* UIComponent::FindTopLevelEntryOf(const UIWindow* window) const
{
    for (const Registration& registration : m_windows) {
        if (registration.window == window)
            return EntryOf(registration);
    }
    return nullptr;
}

UIComponent::TopLevelEntry* UIComponent::SetLastFocusedWindow(UIWindow* window)
{
    TopLevelEntry* entry = FindTopLevelEntryOf(window);
    if (entry)
        entry->lastFocused = window;
    return entry;
}

UIComponent::TopLevelEntry* UIComponent::EntryOf(const Registration& registration) const
{
    return FindTopLevelEntry(registration.topLevelWindow);
}

void UIComponent::TrackFocus()
{
    if (!m_host)
        return;
    UIWindow* candidate = nullptr;
    if (WindowHandle focus = m_host->GetFocusWindow()) {
        for (const Registration& registration : m_windows) {
            if (registration.window->GetWindowHandle() == focus) {
                candidate = registration.window;
                if (TopLevelEntry* entry = EntryOf(registration))
                    entry->lastFocused = candidate;
                break;
            }
        }
    }
    if (!candidate) {
        WindowHandle front = m_host->GetForegroundWindow();
        TopLevelEntry* entry = front ? FindTopLevelEntry(front) : nullptr;
        candidate = entry ? entry->lastFocused : nullptr;
    }
    if (candidate == m_activeWindow)
        return;
    m_activeWindow = candidate;
    if (!m_browser)
        return;
    BrowserKey key = candidate ? candidate->GetHost() : nullptr;
    m_browser->Post<BrowserControl::SetActiveBrowser>(key);
    if (candidate)
        m_browser->Post<ViewInput::QueryNewPalette>(key);
}

void UIComponent::PostConsoleMessage(
    int32_t severityWord, std::string_view text, MwComponent* replyTo, MwObject* cookie)
{
    Post(new MwConsoleMessage(
        severityWord, text, replyTo, cookie, MwHandlerOf<&UIComponent::OnConsoleMessage>));
}

void UIComponent::PostErrorText(BrowserKey browserKey, int32_t severityWord, int32_t stringId,
    std::string_view text, MwComponent* replyTo, MwObject* cookie)
{
    Post(new MwErrorTextMessage(browserKey, severityWord, stringId, text, replyTo, cookie,
        MwHandlerOf<&UIComponent::OnErrorText>));
}

void UIComponent::PostErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t stringId, std::span<const std::string_view> arguments)
{
    Post(new MwErrorReportMessage(browserKey, sourceUrl, severityWord, stringId, arguments,
        MwHandlerOf<&UIComponent::OnErrorReport>));
}

void UIComponent::PostErrorReportAtLine(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t line, int32_t stringId,
    std::span<const std::string_view> arguments)
{
    Post(new MwErrorReportAtLineMessage(browserKey, sourceUrl, severityWord, line, stringId,
        arguments, MwHandlerOf<&UIComponent::OnErrorReportAtLine>));
}

void UIComponent::PostScriptErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t line, int32_t scriptNodeLine, int32_t stringId,
    std::span<const std::string_view> arguments)
{
    Post(new MwScriptErrorReportMessage(browserKey, sourceUrl, severityWord, line, scriptNodeLine,
        stringId, arguments, MwHandlerOf<&UIComponent::OnScriptErrorReport>));
}

void UIComponent::OnConsoleMessage(MwConsoleMessage* message)
{
    int32_t word = message->GetSeverityWord();
    int severity = word & 0xFF;
    AddConsoleLine(severity, message->GetText().View(),
        (word & kSeverityBringUp) || severity == kSeverityError);
}

void UIComponent::OnErrorText(MwErrorTextMessage* message)
{
    UIWindow* window = FindUIWindow(message->GetBrowserKey());
    if (!window)
        return;
    ReportToWindow(window, message->GetSeverityWord(), {}, 0, 0, message->GetStringId(),
        message->GetText().View());
}

namespace {

std::string FilledText(const ErrorReportPayload& report)
{
    const char* format = LoadStringResource(report.GetStringId());
    auto arguments = report.GetArguments().Views();
    return FillMessageText(format ? format : "", arguments);
}

} // namespace

void UIComponent::OnErrorReport(MwErrorReportMessage* message)
{
    UIWindow* window = FindUIWindow(message->GetBrowserKey());
    if (!window)
        return;
    ReportToWindow(window, message->GetSeverityWord(), message->GetSourceUrl().View(), 0, 0,
        message->GetStringId(), FilledText(*message));
}

void UIComponent::OnErrorReportAtLine(MwErrorReportAtLineMessage* message)
{
    UIWindow* window = FindUIWindow(message->GetBrowserKey());
    if (!window)
        return;
    ReportToWindow(window, message->GetSeverityWord(), message->GetSourceUrl().View(),
        message->GetLine(), 0, message->GetStringId(), FilledText(*message));
}

void UIComponent::OnScriptErrorReport(MwScriptErrorReportMessage* message)
{
    UIWindow* window = FindUIWindow(message->GetBrowserKey());
    if (!window)
        return;
    ReportToWindow(window, message->GetSeverityWord(), message->GetSourceUrl().View(),
        message->GetLine(), message->GetScriptNodeLine(), message->GetStringId(),
        FilledText(*message));
}

void UIComponent::ReportToWindow(UIWindow* window, int32_t severityWord, std::string_view sourceUrl,
    int32_t line, int32_t scriptNodeLine, int32_t stringId, std::optional<std::string_view> text)
{
    int severity = severityWord & 0xFF;
    AddConsoleLine(severity,
        FormatReportLine(severityWord, sourceUrl, line, scriptNodeLine, stringId, text),
        severityWord & kSeverityBringUp);
    window->ShowConsoleSeverity(severity);
}

void UIComponent::AddConsoleLine(int severity, std::string_view text, bool bringUp)
{
    if (m_host) {
        m_host->AddConsoleMessage(severity, text, bringUp);
        return;
    }
    PrintConsoleLine(severity, text);
}

void UIComponent::PostViewpointsCleared(BrowserKey browserKey)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kViewpointsCleared, {}, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostViewpointAdded(BrowserKey browserKey, std::string_view description)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kViewpointAdded, description,
        {}, MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostCurrentViewpointChanged(
    BrowserKey browserKey, std::string_view next, std::string_view previous)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kCurrentViewpointChanged, next,
        previous, MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostWorldTitle(BrowserKey browserKey, std::string_view title)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kWorldTitle, title, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostSplashReset(BrowserKey browserKey)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kSplashReset, {}, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostWorldLoaded(BrowserKey browserKey)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kWorldLoaded, {}, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostDescription(BrowserKey browserKey, std::string_view text)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kDescription, text, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::OnWorldNotice(MwWorldNoticeMessage* message)
{
    // A notice for a browser whose window is gone has nobody to tell.
    UIWindow* window = message->GetBrowserKey() ? FindUIWindow(message->GetBrowserKey()) : nullptr;
    if (!window)
        return;
    switch (message->GetKind()) {
    case MwWorldNoticeMessage::kViewpointsCleared:
        window->OnViewpointsCleared();
        break;
    case MwWorldNoticeMessage::kViewpointAdded:
        window->OnViewpointAdded(message->GetFirst());
        break;
    case MwWorldNoticeMessage::kCurrentViewpointChanged:
        window->OnCurrentViewpointChanged(message->GetFirst(), message->GetSecond());
        break;
    case MwWorldNoticeMessage::kWorldTitle:
        window->OnWorldTitle(message->GetFirst());
        break;
    case MwWorldNoticeMessage::kSplashReset:
        window->OnSplashReset();
        break;
    case MwWorldNoticeMessage::kWorldLoaded:
        window->OnWorldLoaded();
        // The browser draws the world once its window knows of it.
        if (BrowserComponent* browser = BrowserOfSystem())
            browser->Post<BrowserControl::SetWorldReady>(message->GetBrowserKey(), true);
        break;
    case MwWorldNoticeMessage::kDescription:
        window->OnDescription(message->GetFirst());
        break;
    case MwWorldNoticeMessage::kAnchorStatus:
        window->ShowStatusText(message->GetFirst());
        break;
    case MwWorldNoticeMessage::kClearAnchorStatus:
        window->ClearStatusText();
        break;
    }
}

void UIComponent::PostNavigationTypesChanged(
    BrowserKey browserKey, bool walk, bool fly, bool examine, bool none, bool any)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kNavigationTypes,
        { walk, fly, examine, none, any }, MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostNavigationModeChanged(BrowserKey browserKey, int32_t mode)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kNavigationMode, { mode },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostHeadlightEnabledChanged(BrowserKey browserKey, bool enabled)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kHeadlightEnabled, { enabled },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostHeadlightChanged(BrowserKey browserKey, bool on)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kHeadlight, { on },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostInvalidateControl(BrowserKey browserKey)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kInvalidateControl, {},
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostCursorChanged(BrowserKey browserKey)
{
    Post(new MwViewNoticeMessage(
        browserKey, MwViewNoticeMessage::kCursor, {}, MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostAnchorHoverChanged(BrowserKey browserKey, bool over)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kAnchorHover, { over },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostSensorHoverChanged(BrowserKey browserKey, bool over)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kSensorHover, { over },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::PostIfRunning(const std::function<void(UIComponent&)>& post)
{
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (UIComponent* ui = system ? system->GetUIComponent() : nullptr)
        post(*ui);
}

void UIComponent::PostLogoAnimation(BrowserKey browserKey, bool on)
{
    Post(new MwViewNoticeMessage(browserKey, MwViewNoticeMessage::kLogoAnimation, { on },
        MwHandlerOf<&UIComponent::OnViewNotice>));
}

void UIComponent::OnViewNotice(MwViewNoticeMessage* message)
{
    UIWindow* window = message->GetBrowserKey() ? FindUIWindow(message->GetBrowserKey()) : nullptr;
    if (!window)
        return;
    switch (message->GetKind()) {
    case MwViewNoticeMessage::kNavigationTypes:
        window->OnNavigationTypes(message->IsSet(0), message->IsSet(1), message->IsSet(2),
            message->IsSet(3), message->IsSet(4));
        break;
    case MwViewNoticeMessage::kNavigationMode:
        window->OnNavigationMode(message->GetValue(0));
        break;
    case MwViewNoticeMessage::kHeadlightEnabled:
        window->OnHeadlightEnabled(message->IsSet(0));
        break;
    case MwViewNoticeMessage::kHeadlight:
        window->OnWorldHeadlight(message->IsSet(0));
        break;
    case MwViewNoticeMessage::kInvalidateControl:
        window->OnInvalidateControl();
        break;
    case MwViewNoticeMessage::kCursor:
        window->OnCursorChanged();
        break;
    case MwViewNoticeMessage::kAnchorHover:
        window->OnAnchorHover(message->IsSet(0));
        break;
    case MwViewNoticeMessage::kSensorHover:
        window->OnSensorHover(message->IsSet(0));
        break;
    case MwViewNoticeMessage::kLogoAnimation:
        window->AnimateLogo(message->IsSet(0));
        break;
    }
}

void UIComponent::PostWorldRequest(BrowserKey browserKey, WorldRequest request)
{
    Post(new MwWorldRequestMessage(
        browserKey, std::move(request), MwHandlerOf<&UIComponent::OnWorldRequest>));
}

void UIComponent::OnWorldRequest(MwWorldRequestMessage* message)
{
    UIWindow* window = message->GetBrowserKey() ? FindUIWindow(message->GetBrowserKey()) : nullptr;
    if (window)
        window->OnWorldRequest(message->GetRequest());
}

void UIComponent::PostAnchorStatus(BrowserKey browserKey, std::string_view text)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kAnchorStatus, text, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostClearAnchorStatus(BrowserKey browserKey)
{
    Post(new MwWorldNoticeMessage(browserKey, MwWorldNoticeMessage::kClearAnchorStatus, {}, {},
        MwHandlerOf<&UIComponent::OnWorldNotice>));
}

void UIComponent::PostFetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    Post(new MwFetchUrlMessage(
        browserKey, url, stream, entry, MwHandlerOf<&UIComponent::OnFetchUrl>));
}

void UIComponent::OnFetchUrl(MwFetchUrlMessage* message)
{
    if (m_host
        && m_host->FetchUrl(
            message->GetBrowserKey(), message->GetUrl(), message->IsStream(), message->GetEntry()))
        return;
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (MwComponent* loader = system ? system->GetLoaderComponent() : nullptr)
        loader->Post(new MwDownloadNotStartedMessage(message->GetEntry()));
}

void UIComponent::PostNavigateUrl(BrowserKey browserKey, std::string_view url,
    NavigationParameters parameters, NavigationSource source)
{
    Post(new MwNavigateUrlMessage(
        browserKey, url, std::move(parameters), source, MwHandlerOf<&UIComponent::OnNavigateUrl>));
}

void UIComponent::OnNavigateUrl(MwNavigateUrlMessage* message)
{
    UIWindow* window = FindUIWindow(message->GetBrowserKey());
    if (!window || !m_host)
        return;
    const BrowserKey browserKey = window->GetHost();
    const std::string& url = message->GetUrl();
    const std::string scheme = SchemeOf(url);
    const FormData form = BuildFormData(message->GetParameters());
    // The host asks with short time-outs: this thread runs the control's windows meanwhile.
    std::optional<std::string> contentType;
    if (CanProbeContentType(scheme))
        contentType = m_host->GetUrlContentType(browserKey, url);
    if (contentType && IsVrmlContentType(*contentType)) {
        // The load's own notices come through this queue, which cannot run while this handler
        // does: the load is started, not waited for.
        m_host->LoadWorld(browserKey, form.data.empty() ? url : WithQuery(url, form.data));
        return;
    }
    if (!MayNavigateHost(scheme, message->GetSource())) {
        const std::string_view arguments[] = { url };
        ReportToWindow(window, kSeverityWarning, {}, 0, 0, kMsgLinkRefused,
            FillMessageText(LoadStringResource(kMsgLinkRefused), arguments));
        return;
    }
    if (!form.data.empty()) {
        m_host->PostHyperlink(browserKey, url, form.targetFrame, BuildFormRequest(form.data));
        return;
    }
    m_host->NavigateHyperlink(browserKey, url, form.targetFrame);
}

void UIComponent::PostEventOutCallback(
    EventOutObserver* observer, EventOutTarget* field, double timeStamp, void* userData)
{
    Post(new MwEventOutCallbackMessage(
        observer, field, timeStamp, userData, MwHandlerOf<&UIComponent::OnEventOutCallback>));
}

void UIComponent::OnEventOutCallback(MwEventOutCallbackMessage* message)
{
    // The observer may call the authoring interface: the browser thread answers its requests
    // during the wait. What the wait sets aside (unregistering, snapshots) must not be asked for
    // synchronously from here.
    if (message->GetObserver() && message->GetField()
        && !IsClosingBrowser(message->GetObserver()->GetBrowserKey()))
        message->GetObserver()->Deliver(
            *message->GetField(), message->GetTimeStamp(), message->GetUserData());
    if (BrowserComponent* browser = BrowserOfSystem())
        browser->Post(new MwEventOutCallbackDoneMessage);
}

void UIComponent::BeginClosingBrowser(BrowserKey browserKey)
{
    std::lock_guard lock(m_closingLock);
    m_closingBrowsers.push_back(browserKey);
}

void UIComponent::EndClosingBrowser(BrowserKey browserKey)
{
    std::lock_guard lock(m_closingLock);
    if (auto found = std::find(m_closingBrowsers.begin(), m_closingBrowsers.end(), browserKey);
        found != m_closingBrowsers.end())
        m_closingBrowsers.erase(found);
}

bool UIComponent::IsClosingBrowser(BrowserKey browserKey)
{
    if (!browserKey)
        return false;
    std::lock_guard lock(m_closingLock);
    return std::find(m_closingBrowsers.begin(), m_closingBrowsers.end(), browserKey)
        != m_closingBrowsers.end();
}

BrowserComponent* UIComponent::BrowserOfSystem() const
{
    if (m_browser)
        return m_browser;
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    return system ? system->GetBrowserComponent() : nullptr;
}

std::optional<bool> UIComponent::PostGetForcedNavigationMode(BrowserKey browserKey)
{
    {
        std::lock_guard lock(m_wakeLock);
        if (!m_wakeHook)
            return std::nullopt;
    }
    BrowserComponent* browser = BrowserOfSystem();
    if (browser && browser->IsWaitingForUI())
        return std::nullopt;
    // No time limit: the UI thread runs this queue from its timer and inside every wait of its
    // own, and no handler here waits for the browser thread but an observer's call, ruled out
    // above. A browser unregisters (outside any node's update) before the UI thread leaves, and
    // closing this queue fails the request.
    RefPtr<MwMessage> reply = PostAndWait(new MwGetForcedNavigationModeMessage(
        browserKey, MwHandlerOf<&UIComponent::OnGetForcedNavigationMode>));
    const auto* answer = As<MwForcedNavigationModeReply>(reply.Get());
    return answer ? std::optional<bool>(answer->IsForced()) : std::nullopt;
}

void UIComponent::OnGetForcedNavigationMode(MwGetForcedNavigationModeMessage* message)
{
    UIWindow* window = message->GetBrowserKey() ? FindUIWindow(message->GetBrowserKey()) : nullptr;
    Reply(message, new MwForcedNavigationModeReply(window && window->IsNavigationModeForced()));
}

UIWindow* UIComponent::WindowOf(BrowserKey browserKey) const
{
    // A null key would find any window: a request without one is for nobody.
    return browserKey ? FindUIWindow(browserKey) : nullptr;
}

void UIComponent::PostShowConsole(BrowserKey browserKey, bool show)
{
    Post(new MwUISwitchMessage(browserKey, show, MwHandlerOf<&UIComponent::OnShowConsole>));
}

void UIComponent::PostEnableSplashScreen(BrowserKey browserKey, bool on)
{
    Post(new MwUISwitchMessage(browserKey, on, MwHandlerOf<&UIComponent::OnEnableSplashScreen>));
}

void UIComponent::PostEnableToolbar(BrowserKey browserKey, bool on)
{
    Post(new MwUISwitchMessage(browserKey, on, MwHandlerOf<&UIComponent::OnEnableToolbar>));
}

void UIComponent::PostEnablePopupMenu(BrowserKey browserKey, bool on)
{
    Post(new MwUISwitchMessage(browserKey, on, MwHandlerOf<&UIComponent::OnEnablePopupMenu>));
}

void UIComponent::PostEnableNavigation(BrowserKey browserKey, bool on)
{
    Post(new MwUISwitchMessage(browserKey, on, MwHandlerOf<&UIComponent::OnEnableNavigation>));
}

void UIComponent::PostRegisterInputFilter(BrowserKey browserKey, InputFilter* filter)
{
    Post(new MwRegisterInputFilterMessage(
        browserKey, filter, MwHandlerOf<&UIComponent::OnRegisterInputFilter>));
}

void UIComponent::PostRegisterCursorFilter(BrowserKey browserKey, CursorFilter* filter)
{
    Post(new MwRegisterCursorFilterMessage(
        browserKey, filter, MwHandlerOf<&UIComponent::OnRegisterCursorFilter>));
}

void UIComponent::PostJavaLogLine(std::string_view text)
{
    Post(new MwJavaLogLineMessage(text, MwHandlerOf<&UIComponent::OnJavaLogLine>));
}

void UIComponent::OnShowConsole(MwUISwitchMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->ShowConsole(message->IsOn());
}

void UIComponent::OnEnableSplashScreen(MwUISwitchMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->EnableSplashScreen(message->IsOn());
}

void UIComponent::OnEnableToolbar(MwUISwitchMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->ShowDashboard(message->IsOn());
}

void UIComponent::OnEnablePopupMenu(MwUISwitchMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->EnablePopupMenu(message->IsOn());
}

void UIComponent::OnEnableNavigation(MwUISwitchMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->EnableNavigation(message->IsOn());
}

void UIComponent::OnRegisterInputFilter(MwRegisterInputFilterMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->RegisterInputFilter(message->GetFilter());
}

void UIComponent::OnRegisterCursorFilter(MwRegisterCursorFilterMessage* message)
{
    if (UIWindow* window = WindowOf(message->GetBrowserKey()))
        window->RegisterCursorFilter(message->GetFilter());
}

void UIComponent::OnJavaLogLine(MwJavaLogLineMessage* message)
{
    if (m_host)
        m_host->AddJavaLogLine(message->GetText());
    else
        AddConsoleLine(kSeverityInfo, message->GetText(), false);
}

} // namespace orbisk
