#include "engine/HeadlessBrowser.h"

#include "core/Node.h"
#include "core/Url.h"
#include "engine/EngineBrowserPort.h"
#include "loading/HeadlessHost.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/UIShellWindow.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace orbisk {

// The browser's window as the UI side sees it: it learns when a world is shown.
class HeadlessBrowser::Window : public UIShellWindow {
public:
    explicit Window(BrowserKey browserKey)
        : m_browserKey(browserKey)
    {
    }
    BrowserKey GetHost() const override { return m_browserKey; }
    WindowHandle GetWindowHandle() const override { return this; }
    void ShowConsoleSeverity(int) override { }
    void OnWorldLoaded() override { loaded.Set(); }

    WaitableEvent loaded;

private:
    BrowserKey m_browserKey;
};

struct HeadlessBrowser::State {
    explicit State(BrowserKey browserKey)
        : window(browserKey)
    {
    }
    HeadlessHost host;
    Window window;
    RefPtr<BrowserPort> port;
};

std::string FileUrlOf(std::string_view pathOrUrl)
{
    std::string url(pathOrUrl);
    RefPtr<Url> asGiven(new Url(url));
    if (asGiven->GetScheme() == UrlScheme::Relative
        || (asGiven->GetScheme() == UrlScheme::File
            && !std::string_view(url).starts_with("file:"))) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(url, error);
        if (!error)
            url = absolute.string();
    }
    RefPtr<Url> parsed(new Url(url));
    return parsed->GetText() ? parsed->GetText() : url;
}

HeadlessBrowser::HeadlessBrowser()
    : m_state(new State(this))
{
    StartSystem();
    MwSystem* system = MwSystem::Instance();
    UIComponent* ui = system->GetUIComponent();
    ui->SetHost(&m_state->host);
    ui->AttachUIThread();
    ui->RegisterUIWindow(&m_state->window, nullptr);
    m_state->port = RegisterBrowser(GetBrowserKey());
    system->Get<UrlLoaderComponent>()->RegisterControlSync(GetBrowserKey());
}

HeadlessBrowser::~HeadlessBrowser()
{
    UnregisterBrowser(*m_state->port);
    MwSystem* system = MwSystem::Instance();
    system->Get<UrlLoaderComponent>()->UnregisterControlSync(GetBrowserKey());
    UIComponent* ui = system->GetUIComponent();
    // The reports still queued (a script's shutdown prints as the world goes) reach the console
    // while the window they are addressed to is still there.
    ui->Run();
    ui->UnregisterUIWindow(&m_state->window);
    ui->DetachUIThread();
    ui->SetHost(nullptr);
    StopSystem();
    delete m_state;
}

BrowserPort& HeadlessBrowser::GetPort() const
{
    return *m_state->port.Get();
}

bool HeadlessBrowser::RunUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    WaitableEvent never;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Runs the UI queue while it waits.
        (void)never.WaitTimeout(10, true);
    }
    return true;
}

void HeadlessBrowser::AttachView(int32_t width, int32_t height)
{
    m_state->port->Post<BrowserControl::AttachView>(nullptr, width, height, nullptr);
}

bool HeadlessBrowser::Load(std::string_view pathOrUrl, const std::function<void(Node& root)>& visit,
    std::chrono::milliseconds timeLimit)
{
    m_state->window.loaded.Reset();
    m_state->host.LoadWorld(GetBrowserKey(), FileUrlOf(pathOrUrl));
    // The UI queue runs while the calling thread waits: the world's downloads are served here.
    const uint32_t waitMs = timeLimit.count() >= int64_t(kInfiniteWait)
        ? kInfiniteWait
        : uint32_t(std::max<int64_t>(timeLimit.count(), 0));
    if (!m_state->window.loaded.WaitTimeout(waitMs, true))
        return false;
    bool found = false;
    Visit([&](Node* root) {
        found = root != nullptr;
        if (root)
            visit(*root);
    });
    return found;
}

void HeadlessBrowser::Visit(const std::function<void(Node* root)>& visit)
{
    (void)m_state->port->Call<SceneApi::VisitWorld>(
        [](Node* root, void* data) {
            (*static_cast<const std::function<void(Node*)>*>(data))(root);
        },
        const_cast<std::function<void(Node*)>*>(&visit));
}

} // namespace orbisk
