#include "eai/VrmlHeadlessHost.h"

#include "core/Node.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowser.h"
#include "engine/HeadlessBrowser.h"
#include "loading/HeadlessHost.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/UIWindow.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace orbisk {

namespace {

// How deep the calling thread is in runs of the UI-side queue that the host started.
thread_local int t_uiRunDepth = 0;

} // namespace

// The world-ready flag and the wait on it, shared with the browser objects through the host
// registry: a call in flight may still hold it after the host has gone.
class WorldWait final : public VrmlBrowserHost {
public:
    explicit WorldWait(std::thread::id uiThread)
        : m_uiThread(uiThread)
    {
    }

    HRESULT WaitForWorld() override
    {
        if (!m_pending.load(std::memory_order_acquire))
            return S_OK;
        if (std::this_thread::get_id() == m_uiThread) {
            // The load's notices queue behind the run that called us: waiting would never end.
            if (t_uiRunDepth > 0)
                return E_PENDING;
            // Pumped: the UI-side queue runs on this thread while it waits.
            (void)m_ready.Wait(true);
            return S_OK;
        }
        (void)m_ready.Wait(false);
        return S_OK;
    }

    void Start()
    {
        m_ready.Reset();
        m_pending.store(true, std::memory_order_release);
    }
    void Finish()
    {
        m_pending.store(false, std::memory_order_release);
        m_ready.Set();
    }
    bool IsReady() const { return !m_pending.load(std::memory_order_acquire); }

private:
    const std::thread::id m_uiThread;
    std::atomic<bool> m_pending { false };
    WaitableEvent m_ready { true };
};

class VrmlHeadlessHost::Impl final : public UIWindow, public PumpHook {
public:
    Impl(int32_t width, int32_t height)
        : m_wait(std::make_shared<WorldWait>(std::this_thread::get_id()))
    {
        CreateFieldObjectFactory();
        StartSystem();
        MwSystem* system = MwSystem::Instance();
        UIComponent* ui = system->GetUIComponent();
        ui->SetHost(&m_host);
        // Our own pump, so that a wait knows when it runs inside the UI-side queue.
        m_previousPump = SetThreadPumpHook(this);
        ui->AttachUIThread(this);
        ui->RegisterUIWindow(this, nullptr);
        BrowserComponent* browser = system->GetBrowserComponent();
        browser->Post<BrowserControl::RegisterBrowser>(GetHost());
        system->Get<UrlLoaderComponent>()->RegisterControlSync(GetHost());
        browser->Post<BrowserControl::AttachView>(GetHost(), nullptr, width, height, nullptr);
        RegisterVrmlBrowserHost(GetHost(), m_wait);
    }

    ~Impl() override
    {
        m_browser = nullptr;
        UnregisterVrmlBrowserHost(GetHost());
        // Waits of calls still in flight end.
        m_wait->Finish();
        MwSystem* system = MwSystem::Instance();
        system->GetBrowserComponent()->Call<BrowserControl::UnregisterBrowser>(GetHost());
        system->Get<UrlLoaderComponent>()->UnregisterControlSync(GetHost());
        UIComponent* ui = system->GetUIComponent();
        ui->UnregisterUIWindow(this);
        ui->Run();
        ui->DetachUIThread();
        SetThreadPumpHook(m_previousPump);
        ui->SetHost(nullptr);
        StopSystem();
        DestroyFieldObjectFactory();
    }

    // UIWindow
    BrowserKey GetHost() const override { return this; }
    WindowHandle GetWindowHandle() const override { return this; }
    void ShowConsoleSeverity(int) override { }
    void OnWorldLoaded() override { m_wait->Finish(); }

    // PumpHook: the host's thread runs the UI-side queue here, from its waits and its pumping.
    void Dispatch() override
    {
        UIComponent* ui = MwSystem::Instance() ? MwSystem::Instance()->GetUIComponent() : nullptr;
        if (!ui)
            return;
        ++t_uiRunDepth;
        ui->Run();
        --t_uiRunDepth;
    }

    void LoadWorld(std::string_view pathOrUrl)
    {
        m_wait->Start();
        m_host.LoadWorld(GetHost(), FileUrlOf(pathOrUrl));
    }

    HeadlessHost m_host;
    std::shared_ptr<WorldWait> m_wait;
    PumpHook* m_previousPump = nullptr;
    RefPtr<IVrmlBrowser> m_browser;
};

VrmlHeadlessHost::VrmlHeadlessHost(int32_t width, int32_t height)
    : m_impl(std::make_unique<Impl>(width, height))
{
}

VrmlHeadlessHost::~VrmlHeadlessHost() = default;

BrowserKey VrmlHeadlessHost::GetBrowserKey() const
{
    return m_impl->GetHost();
}

void VrmlHeadlessHost::LoadWorld(std::string_view pathOrUrl)
{
    m_impl->LoadWorld(pathOrUrl);
}

bool VrmlHeadlessHost::LoadWorldAndWait(
    std::string_view pathOrUrl, std::chrono::milliseconds timeLimit)
{
    LoadWorld(pathOrUrl);
    return RunUntil([this] { return IsWorldReady(); }, timeLimit);
}

bool VrmlHeadlessHost::IsWorldReady() const
{
    return m_impl->m_wait->IsReady();
}

HRESULT VrmlHeadlessHost::GetBrowser(IVrmlBrowser** browser)
{
    if (!browser)
        return E_POINTER;
    *browser = nullptr;
    if (!m_impl->m_browser)
        m_impl->m_browser = CreateVrmlBrowser(GetBrowserKey());
    if (!m_impl->m_browser)
        return E_OUTOFMEMORY;
    m_impl->m_browser->AddRef();
    *browser = m_impl->m_browser.Get();
    return S_OK;
}

bool VrmlHeadlessHost::RunUntil(
    const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    WaitableEvent never;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        (void)never.WaitTimeout(5, true);
    }
    return true;
}

void VrmlHeadlessHost::RunPending()
{
    m_impl->Dispatch();
}

bool VrmlHeadlessHost::IsInsideUiRun()
{
    return t_uiRunDepth > 0;
}

void VrmlHeadlessHost::Click(int32_t x, int32_t y)
{
    BrowserComponent& browser = *MwSystem::Instance()->GetBrowserComponent();
    const BrowserKey key = GetBrowserKey();
    browser.Post<ViewInput::MouseMove>(key, x, y, 0u);
    // The pass hands the pointer to the view; the press follows once it is over the shape.
    Visit([](Node*) {});
    browser.Post<ViewInput::MouseDown>(key, x, y, 0u);
    browser.Post<ViewInput::MouseUp>(key, x, y);
}

void VrmlHeadlessHost::Visit(const std::function<void(Node* root)>& visit)
{
    MwSystem::Instance()->GetBrowserComponent()->Call<SceneApi::VisitWorld>(
        GetBrowserKey(),
        [](Node* root, void* data) {
            (*static_cast<const std::function<void(Node*)>*>(data))(root);
        },
        const_cast<std::function<void(Node*)>*>(&visit));
}

} // namespace orbisk
