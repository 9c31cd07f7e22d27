#include "engine/HeadlessBrowser.h"

#include "core/Node.h"
#include "core/Url.h"
#include "engine/EngineBrowserPort.h"
#include "engine/HeadlessHost.h"
#include "engine/HeadlessPump.h"
#include "loading/DecodeComponent.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/UIShellWindow.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
    void OnWorldLoaded() override { loaded = true; }

    bool loaded = false;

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
    std::unique_ptr<HeadlessPump> pump;
    RefPtr<BrowserPort> port;
};

std::string ResolveLocalPath(std::string_view path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return std::string(path);
    fs::path resolved;
    bool followed = true;
    for (const fs::path& part : absolute) {
        if (followed && (part == "." || part == "..")) {
            const fs::path real
                = fs::is_directory(resolved, error) ? fs::canonical(resolved, error) : fs::path();
            if (!error && !real.empty()) {
                if (part == "..") {
                    // The text's own parent where it is the same folder: the path keeps the
                    // names it was given unless a symbolic link leads elsewhere.
                    std::error_code unlike;
                    const fs::path parent = resolved.parent_path();
                    resolved = fs::equivalent(parent, real.parent_path(), unlike)
                        ? parent
                        : real.parent_path();
                }
                continue;
            }
            // A folder that is not there, or no folder: the open fails on the path as written,
            // as the system's would.
            followed = false;
        }
        resolved /= part;
    }
    return resolved.string();
}

std::string FileUrlOf(std::string_view pathOrUrl)
{
    RefPtr<Url> asGiven(new Url(pathOrUrl));
    const bool isPath = asGiven->GetScheme() == UrlScheme::Relative
        || (asGiven->GetScheme() == UrlScheme::File && !pathOrUrl.starts_with("file:"));
    if (isPath && !pathOrUrl.empty())
        return FileUrlOfPath(ResolveLocalPath(pathOrUrl));
    return asGiven->GetText() ? asGiven->GetText() : std::string(pathOrUrl);
}

HeadlessBrowser::HeadlessBrowser()
    : m_state(std::make_unique<State>(this))
{
    StartSystem();
    MwSystem* system = MwSystem::Instance();
    UIComponent* ui = system->GetUIComponent();
    ui->SetHost(&m_state->host);
    m_state->pump = std::make_unique<HeadlessPump>();
    ui->RegisterUIWindow(&m_state->window, nullptr);
    m_state->port = RegisterBrowser(GetBrowserKey());
    system->Get<UrlLoaderComponent>()->Call<LoaderRequests::RegisterControl>(GetBrowserKey());
}

HeadlessBrowser::~HeadlessBrowser()
{
    UnregisterBrowser(*m_state->port);
    MwSystem* system = MwSystem::Instance();
    system->Get<UrlLoaderComponent>()->Call<LoaderRequests::UnregisterControl>(GetBrowserKey());
    UIComponent* ui = system->GetUIComponent();
    // The reports still queued (a script's shutdown prints as the world goes) reach the console
    // while the window they are addressed to is still there.
    ui->Run();
    ui->UnregisterUIWindow(&m_state->window);
    m_state->pump.reset();
    ui->SetHost(nullptr);
    StopSystem();
}

BrowserPort& HeadlessBrowser::GetPort() const
{
    return *m_state->port.Get();
}

bool HeadlessBrowser::WaitForLinks(std::chrono::milliseconds timeLimit)
{
    const UIComponent& ui = *MwSystem::Instance()->GetUIComponent();
    const uint64_t asked = ui.GetLinksAsked();
    return HeadlessPump::RunUntil([&] { return !ui.HasLinksWaiting(asked); }, timeLimit);
}

bool HeadlessBrowser::RunUntil(const std::function<bool()>& done, int milliseconds)
{
    return HeadlessPump::RunUntil(done, std::chrono::milliseconds(milliseconds));
}

double HeadlessBrowser::RunScene(double seconds, std::chrono::steady_clock::time_point deadline)
{
    // The scene time between two looks at what the world's scripts asked for.
    constexpr double kPieceSeconds = 0.25;
    const double stopAt = SystemSeconds()
        + std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    BrowserPort& port = *m_state->port;
    // What was missing when the run began (a server that never answers) holds no piece back.
    uint64_t loadsBefore = 0;
    Visit([&loadsBefore](Node*) {
        if (BrowserContext* browser = BrowserContext::Current())
            loadsBefore = browser->GetWorldState().GetLoadsStarted();
    });
    double done = 0;
    for (;;) {
        const double piece = std::min(seconds - done, kPieceSeconds);
        const std::optional<double> stepped = port.Call<BrowserControl::StepScene>(piece, stopAt);
        done += stepped.value_or(0);
        if (!stepped || *stepped < piece)
            return done;
        // The waits for what the scripts asked for and for what the world loads from this
        // machine since the run began (an Inline's world, the textures in it) share the
        // deadline: a world whose scripts ask again and again for what never comes is run all
        // the same. A server's answer may never come: what the world loads from one is pictured
        // as far as it came. After the last piece, what the world loads is there to be pictured.
        // Rounded up: a wait that ended short of the deadline by less than a millisecond would
        // leave it to the pieces, and a world that steps fast runs seconds of them in that time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            (void)WaitOnBrowser(
                [loadsBefore] {
                    BrowserContext* browser = BrowserContext::Current();
                    return !browser
                        || (browser->GetCreationsWaiting() == 0
                            && std::ranges::none_of(
                                browser->GetWorldState().GetPendingLoadUrls(loadsBefore),
                                &DecodeComponent::IsLocalUrl));
                },
                left);
        }
        if (done >= seconds || std::chrono::steady_clock::now() >= deadline)
            return done;
    }
}

void HeadlessBrowser::AttachView(int32_t width, int32_t height)
{
    m_state->port->Post<BrowserControl::AttachView>(nullptr, width, height, nullptr);
}

bool HeadlessBrowser::Load(std::string_view pathOrUrl, const std::function<void(Node& root)>& visit,
    std::chrono::milliseconds timeLimit)
{
    const auto start = std::chrono::steady_clock::now();
    m_state->window.loaded = false;
    m_state->host.LoadWorld(GetBrowserKey(), FileUrlOf(pathOrUrl));
    // The UI queue runs while the calling thread waits: the world's downloads are served here.
    if (!HeadlessPump::RunUntil([this] { return m_state->window.loaded; }, timeLimit))
        return false;
    // What the world's Scripts do as they begin is there to see: their code from URLs has come
    // (or failed), served here too.
    const auto timeLeft = [&] {
        return timeLimit
            - std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
    };
    if (timeLeft().count() > 0) {
        (void)WaitOnBrowser(
            [] {
                return BrowserContext::Current()->GetWorldState().GetPendingScriptCodeCount() == 0;
            },
            timeLeft());
    }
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
    VisitWorldRoot(*m_state->port, visit);
}

bool HeadlessBrowser::WaitForLoads(std::chrono::milliseconds timeLimit)
{
    return WaitOnBrowser(
        [] {
            BrowserContext* browser = BrowserContext::Current();
            return !browser || browser->GetWorldState().GetPendingLoadCount() == 0;
        },
        timeLimit);
}

bool HeadlessBrowser::WaitOnBrowser(
    const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    return HeadlessPump::RunUntil(
        [&] {
            bool held = false;
            Visit([&](Node*) { held = done(); });
            return held;
        },
        timeLimit);
}

} // namespace orbisk
