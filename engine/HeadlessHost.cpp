#include "engine/HeadlessHost.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "core/Url.h"
#include "engine/LinkedUrls.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/net/NetDownloader.h"
#include "platform/sys/OutOfMemory.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/RegularFile.h"
#include "platform/sys/Thread.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/ConsoleReports.h"
#include "runtime/ContentTypes.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace orbisk {

namespace {

// The size of the pieces a control posts: each one is a message through the loader, the decode
// job and the reader, so larger pieces cost fewer wake-ups per megabyte.
constexpr std::size_t kPieceSize = 65536;

constexpr int64_t kMaxBytesInFlight = HeadlessHost::kMaxBytesInFlight;

// Posts to the URL loader from any thread, while the system runs; false when it does not.
template <typename Post> bool PostToLoader(Post&& post)
{
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    auto* loader = system ? system->Get<UrlLoaderComponent>() : nullptr;
    if (loader)
        post(*loader);
    return loader != nullptr;
}

// The bytes of one download that were posted and not yet read. The download's thread waits on
// it; the tokens its pieces carry give their bytes back when they end, on the reader's thread.
class FlowBudget {
public:
    // Waits, once the limit is reached, until half of it has been read (one wake-up per half,
    // not one per piece), or until the budget is closed: false then.
    bool Take(int64_t length)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_inFlight > 0 && m_inFlight + length > kMaxBytesInFlight) {
            m_waiting = true;
            m_changed.wait(lock, [&] { return m_closed || m_inFlight <= kMaxBytesInFlight / 2; });
            m_waiting = false;
        }
        if (m_closed)
            return false;
        m_inFlight += length;
        return true;
    }
    void Give(int64_t length)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_inFlight -= length;
            wake = m_waiting && m_inFlight <= kMaxBytesInFlight / 2;
        }
        if (wake)
            m_changed.notify_all();
    }
    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_closed = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int64_t m_inFlight = 0;
    bool m_waiting = false;
    bool m_closed = false;
};

// Carried by the chunks of one piece; gives the piece's bytes back when the last of them goes.
class PieceToken final : public MwObject {
    ORBISK_TYPE(PieceToken, MwObject)

    PieceToken(std::shared_ptr<FlowBudget> budget, int64_t length)
        : m_budget(std::move(budget))
        , m_length(length)
    {
    }
    ~PieceToken() override { m_budget->Give(m_length); }

private:
    std::shared_ptr<FlowBudget> m_budget;
    int64_t m_length;
};

bool IsLocalFile(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    return parsed->GetScheme() == UrlScheme::File;
}

// Opens a local file, or says on the console why a name that is there cannot be read as one.
RegularFile OpenLocalFile(BrowserKey browserKey, std::string_view url, const char* path)
{
    RegularFile file(path);
    if (file.GetProblem() == RegularFile::Problem::NotAFile)
        PostErrorMessage(browserKey, {}, kSeverityWarning, kMsgNotAFile, { url });
    return file;
}

} // namespace

// Posts the pieces of one local file, then its end, on a thread of its own, never more than
// kMaxBytesInFlight ahead of the reader. The file is a regular one, whose reads end by themselves:
// Stop never waits for input that may not come. UI thread; Run on its own thread.
class HeadlessHost::FileFeeder final : public Thread {
public:
    FileFeeder(BrowserKey browserKey, std::string_view url, int32_t requestId, RegularFile file)
        : m_browserKey(browserKey)
        , m_url(url)
        , m_requestId(requestId)
        , m_file(std::move(file))
        , m_budget(std::make_shared<FlowBudget>())
        , m_failure(MakeOp<LoaderRequests::DownloadFailed>(browserKey, requestId))
    {
    }
    ~FileFeeder() override { Stop(); }

    // Ends the feeding early; the file's end is not reported then.
    void Stop()
    {
        m_budget->Close();
        Join();
    }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    int32_t GetRequestId() const { return m_requestId; }

protected:
    int Run() override
    {
        // A file whose pieces find no memory ends as one that cannot be read, with the failure
        // made before the reading: posting it takes memory only where the queue must grow.
        bool failed = false;
        if (RanOutOfMemory([this, &failed] { failed = !Feed(); })) {
            ReportOutOfMemory(m_browserKey, "the reading of", m_url);
            failed = true;
        }
        if (failed && IsRunning()) {
            (void)RanOutOfMemory([this] {
                PostToLoader([this](UrlLoaderComponent& loader) { loader.Post(m_failure.Get()); });
            });
        }
        m_done.store(true, std::memory_order_release);
        return 0;
    }

private:
    // Posts the pieces and the end; false when the file could not be read, the failure not yet
    // posted then.
    bool Feed()
    {
        bool posting = true;
        bool failed = false;
        while (posting && IsRunning()) {
            // Every byte read is overwritten; the rest is never looked at.
            auto piece = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
            const std::ptrdiff_t count = m_file.Read(piece.get(), kPieceSize);
            failed = count < 0;
            if (count <= 0)
                break;
            if (!m_budget->Take(count))
                return true;
            RefPtr<MwObject> token(new PieceToken(m_budget, count));
            posting = PostToLoader([&](UrlLoaderComponent& loader) {
                loader.Post<LoaderRequests::DataAvailable>(m_browserKey, m_requestId,
                    std::move(piece), static_cast<int32_t>(count), std::move(token));
            });
        }
        if (failed || !posting || !IsRunning())
            return !failed;
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DownloadDone>(m_browserKey, m_requestId);
        });
        return true;
    }

    BrowserKey m_browserKey;
    std::string m_url;
    int32_t m_requestId;
    RegularFile m_file;
    std::shared_ptr<FlowBudget> m_budget;
    // DownloadFailed for this file.
    const RefPtr<MwMessage> m_failure;
    std::atomic<bool> m_done { false };
};

// Turns the downloader's reports into the loader's notices, under the browser that asked.
class HeadlessHost::Events final : public DownloadEvents {
public:
    // UI thread, around NetDownloader::Start, which reports the start inside it.
    void Starting(BrowserKey browserKey, std::string_view url)
    {
        m_startingKey = browserKey;
        m_startingUrl = url;
    }

    void OnDownloadStarted(int32_t requestId) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_browsers[requestId] = m_startingKey;
        }
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DownloadStarted>(m_startingKey, m_startingUrl, requestId);
        });
    }
    void OnContentType(int32_t requestId, std::string_view mimeType) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::ContentType>(browserKey, requestId, mimeType);
        });
    }
    void OnData(int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DataAvailable>(
                browserKey, requestId, std::move(bytes), length, nullptr);
        });
    }
    void OnFileReady(int32_t requestId, std::string_view path) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::CacheFileName>(
                browserKey, requestId, UrlLoaderComponent::EscapePercent(path));
        });
    }
    void OnDone(int32_t requestId) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, true);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DownloadDone>(browserKey, requestId);
        });
    }
    void OnFailed(int32_t requestId, std::string_view reason) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, true);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DownloadFailed>(browserKey, requestId);
        });
    }
    void OnOutOfMemory(int32_t requestId, std::string_view url) override
    {
        ReportOutOfMemory(BrowserOf(requestId, false), "the download of", url);
        OnFailed(requestId, {});
    }

    // A download ended unreported.
    void Forget(int32_t requestId)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_browsers.erase(requestId);
    }

private:
    BrowserKey BrowserOf(int32_t requestId, bool last)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_browsers.find(requestId);
        if (found == m_browsers.end())
            return nullptr;
        const BrowserKey browserKey = found->second;
        if (last)
            m_browsers.erase(found);
        return browserKey;
    }

    BrowserKey m_startingKey = nullptr;
    std::string m_startingUrl;
    std::mutex m_lock;
    std::map<int32_t, BrowserKey> m_browsers;
};

HeadlessHost::HeadlessHost()
    : m_events(std::make_unique<Events>())
    , m_net(std::make_unique<NetDownloader>())
{
}

HeadlessHost::~HeadlessHost()
{
    m_net.reset();
    m_feeders.clear();
}

void HeadlessHost::AddConsoleMessage(int severity, std::string_view text, bool bringUp)
{
    PrintConsoleLine(severity, text);
}

bool HeadlessHost::FetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    if (IsLocalFile(url)) {
        // A world from the network must not read the files of the machine it is shown on.
        if (IsRemoteWorld(browserKey))
            return false;
        if (!stream)
            return ServeLocalFile(browserKey, url);
        Download(browserKey, url);
        return true;
    }
    if (!NetDownloader::IsDownloadableUrl(url))
        return false;
    m_events->Starting(browserKey, url);
    return m_net->Start(url, stream ? DownloadMode::Stream : DownloadMode::File, *m_events) > 0;
}

void HeadlessHost::CancelFetch(BrowserKey, int32_t requestId)
{
    for (const std::unique_ptr<FileFeeder>& feeder : m_feeders) {
        if (feeder->GetRequestId() == requestId)
            feeder->Stop();
    }
    m_net->Cancel(requestId);
    m_events->Forget(requestId);
}

bool HeadlessHost::IsRemoteWorld(BrowserKey browserKey) const
{
    const auto world = m_worldUrls.find(browserKey);
    return world != m_worldUrls.end() && NetDownloader::IsDownloadableUrl(world->second);
}

LinkQuestion HeadlessHost::AskAboutLink(BrowserKey browserKey, std::string_view url)
{
    // A world from the network learns nothing of the machine's files, nor has one of its worlds
    // loaded in its place.
    return AskAboutLinkedUrl(
        url, IsRemoteWorld(browserKey) ? LocalFiles::Hidden : LocalFiles::Reachable);
}

void HeadlessHost::NavigateToWorld(BrowserKey browserKey, std::string_view url)
{
    {
        auto lock = MwSystem::LockInstance();
        if (MwSystem* system = MwSystem::Instance())
            system->GetBrowserComponent()->Post<BrowserControl::NavigationLoad>(browserKey, url);
    }
    LoadWorld(browserKey, url);
}

void HeadlessHost::OnWorldKept(
    BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl)
{
    // A later world asked for meanwhile stays the one that counts.
    auto world = m_worldUrls.find(browserKey);
    if (world != m_worldUrls.end() && world->second == failedUrl)
        world->second = shownUrl;
}

void HeadlessHost::LoadWorld(BrowserKey browserKey, std::string_view url)
{
    m_worldUrls[browserKey] = url;
    if (url.starts_with("data:")) {
        // Nothing to download: the loader reads the world out of its URL.
        auto lock = MwSystem::LockInstance();
        if (MwSystem* system = MwSystem::Instance())
            system->GetBrowserComponent()->Post<BrowserControl::WorldUrlOpened>(browserKey, url);
        return;
    }
    if (NetDownloader::IsDownloadableUrl(url)) {
        m_events->Starting(browserKey, url);
        if (m_net->Start(url, DownloadMode::Stream, *m_events) <= 0) {
            const int32_t requestId = NetDownloader::NextRequestId();
            PostToLoader([&](UrlLoaderComponent& loader) {
                loader.Post<LoaderRequests::DownloadStarted>(browserKey, url, requestId);
                loader.Post<LoaderRequests::DownloadFailed>(browserKey, requestId);
            });
        }
        return;
    }
    Download(browserKey, url);
}

bool HeadlessHost::ServeLocalFile(BrowserKey browserKey, std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetLocalPath();
    // Only a regular file is handed on: a FIFO's reader would wait for a writer for good.
    if (!path || !OpenLocalFile(browserKey, url, path).IsOpen())
        return false;
    const int32_t requestId = NetDownloader::NextRequestId();
    PostToLoader([&](UrlLoaderComponent& loader) {
        loader.Post<LoaderRequests::DownloadStarted>(browserKey, url, requestId);
        loader.Post<LoaderRequests::CacheFileName>(
            browserKey, requestId, UrlLoaderComponent::EscapePercent(path));
        loader.Post<LoaderRequests::DownloadDone>(browserKey, requestId);
    });
    return true;
}

void HeadlessHost::Download(BrowserKey browserKey, std::string_view url)
{
    const int32_t requestId = NetDownloader::NextRequestId();
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetScheme() == UrlScheme::File ? parsed->GetLocalPath() : nullptr;
    RegularFile file;
    if (path)
        file = OpenLocalFile(browserKey, url, path);
    const bool opened = file.IsOpen();
    PostToLoader([&](UrlLoaderComponent& loader) {
        loader.Post<LoaderRequests::DownloadStarted>(browserKey, url, requestId);
        if (!opened)
            loader.Post<LoaderRequests::DownloadFailed>(browserKey, requestId);
    });
    if (!opened)
        return;
    std::erase_if(
        m_feeders, [](const std::unique_ptr<FileFeeder>& feeder) { return feeder->IsDone(); });
    auto feeder = std::make_unique<FileFeeder>(browserKey, url, requestId, std::move(file));
    if (!feeder->Start()) {
        const std::string what = "the reading of " + std::string(url);
        PostErrorMessage(
            browserKey, {}, kSeverityError, kMsgThreadNotStarted, { what, feeder->StartError() });
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.Post<LoaderRequests::DownloadFailed>(browserKey, requestId);
        });
        return;
    }
    m_feeders.push_back(std::move(feeder));
}

} // namespace orbisk
