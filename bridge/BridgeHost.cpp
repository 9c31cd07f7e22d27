/*
 * Carries requests from the calling thread to the running engine's browser, UI, loader and compile
 * components. Each request takes the system's lock, looks its component up anew and posts; without
 * that component it reports failure and posts nothing. Requests that need an answer release the
 * lock first and then wait on their event. GetBridgeHost picks this engine host unless another is
 * installed, and an installed one inherits PostStreamNotice and CreateNode unless it overrides
 * them.
 */
#include "bridge/BridgeHost.h"

#include "core/Node.h"
#include "loading/CompileComponent.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <atomic>

namespace orbisk {
namespace {

// The running engine's components, looked up for every request: the engine starts with the first
// control and stops after the last one.
class EngineBridgeHost final : public BridgeHost {
public:
    bool PostToBrowser(MwMessage& request) override
    {
        // Held through the post, since a stop takes this lock too and could otherwise remove the
        // component between the lookup and its use.
        auto lock = MwSystem::LockInstance();
        MwSystem* system = MwSystem::Instance();
        BrowserComponent* browser = system ? system->GetBrowserComponent() : nullptr;
        if (!browser)
            return false;
        browser->Post(&request);
        return true;
    }

    Outcome CallBrowser(MwSyncRequest& request) override
    {
        const Outcome posted = PostRequest(request);
        // Here kAnswered means only that the request was posted. If a stop then fails it, the wait
        // ends and kAnswered is still returned; BridgeAnswer finds no reply and keeps kNoAnswer.
        if (posted == Outcome::kAnswered)
            request.GetEvent().Wait(true);
        return posted;
    }

    bool PostUiSwitch(BrowserKey browserKey, UiSwitch which, bool on) override
    {
        // The lambda runs inside WithUI, before it returns, so the arguments it captures by
        // reference are still alive.
        return WithUI([&](UIComponent& ui) {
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

    bool PostInputFilter(BrowserKey browserKey, InputFilter* filter) override
    {
        return WithUI(
            [&](UIComponent& ui) { ui.Post<UISwitch::RegisterInputFilter>(browserKey, filter); });
    }

    bool PostCursorFilter(BrowserKey browserKey, CursorFilter* filter) override
    {
        return WithUI(
            [&](UIComponent& ui) { ui.Post<UISwitch::RegisterCursorFilter>(browserKey, filter); });
    }

private:
    // Holds the system only while posting: a stop waits for the post and then fails what is
    // queued. kAnswered: posted, the answer is to be waited for.
    static Outcome PostRequest(MwSyncRequest& request)
    {
        auto lock = MwSystem::LockInstance();
        MwSystem* system = MwSystem::Instance();
        BrowserComponent* browser = system ? system->GetBrowserComponent() : nullptr;
        if (!browser)
            return Outcome::kNoEngine;
        // The browser thread would wait for itself.
        if (browser->IsComponentThread())
            return Outcome::kNoAnswer;
        browser->Post(&request);
        return Outcome::kAnswered;
    }

    // Runs the work under the system's lock. True means that the work ran, not that the UI
    // component has handled what was posted.
    template <typename Work> static bool WithUI(Work&& work)
    {
        auto lock = MwSystem::LockInstance();
        MwSystem* system = MwSystem::Instance();
        UIComponent* ui = system ? system->GetUIComponent() : nullptr;
        if (!ui)
            return false;
        work(*ui);
        return true;
    }
};

EngineBridgeHost g_engineHost;
// Null stands for g_engineHost. The pointer is not owned, so an installed host must outlive its
// use by every thread.
std::atomic<BridgeHost*> g_installedHost { nullptr };
// One flag per thread, not a count: after two registrations a single unregistration clears it.
thread_local bool t_registeredThread = false;

} // namespace

bool BridgeHost::PostStreamNotice(StreamNotice notice)
{
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    // The cast also gives null for a loader component of another class, which then counts as no
    // loader.
    auto* loader = system ? dynamic_cast<UrlLoaderComponent*>(system->GetLoaderComponent()) : nullptr;
    if (!loader)
        return false;
    switch (notice.kind) {
    case StreamNotice::Kind::kData: {
        // The loader takes over a unique_ptr array, and a vector cannot give up its buffer, so the
        // bytes are copied. An empty notice posts a zero-length array with size 0.
        auto bytes = std::make_unique<uint8_t[]>(notice.bytes.size());
        std::copy(notice.bytes.begin(), notice.bytes.end(), bytes.get());
        loader->PostDataAvailable(notice.browserKey, notice.requestId, std::move(bytes),
            static_cast<int32_t>(notice.bytes.size()));
        break;
    }
    case StreamNotice::Kind::kCacheFileName:
        loader->PostCacheFileName(notice.browserKey, notice.requestId, notice.fileName);
        break;
    case StreamNotice::Kind::kDone:
        loader->PostDownloadDone(notice.browserKey, notice.requestId);
        break;
    case StreamNotice::Kind::kFailed:
        loader->PostDownloadFailed(notice.browserKey, notice.requestId);
        break;
    }
    return true;
}

RefPtr<Node> BridgeHost::CreateNode(int32_t typeIndex, std::span<const NewNodeField> fields)
{
    std::vector<SceneBuilder::FieldSetting> settings;
    settings.reserve(fields.size());
    // Only the pointer to the value is stored, so the caller's values must last until the wait
    // below ends.
    for (const NewNodeField& field : fields)
        settings.push_back({ String(field.name.c_str()), 1, field.value });
    // The system is held only while posting: a stop waits for the post and then fails what is
    // queued. The wait itself holds nothing, because it may pump work that stops the engine,
    // and a stop takes the system's lock for itself.
    RefPtr<MwCall<CompileRequests::CreateNode>> request;
    {
        auto lock = MwSystem::LockInstance();
        MwSystem* system = MwSystem::Instance();
        auto* compiler
            = system ? dynamic_cast<CompileComponent*>(system->GetCompileComponent()) : nullptr;
        // On the compile thread the wait would block the very thread that has to answer, so it
        // gets null, as without a compiler.
        if (!compiler || compiler->IsComponentThread())
            return nullptr;
        request = compiler->PostCall<CompileRequests::CreateNode>(typeIndex, settings);
    }
    request->GetEvent().Wait(true);
    // A request that ended without a reply gives null too.
    return request->TakeReply().value_or(nullptr);
}

BridgeHost& GetBridgeHost()
{
    // Pairs with the release store in InstallBridgeHost: a thread that sees the new pointer also
    // sees what was written to the host before it was installed.
    BridgeHost* host = g_installedHost.load(std::memory_order_acquire);
    return host ? *host : g_engineHost;
}

void InstallBridgeHost(BridgeHost* host)
{
    g_installedHost.store(host, std::memory_order_release);
}

std::mutex& BridgeLock()
{
    // Built at the first call, which the language makes happen once even when threads race; all
    // callers share this one mutex.
    static std::mutex s_lock;
    return s_lock;
}

void RegisterCurrentThread()
{
    t_registeredThread = true;
}

void UnregisterCurrentThread()
{
    t_registeredThread = false;
}

bool IsCurrentThreadRegistered()
{
    return t_registeredThread;
}

} // namespace orbisk
