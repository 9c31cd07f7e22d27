#include "runtime/UIComponent.h"

#include "core/MessageIds.h"
#include "core/ShortText.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserMessages.h"
#include "runtime/ConsoleReports.h"
#include "runtime/LoaderService.h"
#include "runtime/MwSystem.h"
#include "runtime/ReportArguments.h"
#include "runtime/StringTable.h"
#include "runtime/UIApi.h"
#include "runtime/UIShellWindow.h"

#include <algorithm>
#include <string>

namespace orbisk {

namespace {

constexpr uint32_t kBudgetMs = 800;
// A hurried queue: long enough to answer the browser thread's waits during a close, short
// enough that the UI thread's own work comes within a frame.
constexpr uint32_t kHurriedBudgetMs = 20;

// Stands for an active UI window that has been unregistered: it equals no live window, so the
// next focus check reports the change.
const char g_goneWindow = 0;

} // namespace

UIComponent::UIComponent()
    : m_pump(*this)
    , m_linkProbes([this](uint64_t serial, LinkProbe probe) {
        Post<UIRequest::LinkAnswered>(serial, std::move(probe));
    })
{
}

UIComponent::~UIComponent()
{
    m_linkProbes.JoinAll();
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

    WallClock clock;
    while (QueueCount() != 0 && !HasQuit()) {
        const uint32_t budget
            = m_hurried.load(std::memory_order_relaxed) ? kHurriedBudgetMs : kBudgetMs;
        if (clock.Now() >= budget * 0.001 || !DispatchNext(false))
            break;
    }
    TrackFocus();
}

void UIComponent::Quit()
{
    CloseQueue();
    // Their answers have nowhere to go: the probes end while the other components stop.
    m_linkProbes.StopAll();
}

void UIComponent::Join()
{
    m_linkProbes.JoinAll();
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

int32_t UIComponent::RegisterUIWindow(UIShellWindow* window, WindowHandle topLevelWindow)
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

void UIComponent::UnregisterUIWindow(UIShellWindow* window)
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
    std::erase_if(
        m_pendingLinks, [window](const PendingLink& link) { return link.window == window; });
    m_linkProbes.Forget(window);
}

UIShellWindow* UIComponent::FindUIWindow(BrowserKey browserKey) const
{
    for (const Registration& registration : m_windows) {
        if (!browserKey || registration.window->GetHost() == browserKey)
            return registration.window;
    }
    return nullptr;
}

bool UIComponent::HasLinksWaiting(uint64_t asked) const
{
    return std::any_of(m_pendingLinks.begin(), m_pendingLinks.end(),
        [asked](const PendingLink& link) { return link.serial <= asked; });
}

UIComponent::TopLevelEntry* UIComponent::FindTopLevelEntry(WindowHandle topLevelWindow) const
{
    for (const auto& entry : m_entries) {
        if (entry->window == topLevelWindow)
            return entry.get();
    }
    return nullptr;
}

UIComponent::TopLevelEntry* UIComponent::FindTopLevelEntryOf(const UIShellWindow* window) const
{
    for (const Registration& registration : m_windows) {
        if (registration.window == window)
            return EntryOf(registration);
    }
    return nullptr;
}

UIComponent::TopLevelEntry* UIComponent::SetLastFocusedWindow(UIShellWindow* window)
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
    UIShellWindow* candidate = nullptr;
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

void UIComponent::OnConsoleLine(int32_t severityWord, std::string_view text)
{
    const int severity = severityWord & 0xFF;
    AddConsoleLine(severity, text, (severityWord & kSeverityBringUp) || severity == kSeverityError);
}

void UIComponent::OnConsoleMessagesDropped()
{
    const uint64_t count = TakeDroppedConsoleMessages();
    if (count == 0)
        return;
    const std::string number = std::to_string(count);
    const std::string_view arguments[] = { number };
    AddConsoleLine(kSeverityWarning,
        FillMessageText(LoadStringResource(kMsgConsoleMessagesDropped), arguments), false);
}

void UIComponent::OnErrorText(
    BrowserKey browserKey, int32_t severityWord, int32_t stringId, std::string_view text)
{
    if (UIShellWindow* window = FindUIWindow(browserKey))
        ReportToWindow(window, severityWord, {}, 0, 0, stringId, text);
}

void UIComponent::OnScriptLine(
    BrowserKey browserKey, int32_t severityWord, std::string_view text, HeldBytes)
{
    if (severityWord & kSeverityBringUp)
        OnConsoleLine(severityWord, text);
    else
        OnErrorText(browserKey, severityWord, 0, text);
}

namespace {

std::string FilledText(int32_t stringId, const ReportArguments& arguments)
{
    const char* format = LoadStringResource(stringId);
    return FillMessageText(format ? format : "", arguments.Views());
}

} // namespace

void UIComponent::OnErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t stringId, ReportArguments arguments)
{
    if (UIShellWindow* window = FindUIWindow(browserKey))
        ReportToWindow(
            window, severityWord, sourceUrl, 0, 0, stringId, FilledText(stringId, arguments));
}

void UIComponent::OnErrorReportAtLine(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t line, int32_t stringId, ReportArguments arguments)
{
    if (UIShellWindow* window = FindUIWindow(browserKey))
        ReportToWindow(
            window, severityWord, sourceUrl, line, 0, stringId, FilledText(stringId, arguments));
}

void UIComponent::OnScriptErrorReport(BrowserKey browserKey, std::string_view sourceUrl,
    int32_t severityWord, int32_t line, int32_t scriptNodeLine, int32_t stringId,
    ReportArguments arguments)
{
    if (UIShellWindow* window = FindUIWindow(browserKey))
        ReportToWindow(window, severityWord, sourceUrl, line, scriptNodeLine, stringId,
            FilledText(stringId, arguments));
}

void UIComponent::ReportToWindow(UIShellWindow* window, int32_t severityWord,
    std::string_view sourceUrl, int32_t line, int32_t scriptNodeLine, int32_t stringId,
    std::optional<std::string_view> text)
{
    int severity = severityWord & 0xFF;
    const std::string formatted
        = FormatReportLine(severityWord, sourceUrl, line, scriptNodeLine, stringId, text);
    AddConsoleLine(severity, formatted, severityWord & kSeverityBringUp);
    window->OnConsoleReport(severity, formatted);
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

void UIComponent::OnWorldLoaded(BrowserKey browserKey)
{
    // A notice for a browser whose window is gone has nobody to tell.
    UIShellWindow* window = WindowOf(browserKey);
    if (!window)
        return;
    window->OnWorldLoaded();
    // The browser draws the world once its window knows of it.
    if (BrowserComponent* browser = BrowserOfSystem())
        browser->Post<BrowserControl::SetWorldReady>(browserKey, true);
}

void UIComponent::OnWorldKept(
    BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl)
{
    if (m_host && WindowOf(browserKey))
        m_host->OnWorldKept(browserKey, failedUrl, shownUrl);
}

void UIComponent::OnFetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    if (m_host && m_host->FetchUrl(browserKey, url, stream, entry))
        return;
    // The UI thread, which stops the system.
    if (GetSystem())
        GetSystem()->Post<LoaderRequests::DownloadNotStarted>(entry);
}

void UIComponent::OnCancelFetch(BrowserKey browserKey, int32_t requestId)
{
    if (m_host)
        m_host->CancelFetch(browserKey, requestId);
}

void UIComponent::OnNavigateUrl(BrowserKey requester, std::string_view url,
    NavigationParameters parameters, NavigationSource source)
{
    UIShellWindow* window = FindUIWindow(requester);
    if (!window || !m_host)
        return;
    // The newest of a window's links is the one that counts: one still waiting for its answer
    // goes. The control's own pages are the user's commands, each of them followed.
    const bool ownPage = source == NavigationSource::Control;
    if (!ownPage) {
        std::erase_if(m_pendingLinks, [window](const PendingLink& link) {
            return link.window == window && link.source != NavigationSource::Control;
        });
    }
    LinkQuestion question;
    if (CanProbeContentType(SchemeOf(url)))
        question = m_host->AskAboutLink(window->GetHost(), url);
    if (!question) {
        if (!ownPage)
            m_linkProbes.Forget(window);
        FollowLink(window, url, parameters, source, {});
        return;
    }
    // A server may take seconds to answer: this thread runs the windows meanwhile.
    std::string startError;
    const uint64_t serial
        = m_linkProbes.Ask(ownPage ? nullptr : window, std::move(question), &startError);
    if (serial == 0) {
        const std::string what = "the question about "
            + ShortText(WithoutDefaultPort(url), kShownArgumentBound).ToString();
        const std::string_view arguments[] = { what, startError };
        ReportToWindow(window, kSeverityError, {}, 0, 0, kMsgThreadNotStarted,
            FillMessageText(LoadStringResource(kMsgThreadNotStarted), arguments));
        return;
    }
    m_pendingLinks.push_back({ window, serial, std::string(url), std::move(parameters), source });
}

void UIComponent::OnLinkAnswered(uint64_t serial, LinkProbe probe)
{
    auto pending = std::find_if(m_pendingLinks.begin(), m_pendingLinks.end(),
        [serial](const PendingLink& link) { return link.serial == serial; });
    if (pending == m_pendingLinks.end())
        return;
    const PendingLink link = std::move(*pending);
    m_pendingLinks.erase(pending);
    FollowLink(link.window, link.url, link.parameters, link.source, probe);
}

void UIComponent::FollowLink(UIShellWindow* window, std::string_view url,
    const NavigationParameters& parameters, NavigationSource source, const LinkProbe& probe)
{
    if (!m_host)
        return;
    const BrowserKey browserKey = window->GetHost();
    const std::string scheme = SchemeOf(url);
    const FormData form = BuildFormData(parameters);
    // What a world's link leads to that cannot be had is not handed on: the world stays, and the
    // console says why. The control's own pages go to the desktop's opener whatever it finds.
    if (probe.failure != LinkFailure::None && source != NavigationSource::Control) {
        ReportLinkFailure(window, url, probe.failure);
        return;
    }
    if (probe.contentType && IsVrmlContentType(*probe.contentType)) {
        // The load's own notices come through this queue, which cannot run while this handler
        // does: the load is started, not waited for.
        m_host->NavigateToWorld(
            browserKey, form.data.empty() ? std::string(url) : WithQuery(url, form.data));
        return;
    }
    if (!MayNavigateHost(scheme, source)) {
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

void UIComponent::ReportLinkFailure(
    UIShellWindow* window, std::string_view url, LinkFailure failure)
{
    int32_t id = 0;
    switch (failure) {
    case LinkFailure::None:
        return;
    case LinkFailure::NotFound:
        id = kMsgLinkNotFound;
        break;
    case LinkFailure::NoAnswer:
        id = kMsgTimedOutConnecting;
        break;
    case LinkFailure::UnknownHost:
        id = kMsgLinkUnknownHost;
        break;
    case LinkFailure::Unreachable:
        id = kMsgErrorConnecting;
        break;
    case LinkFailure::NotAFile:
        id = kMsgLinkNoWorld;
        break;
    }
    // Nothing else shows that the link went nowhere: the console comes up to say it.
    const std::string shown = WithoutDefaultPort(url);
    const std::string_view arguments[] = { shown };
    ReportToWindow(window, kSeverityWarning | kSeverityBringUp, {}, 0, 0, id,
        FillMessageText(LoadStringResource(id), arguments));
}

void UIComponent::OnEventOutCallback(
    EventOutObserver* observer, EventOutTarget* field, double timeStamp, void* userData)
{
    // The observer may call the authoring interface: the browser thread answers its requests
    // during the wait. What the wait sets aside (unregistering, snapshots, another thread's reads
    // that came after writes) must not be waited for from here.
    if (observer && field && !IsClosingBrowser(observer->GetBrowserKey())) {
        const AwaitedByBrowser awaited;
        observer->Deliver(*field, timeStamp, userData);
    }
    if (BrowserComponent* browser = BrowserOfSystem())
        browser->Post<BrowserControl::EventOutCallbackDone>(nullptr);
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
    return GetSystem() ? GetSystem()->GetBrowserComponent() : nullptr;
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
    return CallOp<UIRequest::GetForcedNavigationMode>(*this, browserKey);
}

bool UIComponent::OnGetForcedNavigationMode(BrowserKey browserKey)
{
    UIShellWindow* window = WindowOf(browserKey);
    return window && window->IsNavigationModeForced();
}

UIShellWindow* UIComponent::WindowOf(BrowserKey browserKey) const
{
    // A null key would find any window: a request without one is for nobody.
    return browserKey ? FindUIWindow(browserKey) : nullptr;
}

void UIComponent::OnJavaLogLine(std::string_view text)
{
    if (m_host)
        m_host->AddJavaLogLine(text);
    else
        AddConsoleLine(kSeverityInfo, text, false);
}

} // namespace orbisk
