#include "engine/EngineBrowserPort.h"

#include "core/Node.h"
#include "loading/CompileComponent.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <algorithm>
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

    bool PostUiSwitch(UiSwitch which, bool on) override
    {
        return WithUI([&](UIComponent& ui) {
            const BrowserKey browserKey = GetBrowserKey();
            switch (which) {
            case UiSwitch::kConsole:
                ui.Post<UISwitch::ShowConsole>(browserKey, on);
                break;
            case UiSwitch::kSplashScreen:
                ui.Post<UISwitch::EnableSplashScreen>(browserKey, on);
                break;
            case UiSwitch::kToolbar:
                ui.Post<UISwitch::EnableToolbar>(browserKey, on);
                break;
            case UiSwitch::kPopupMenu:
                ui.Post<UISwitch::EnablePopupMenu>(browserKey, on);
                break;
            case UiSwitch::kNavigation:
                ui.Post<UISwitch::EnableNavigation>(browserKey, on);
                break;
            }
        });
    }

    bool PostInputFilter(InputFilter* filter) override
    {
        return WithUI(
            [&](UIComponent& ui) { ui.Post<UISwitch::RegisterInputFilter>(GetBrowserKey(), filter); });
    }

    bool PostCursorFilter(CursorFilter* filter) override
    {
        return WithUI(
            [&](UIComponent& ui) { ui.Post<UISwitch::RegisterCursorFilter>(GetBrowserKey(), filter); });
    }

    bool PostStreamNotice(StreamNotice notice) override
    {
        return WithSystem([&](MwSystem& system) {
            auto* loader = dynamic_cast<UrlLoaderComponent*>(system.GetLoaderComponent());
            if (!loader)
                return false;
            const BrowserKey browserKey = GetBrowserKey();
            switch (notice.kind) {
            case StreamNotice::Kind::kData: {
                auto bytes = std::make_unique<uint8_t[]>(notice.bytes.size());
                std::copy(notice.bytes.begin(), notice.bytes.end(), bytes.get());
                loader->PostDataAvailable(browserKey, notice.requestId, std::move(bytes),
                    static_cast<int32_t>(notice.bytes.size()));
                break;
            }
            case StreamNotice::Kind::kCacheFileName:
                loader->PostCacheFileName(browserKey, notice.requestId, notice.fileName);
                break;
            case StreamNotice::Kind::kDone:
                loader->PostDownloadDone(browserKey, notice.requestId);
                break;
            case StreamNotice::Kind::kFailed:
                loader->PostDownloadFailed(browserKey, notice.requestId);
                break;
            }
            return true;
        });
    }

    RefPtr<Node> CreateNode(int32_t typeIndex, std::span<const NewNodeField> fields) override
    {
        std::vector<SceneBuilder::FieldSetting> settings;
        settings.reserve(fields.size());
        for (const NewNodeField& field : fields)
            settings.push_back({ String(field.name.c_str()), 1, field.value });
        // As for a call: the system is held while posting only.
        RefPtr<MwCall<CompileRequests::CreateNode>> request;
        WithSystem([&](MwSystem& system) {
            auto* compiler = dynamic_cast<CompileComponent*>(system.GetCompileComponent());
            if (compiler && !compiler->IsComponentThread())
                request = compiler->PostCall<CompileRequests::CreateNode>(typeIndex, settings);
            return true;
        });
        if (!request)
            return nullptr;
        request->GetEvent().Wait(true);
        return request->TakeReply().value_or(nullptr);
    }

    bool ReachesBrowser() override
    {
        return WithSystem([](MwSystem&) { return true; });
    }

    bool WithEngine(const std::function<void(MwSystem&)>& work) override
    {
        return WithSystem([&](MwSystem& system) {
            work(system);
            return true;
        });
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
            request.GetEvent().Wait(true);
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

    template <typename Work> bool WithUI(Work&& work)
    {
        return WithSystem([&](MwSystem& system) {
            UIComponent* ui = system.GetUIComponent();
            if (!ui)
                return false;
            work(*ui);
            return true;
        });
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
