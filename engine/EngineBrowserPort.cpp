#include "engine/EngineBrowserPort.h"

#include "runtime/MwSystem.h"

#include <atomic>

namespace orbisk {
namespace {

// The port of a browser registered with the running engine system. It reaches the system that
// was running when the browser registered, while that system runs and until the browser is
// unregistered.
class EngineBrowserPort final : public BrowserPort {
public:
    EngineBrowserPort(BrowserKey browserKey, MwSystem& system)
        : BrowserPort(browserKey)
        , m_system(&system)
    {
    }

    void Close() { m_open.store(false, std::memory_order_release); }

    bool PostToBrowser(MwMessage& request) override
    {
        return WithSystem([&](MwSystem& system) {
            BrowserComponent* browser = system.GetBrowserComponent();
            if (!browser)
                return false;
            browser->Post(&request);
            return true;
        });
    }

    Outcome CallBrowser(MwSyncRequest& request) override { return Call(request, nullptr); }

    Outcome ReadBrowser(MwSceneReadRequest& request) override { return Call(request, &request); }

    bool PostToComponent(MwSystem::Slot slot, MwMessage& request) override
    {
        return WithSystem([&](MwSystem& system) {
            MwComponent* component = system.GetComponent(slot);
            if (!component)
                return false;
            component->Post(&request);
            return true;
        });
    }

    Outcome CallComponent(MwSystem::Slot slot, MwSyncRequest& request) override
    {
        // As for the browser: the system is held while posting only.
        MwComponent* inlineComponent = nullptr;
        const bool posted = WithSystem([&](MwSystem& system) {
            MwComponent* component = system.GetComponent(slot);
            if (!component)
                return false;
            if (component->IsComponentThread())
                inlineComponent = component;
            else
                component->Post(&request);
            return true;
        });
        if (!posted)
            return Outcome::kNoEngine;
        if (inlineComponent)
            request.GetHandler()(*inlineComponent, request);
        else
            request.WaitForAnswer(true);
        return request.IsAnswered() ? Outcome::kAnswered : Outcome::kNoAnswer;
    }

    bool ReachesBrowser() override
    {
        return WithSystem([](MwSystem&) { return true; });
    }

    UIComponent* FindUIComponent() override
    {
        UIComponent* ui = nullptr;
        WithSystem([&](MwSystem& system) {
            ui = system.GetUIComponent();
            return true;
        });
        return ui;
    }

private:
    // read is the request when it may be answered on this thread while the browser thread waits
    // idle.
    Outcome Call(MwSyncRequest& request, MwSceneReadRequest* read)
    {
        // The system is held only while posting: a stop waits for the post and then fails what
        // is queued. Neither the wait nor a handler run at once holds it, because either may
        // wait for the UI thread, which takes the system's lock for itself to stop it.
        BrowserComponent* inlineBrowser = nullptr;
        BrowserComponent* idleBrowser = nullptr;
        std::unique_lock<std::mutex> idleScene;
        const bool posted = WithSystem([&](MwSystem& system) {
            BrowserComponent* browser = system.GetBrowserComponent();
            if (!browser)
                return false;
            if (browser->IsComponentThread())
                inlineBrowser = browser;
            else if (read && (idleScene = browser->HoldIdleScene()))
                idleBrowser = browser;
            else
                browser->Post(&request);
            return true;
        });
        if (!posted)
            return Outcome::kNoEngine;
        // On the browser thread the component outlives the call: it is joined before it goes. A
        // held idle scene keeps the browser thread, and so its component, until the read is
        // answered.
        if (inlineBrowser)
            request.GetHandler()(*inlineBrowser, request);
        else if (idleBrowser)
            idleBrowser->AnswerHeld(*read, idleScene);
        else
            request.WaitForAnswer(true);
        return request.IsAnswered() ? Outcome::kAnswered : Outcome::kNoAnswer;
    }

    // Holding the system's lock keeps it from being stopped while the work posts. A system
    // started after the one this browser registered with is not this port's, even at the same
    // address: the browser is not registered there.
    template <typename Work> bool WithSystem(Work&& work)
    {
        if (!m_open.load(std::memory_order_acquire))
            return false;
        auto lock = MwSystem::LockInstance();
        if (!m_open.load(std::memory_order_acquire) || MwSystem::Instance() != m_system)
            return false;
        return work(*m_system);
    }

    MwSystem* const m_system;
    std::atomic<bool> m_open { true };
};

} // namespace

RefPtr<BrowserPort> MakeEnginePort(BrowserKey browserKey)
{
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (!system)
        return nullptr;
    return RefPtr<BrowserPort>(new EngineBrowserPort(browserKey, *system));
}

RefPtr<BrowserPort> RegisterBrowser(BrowserKey browserKey)
{
    RefPtr<BrowserPort> port = MakeEnginePort(browserKey);
    if (!port)
        return nullptr;
    // Made here, not when the browser component gets to the request: the caller's first use of
    // the port finds them.
    port->SetSlots(BrowserSlots::MakeDeclared(port.Get()));
    if (!port->Post<BrowserControl::RegisterBrowser>(port.Get())) {
        port->SetSlots({});
        return nullptr;
    }
    return port;
}

void UnregisterBrowser(BrowserPort& port)
{
    // A script running away would keep the browser thread from ever getting to the request.
    port.StopScripts();
    (void)port.Call<BrowserControl::UnregisterBrowser>();
    // The browser component let go of them; they go here when no engine got the request.
    port.SetSlots({});
    if (auto* engine = dynamic_cast<EngineBrowserPort*>(&port))
        engine->Close();
}

} // namespace orbisk
