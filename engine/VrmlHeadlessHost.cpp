#include "engine/VrmlHeadlessHost.h"

#include "core/Node.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "engine/Engine.h"
#include "engine/EngineBrowserPort.h"
#include "engine/HeadlessBrowser.h"
#include "engine/HeadlessHost.h"
#include "engine/HeadlessPump.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/com/ErrorInfo.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/DibSnapshot.h"
#include "runtime/MwSystem.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/UIComponent.h"
#include "runtime/UIShellWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace orbisk {

// The world-ready flag and the wait on it, shared with the browser objects through the host
// registry: a call in flight may still hold it after the host has gone.
class WorldWait final : public VrmlBrowserHost {
public:
    explicit WorldWait(std::thread::id uiThread)
        : m_uiThread(uiThread)
    {
    }

    HRESULT WaitForWorld(std::chrono::milliseconds budget) override
    {
        if (!m_pending.load(std::memory_order_acquire) || m_givenUp.load(std::memory_order_acquire))
            return S_OK;
        const bool onUiThread = std::this_thread::get_id() == m_uiThread;
        // The load's notices queue behind the run that called us: waiting would never end.
        if (onUiThread && HeadlessPump::IsInsideRun())
            return E_PENDING;
        m_waits.fetch_add(1, std::memory_order_relaxed);
        // Pumped on the UI thread: the UI-side queue runs there while it waits.
        const int64_t limit = std::clamp<int64_t>(budget.count(), 0, kInfiniteWait - 1);
        if (!m_ready.WaitTimeout(static_cast<uint32_t>(limit), onUiThread))
            GiveUp();
        return S_OK;
    }

    void Start()
    {
        m_ready.Reset();
        m_givenUp.store(false, std::memory_order_release);
        m_pending.store(true, std::memory_order_release);
    }
    // The calls wait no more for the load under way.
    void GiveUp() { m_givenUp.store(true, std::memory_order_release); }
    void Finish()
    {
        m_pending.store(false, std::memory_order_release);
        m_ready.Set();
    }
    bool IsReady() const { return !m_pending.load(std::memory_order_acquire); }
    int32_t GetWaits() const { return m_waits.load(std::memory_order_relaxed); }

private:
    const std::thread::id m_uiThread;
    std::atomic<int32_t> m_waits { 0 };
    std::atomic<bool> m_pending { false };
    std::atomic<bool> m_givenUp { false };
    WaitableEvent m_ready { true };
};

// An instance as the engine's instances keep it once its owner has let go of it.
class HostInstance : public UIShellWindow {
public:
    // Lets go of the browser and leaves the engine. On the host's thread, outside a run of the
    // UI-side queue: the browser thread may wait for the run while this waits for that thread.
    virtual void Close() = 0;
};

// What the instances share: the engine, the UI host that serves downloads, and the pump through
// which their thread, the thread that made the first of them, runs the UI-side queue. That queue
// has one UI thread, so every instance alive at once lives on it.
class SharedEngine final {
public:
    using Instance = std::unique_ptr<HostInstance>;

    SharedEngine()
    {
        CreateFieldObjectFactory();
        StartSystem();
        MwSystem::Instance()->GetUIComponent()->SetHost(&m_host);
        m_pump = std::make_unique<HeadlessPump>();
    }
    ~SharedEngine()
    {
        // Every instance has left the browser component: no observer can be called any more, and
        // the nodes the observers' objects let go of still go on the browser thread.
        DestroyFieldObjectFactory();
        UIComponent* ui = MwSystem::Instance()->GetUIComponent();
        // The reports still queued reach the console before it goes.
        ui->Run();
        m_pump.reset();
        ui->SetHost(nullptr);
        StopSystem();
    }

    HeadlessHost m_host;
    std::unique_ptr<HeadlessPump> m_pump;
    int m_instances = 0;
    // Instances let go of and still counted, which only their own thread can close outside a run
    // of the UI-side queue: those let go of on another thread, closed at its next call of an
    // instance, and those let go of inside a run (an observer's callback), closed when it ends.
    std::vector<Instance> m_letGo;
    // Instances closed while their thread may still be in a call of theirs (a callback let go of
    // the host whose call waited): they go once the thread has left every wait and run.
    std::vector<Instance> m_closed;
};

namespace {

// Guards g_shared, its count and its instances let go of: an instance may be made, or let go of,
// on another thread while the last one of the host's thread goes.
std::mutex g_sharedLock;
SharedEngine* g_shared = nullptr;

constexpr std::string_view kHostSource = "VrmlHeadlessHost";
constexpr std::string_view kWrongThread
    = "The host was called on a thread other than its own: a host's calls belong to the thread "
      "that made it.";
constexpr std::string_view kNotStarted
    = "The host did not start: it was made on a thread other than the one the living hosts of "
      "this process belong to.";

void CloseInstancesLetGo();

} // namespace

class VrmlHeadlessHost::Impl final : public HostInstance {
public:
    Impl(int32_t width, int32_t height)
        : m_wait(std::make_shared<WorldWait>(std::this_thread::get_id()))
    {
        {
            std::lock_guard lock(g_sharedLock);
            // The hosts alive belong to another thread, which alone runs the UI-side queue.
            if (g_shared && HeadlessPump::OfThisThread() != g_shared->m_pump.get())
                return;
            // A host needs nothing but this object: the engine is put together on first use,
            // unless the program (or a test with its stand-ins) did so already.
            if (!RuntimeHooks::IsPublished())
                AssembleEngine();
            if (!g_shared)
                g_shared = new SharedEngine();
            ++g_shared->m_instances;
            m_pump = g_shared->m_pump.get();
        }
        MwSystem* system = MwSystem::Instance();
        system->GetUIComponent()->RegisterUIWindow(this, nullptr);
        m_port = RegisterBrowser(GetHost());
        system->Get<UrlLoaderComponent>()->Call<LoaderRequests::RegisterControl>(GetHost());
        m_port->Post<BrowserControl::AttachView>(nullptr, width, height, nullptr);
        RegisterVrmlBrowserHost(*m_port, m_wait);
    }

    // From now on none of the instance's observers is called, and its scripts stop; the rest of
    // the close may wait for the end of the run of the UI-side queue. On the host's thread.
    void BeginClose()
    {
        if (m_closing)
            return;
        m_closing = true;
        MwSystem::Instance()->GetUIComponent()->BeginClosingBrowser(GetHost());
        m_port->StopScripts();
    }

    void Close() override
    {
        BeginClose();
        m_browser = nullptr;
        UnregisterVrmlBrowserHost(*m_port);
        // Waits of calls still in flight end.
        m_wait->Finish();
        UnregisterBrowser(*m_port);
        MwSystem* system = MwSystem::Instance();
        system->Get<UrlLoaderComponent>()->Call<LoaderRequests::UnregisterControl>(GetHost());
        UIComponent* ui = system->GetUIComponent();
        ui->UnregisterUIWindow(this);
        // The browser component has let go of its observers: no notice of it is left to send.
        ui->EndClosingBrowser(GetHost());
        std::lock_guard lock(g_sharedLock);
        --g_shared->m_instances;
    }

    bool IsStarted() const { return m_pump != nullptr; }
    // Known by the thread's pump, which a later thread given the same id does not have.
    bool OnHostThread() const { return m_pump && HeadlessPump::OfThisThread() == m_pump; }
    // Whether a call of the host may go on here: on another thread it leaves the calling thread
    // the reason in its error information.
    bool CheckThread() const
    {
        if (OnHostThread())
            return true;
        (void)FailWithText(RPC_E_WRONG_THREAD, IID_NULL, kHostSource, WrongThreadText());
        return false;
    }
    // The same for a call that may wait or change the engine's state; on the host's thread it
    // first closes the instances let go of. A call of an instance whose owner let go of it inside
    // one of the call's waits goes no further.
    bool Enter() const
    {
        if (m_closing || !CheckThread())
            return false;
        CloseInstancesLetGo();
        return true;
    }
    std::string_view WrongThreadText() const { return m_pump ? kWrongThread : kNotStarted; }

    // UIShellWindow
    BrowserKey GetHost() const override { return this; }
    WindowHandle GetWindowHandle() const override { return this; }
    void ShowConsoleSeverity(int) override { }
    void OnConsoleReport(int severity, std::string_view line) override
    {
        // Only what the load reports says why it failed; a shown world's scripts report later.
        if (m_wait->IsReady())
            return;
        std::string& first = severity >= kSeverityError ? m_loadError : m_loadWarning;
        if (first.empty() && severity >= kSeverityWarning)
            first = line;
    }
    void OnWorldLoaded() override { m_wait->Finish(); }
    void RegisterInputFilter(InputFilter* filter) override { m_inputFilter = filter; }
    void RegisterCursorFilter(CursorFilter* filter) override { m_cursorFilter = filter; }

    void PointerAt(int32_t x, int32_t y)
    {
        m_port->Post<ViewInput::MouseMove>(x, y, 0u);
        // The pass hands the pointer to the view; a press follows once it is over the shape.
        VisitWorldRoot(*m_port, [](Node*) {});
    }

    void Press(int32_t x, int32_t y)
    {
        m_port->Post<ViewInput::MouseDown>(x, y, 0u);
        m_port->Post<ViewInput::MouseUp>(x, y);
    }

    void LoadWorld(std::string_view pathOrUrl)
    {
        m_loadError.clear();
        m_loadWarning.clear();
        m_loadFailure.clear();
        m_wait->Start();
        g_shared->m_host.LoadWorld(GetHost(), FileUrlOf(pathOrUrl));
    }

    // The pump of the host's thread; null when the host was made on another thread than the
    // living hosts' and did not start.
    HeadlessPump* m_pump = nullptr;
    bool m_closing = false;
    std::shared_ptr<WorldWait> m_wait;
    RefPtr<BrowserPort> m_port;
    RefPtr<IVrmlBrowser> m_browser;
    InputFilter* m_inputFilter = nullptr;
    CursorFilter* m_cursorFilter = nullptr;
    // The first error and warning reported while the world loads, and what the last wait for
    // one that did not load answered.
    std::string m_loadError;
    std::string m_loadWarning;
    std::string m_loadFailure;
};

namespace {

// The engine stops once its last instance has closed and the host's thread has left every wait
// and run, which use its pump: an instance made meanwhile on that thread keeps it.
void FreeClosedInstances()
{
    std::vector<SharedEngine::Instance> closed;
    std::lock_guard lock(g_sharedLock);
    if (!g_shared)
        return;
    closed.swap(g_shared->m_closed);
    if (g_shared->m_instances == 0) {
        delete g_shared;
        g_shared = nullptr;
    }
}

// Closes the instances let go of. On the host's thread, outside a run of the UI-side queue, whose
// handlers may still use them.
void CloseInstancesLetGo()
{
    if (HeadlessPump::IsInsideRun())
        return;
    std::vector<SharedEngine::Instance> letGo;
    HeadlessPump* pump = nullptr;
    {
        std::lock_guard lock(g_sharedLock);
        if (!g_shared || g_shared->m_letGo.empty())
            return;
        letGo.swap(g_shared->m_letGo);
        pump = g_shared->m_pump.get();
    }
    // Each takes the lock as it goes.
    for (const SharedEngine::Instance& instance : letGo)
        instance->Close();
    {
        std::lock_guard lock(g_sharedLock);
        std::move(letGo.begin(), letGo.end(), std::back_inserter(g_shared->m_closed));
    }
    pump->WhenIdle(&FreeClosedInstances);
}

} // namespace

VrmlHeadlessHost::VrmlHeadlessHost(int32_t width, int32_t height)
    : m_impl(std::make_unique<Impl>(width, height))
{
    if (!m_impl->IsStarted())
        (void)FailWithText(RPC_E_WRONG_THREAD, IID_NULL, kHostSource, kNotStarted);
    else
        CloseInstancesLetGo();
}

VrmlHeadlessHost::~VrmlHeadlessHost()
{
    if (!m_impl->IsStarted())
        return;
    if (!m_impl->OnHostThread()) {
        // Closing it here would unregister its window and perhaps stop the engine under the
        // host's thread: that thread closes it instead, at its next call of a host.
        (void)m_impl->CheckThread();
        std::lock_guard lock(g_sharedLock);
        g_shared->m_letGo.push_back(std::move(m_impl));
        return;
    }
    HeadlessPump* pump = m_impl->m_pump;
    if (HeadlessPump::IsInsideRun())
        m_impl->BeginClose();
    {
        std::lock_guard lock(g_sharedLock);
        g_shared->m_letGo.push_back(std::move(m_impl));
    }
    // Inside an observer's callback the browser thread waits for the callback's end, and would
    // never get to the close.
    pump->AfterRun(&CloseInstancesLetGo);
}

BrowserKey VrmlHeadlessHost::GetBrowserKey() const
{
    return m_impl->GetHost();
}

void VrmlHeadlessHost::LoadWorld(std::string_view pathOrUrl)
{
    if (!m_impl->Enter())
        return;
    m_impl->LoadWorld(pathOrUrl);
}

bool VrmlHeadlessHost::LoadWorldAndWait(
    std::string_view pathOrUrl, std::chrono::milliseconds timeLimit)
{
    if (!m_impl->Enter())
        return false;
    // An observer's callback in one of the waits below may let go of this host: from then on
    // only the instance is used, which stays until the call returns.
    Impl& impl = *m_impl;
    const HeadlessPump::Hold hold(*impl.m_pump);
    // Every wait below takes from the one time the call is given.
    const auto start = std::chrono::steady_clock::now();
    const auto timeLeft = [&] {
        return std::max(timeLimit
                - std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start),
            std::chrono::milliseconds(0));
    };
    // The load goes on, but the host has given up waiting for it: its calls do too.
    const auto stillLoading = [&] {
        impl.m_loadFailure
            = "still loading after " + std::to_string(timeLimit.count()) + " milliseconds";
        impl.m_wait->GiveUp();
        return false;
    };
    // A world shown before this call (one the browser object's LoadURL or a script asked for)
    // may have its notice still on the way, which would end this wait before this world is
    // there. The browser thread's next pass comes after every notice it sent before, and they are
    // run before the wait begins. Inside a run of the queue nothing more can be run.
    bool settled = true;
    if (!HeadlessPump::IsInsideRun()) {
        settled = VisitWorldRoot(
            *impl.m_port, [](Node*) {}, timeLeft());
        if (impl.Enter())
            impl.m_pump->Dispatch();
    }
    if (!impl.Enter())
        return false;
    impl.LoadWorld(pathOrUrl);
    if (!settled
        || !(impl.Enter()
            && HeadlessPump::RunUntil([&impl] { return impl.m_wait->IsReady(); }, timeLeft())))
        return stillLoading();
    bool shown = false;
    if (!VisitWorldRoot(
            *impl.m_port, [&shown](Node* root) { shown = root != nullptr; }, timeLeft()))
        return stillLoading();
    if (!shown) {
        impl.m_loadFailure = !impl.m_loadError.empty() ? impl.m_loadError
            : !impl.m_loadWarning.empty()              ? impl.m_loadWarning
                                                       : "no world could be read from it";
    }
    return shown;
}

std::string VrmlHeadlessHost::GetLoadFailure() const
{
    if (!m_impl->CheckThread())
        return std::string(m_impl->WrongThreadText());
    return m_impl->m_loadFailure;
}

bool VrmlHeadlessHost::IsWorldReady() const
{
    // One that did not start never shows a world.
    return m_impl->IsStarted() && m_impl->m_wait->IsReady();
}

int32_t VrmlHeadlessHost::GetWorldWaitCount() const
{
    return m_impl->m_wait->GetWaits();
}

HRESULT VrmlHeadlessHost::GetBrowser(IVrmlBrowser** browser)
{
    if (!browser)
        return E_POINTER;
    *browser = nullptr;
    if (!m_impl->Enter())
        return RPC_E_WRONG_THREAD;
    if (!m_impl->m_browser)
        m_impl->m_browser = CreateVrmlBrowser(*m_impl->m_port);
    if (!m_impl->m_browser)
        return E_OUTOFMEMORY;
    m_impl->m_browser->AddRef();
    *browser = m_impl->m_browser.Get();
    return S_OK;
}

bool VrmlHeadlessHost::RunUntil(
    const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    if (!m_impl->Enter())
        return false;
    return HeadlessPump::RunUntil(done, timeLimit);
}

void VrmlHeadlessHost::RunPending()
{
    if (!m_impl->Enter())
        return;
    g_shared->m_pump->Dispatch();
}

bool VrmlHeadlessHost::IsInsideUiRun()
{
    return HeadlessPump::IsInsideRun();
}

void VrmlHeadlessHost::Click(int32_t x, int32_t y)
{
    if (!m_impl->Enter())
        return;
    // A callback during the pointer's pass may let go of this host: the press then goes nowhere.
    Impl& impl = *m_impl;
    const HeadlessPump::Hold hold(*impl.m_pump);
    impl.PointerAt(x, y);
    if (impl.Enter())
        impl.Press(x, y);
}

void VrmlHeadlessHost::PointerAt(int32_t x, int32_t y)
{
    if (!m_impl->Enter())
        return;
    const HeadlessPump::Hold hold(*m_impl->m_pump);
    m_impl->PointerAt(x, y);
}

void VrmlHeadlessHost::Press(int32_t x, int32_t y)
{
    if (!m_impl->Enter())
        return;
    m_impl->Press(x, y);
}

std::vector<uint32_t> VrmlHeadlessHost::Snapshot(int32_t width, int32_t height)
{
    if (!m_impl->Enter())
        return {};
    // The instance's port stays until the call returns, even if a callback lets go of the host.
    const HeadlessPump::Hold hold(*m_impl->m_pump);
    auto drawn = m_impl->m_port->Call<BrowserControl::DrawSnapshot>(width, height);
    std::vector<uint32_t> pixels;
    if (!drawn || !*drawn)
        return pixels;
    const DibSnapshot& snapshot = **drawn;
    pixels.resize(snapshot.bits.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(snapshot.bits[i * 4]) | uint32_t(snapshot.bits[i * 4 + 1]) << 8
            | uint32_t(snapshot.bits[i * 4 + 2]) << 16;
    return pixels;
}

int32_t VrmlHeadlessHost::OfferInput(UIInputRecord& input)
{
    if (!m_impl->CheckThread())
        return 0;
    return m_impl->m_inputFilter ? m_impl->m_inputFilter->Filter(input) : 0;
}

int32_t VrmlHeadlessHost::OfferCursor(UICursorRecord& cursor)
{
    if (!m_impl->CheckThread())
        return 0;
    return m_impl->m_cursorFilter ? m_impl->m_cursorFilter->Filter(cursor) : 0;
}

void VrmlHeadlessHost::Visit(const std::function<void(Node* root)>& visit)
{
    if (!m_impl->Enter())
        return;
    const HeadlessPump::Hold hold(*m_impl->m_pump);
    VisitWorldRoot(*m_impl->m_port, visit);
}

} // namespace orbisk
