/*
 * Serves a process without windows: it prints console lines to stderr and turns requests for
 * worlds and resources into notices to the URL loader, a start, then content, then an end or a
 * failure. Network URLs go to the downloader, which reports through Events; local files are posted
 * directly by ServeLocalFile or Download. LoadWorld records for each browser whether its world
 * came from the network, and FetchUrl and GetUrlContentType consult that before they answer for a
 * file. Loader notices pass through PostToLoader, which takes the system lock.
 */
#include "loading/HeadlessHost.h"

#include "core/RefPtr.h"
#include "core/Url.h"
#include "loading/ContentTypes.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/net/NetDownloader.h"
#include "runtime/BrowserComponent.h"
#include "runtime/ConsoleReports.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace orbisk {

namespace {

// The size of the pieces a control posts.
constexpr std::streamsize kPieceSize = 4096;

// Posts to the URL loader from any thread, while the system runs.
template <typename Post> void PostToLoader(Post&& post)
{
    // The lock is taken before the instance is read and held until post returns. Without a system
    // or a loader, post is not run and the notice is dropped.
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (auto* loader
        = system ? static_cast<UrlLoaderComponent*>(system->GetLoaderComponent()) : nullptr)
        post(*loader);
}

bool IsLocalFile(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    return parsed->GetScheme() == UrlScheme::File;
}

// The loader undoes percent escapes in a file name: a '%' of the name itself is escaped.
std::string EscapePercent(std::string_view name)
{
    // A file named "a%20b" becomes "a%2520b", which the loader turns back into "a%20b" and not
    // into "a b".
    std::string escaped;
    for (char c : name) {
        if (c == '%')
            escaped += "%25";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

// Turns the downloader's reports into the loader's notices, under the browser that asked.
class HeadlessHost::Events final : public DownloadEvents {
public:
    // UI thread, around NetDownloader::Start, which reports the start inside it.
    void Starting(BrowserKey browserKey, std::string_view url)
    {
        // Kept until OnDownloadStarted, which is given a request number but neither the browser
        // nor the URL.
        m_startingKey = browserKey;
        m_startingUrl = url;
    }

    void OnDownloadStarted(int32_t requestId) override
    {
        {
            // The map is locked because later reports may come from other threads. The inner block
            // releases m_lock before PostToLoader takes the system lock, so the two are not held
            // together.
            std::lock_guard<std::mutex> lock(m_lock);
            m_browsers[requestId] = m_startingKey;
        }
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.PostDownloadStarted(m_startingKey, m_startingUrl, requestId);
        });
    }
    void OnContentType(int32_t requestId, std::string_view mimeType) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.PostContentType(browserKey, requestId, mimeType);
        });
    }
    void OnData(int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.PostDataAvailable(browserKey, requestId, std::move(bytes), length);
        });
    }
    void OnFileReady(int32_t requestId, std::string_view path) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, false);
        PostToLoader([&](UrlLoaderComponent& loader) {
            loader.PostCacheFileName(browserKey, requestId, EscapePercent(path));
        });
    }
    void OnDone(int32_t requestId) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, true);
        PostToLoader(
            [&](UrlLoaderComponent& loader) { loader.PostDownloadDone(browserKey, requestId); });
    }
    void OnFailed(int32_t requestId, std::string_view reason) override
    {
        const BrowserKey browserKey = BrowserOf(requestId, true);
        PostToLoader(
            [&](UrlLoaderComponent& loader) { loader.PostDownloadFailed(browserKey, requestId); });
    }

private:
    // Finds the browser that asked for a request. last marks the final report, done or failed,
    // which also drops the entry so that finished downloads do not pile up in the map. An unknown
    // number gives null, and the callers pass that on as the key.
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
    // The downloader was handed a reference to m_events, so it is destroyed while that object
    // still exists.
    m_net.reset();
}

void HeadlessHost::AddConsoleMessage(int severity, std::string_view text, bool bringUp)
{
    const std::string_view prefix = ConsoleSavePrefix(severity);
    // A string_view need not end in a zero byte, so both lengths are passed explicitly.
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
        static_cast<int>(text.size()), text.data());
}

bool HeadlessHost::FetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    if (IsLocalFile(url)) {
        // A world from the network must not read the files of the machine it is shown on.
        if (m_remoteWorld[browserKey])
            return false;
        // Without streaming the loader gets the file's own path and nothing is copied. With
        // streaming, Download posts the pieces and reports a file it cannot open through the
        // loader, so the answer here is true either way.
        if (!stream)
            return ServeLocalFile(browserKey, url);
        Download(browserKey, url);
        return true;
    }
    if (!NetDownloader::IsDownloadableUrl(url))
        return false;
    // Must come before Start, since the start is reported from inside that call and needs the key
    // and URL stored here.
    m_events->Starting(browserKey, url);
    return m_net->Start(url, stream ? DownloadMode::Stream : DownloadMode::File, *m_events) > 0;
}

std::optional<std::string> HeadlessHost::GetUrlContentType(
    BrowserKey browserKey, std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    if (parsed->GetScheme() == UrlScheme::File) {
        // A world from the network learns nothing of the machine's files, nor has one of its
        // worlds loaded in its place.
        const auto remote = m_remoteWorld.find(browserKey);
        // The path belongs to parsed, which therefore has to live until the type has been found.
        const char* path = parsed->GetLocalPath();
        if (!path || (remote != m_remoteWorld.end() && remote->second))
            return std::nullopt;
        return MimeTypeForFile(path);
    }
    return ProbeContentType(url);
}

void HeadlessHost::LoadWorld(BrowserKey browserKey, std::string_view url)
{
    // Recorded before anything is loaded, so the file checks in FetchUrl and GetUrlContentType
    // already apply to the first request the new world makes. Each new world replaces the mark of
    // the one before.
    m_remoteWorld[browserKey] = NetDownloader::IsDownloadableUrl(url);
    if (url.starts_with("data:")) {
        // Nothing to download: the loader reads the world out of its URL.
        auto lock = MwSystem::LockInstance();
        if (MwSystem* system = MwSystem::Instance())
            system->GetBrowserComponent()->Post(new MwWorldUrlOpenedMessage(browserKey, url));
        return;
    }
    if (NetDownloader::IsDownloadableUrl(url)) {
        m_events->Starting(browserKey, url);
        if (m_net->Start(url, DownloadMode::Stream, *m_events) <= 0) {
            // No request is running under a number of the downloader's, so a fresh one is drawn
            // and reported as started and failed. The loader thus learns that the world will not
            // come.
            const int32_t requestId = NetDownloader::NextRequestId();
            PostToLoader([&](UrlLoaderComponent& loader) {
                loader.PostDownloadStarted(browserKey, url, requestId);
                loader.PostDownloadFailed(browserKey, requestId);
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
    // The file is opened once just to see that it can be read; the temporary stream closes it
    // again at once. On false nothing has been posted.
    if (!path || !std::ifstream(path, std::ios::binary))
        return false;
    const int32_t requestId = NetDownloader::NextRequestId();
    PostToLoader([&](UrlLoaderComponent& loader) {
        loader.PostDownloadStarted(browserKey, url, requestId);
        loader.PostCacheFileName(browserKey, requestId, EscapePercent(path));
        loader.PostDownloadDone(browserKey, requestId);
    });
    return true;
}

void HeadlessHost::Download(BrowserKey browserKey, std::string_view url)
{
    const int32_t requestId = NetDownloader::NextRequestId();
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetScheme() == UrlScheme::File ? parsed->GetLocalPath() : nullptr;
    std::ifstream file;
    if (path)
        file.open(path, std::ios::binary);
    // The file is read inside the callback, so the system lock is held until the last piece is
    // posted, and without a loader nothing is read.
    PostToLoader([&](UrlLoaderComponent& loader) {
        loader.PostDownloadStarted(browserKey, url, requestId);
        // A file that could not be opened has its fail bit set, and its request ends in a failure
        // right after the start.
        if (!file) {
            loader.PostDownloadFailed(browserKey, requestId);
            return;
        }
        for (;;) {
            // Every byte read is overwritten; the rest is never looked at.
            auto piece = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
            file.read(reinterpret_cast<char*>(piece.get()), kPieceSize);
            // A short last read sets the fail bit, but gcount still gives the bytes obtained. A
            // file of 10000 bytes goes out as 4096, 4096 and 1808; the next read gives 0 and ends
            // the loop.
            const std::streamsize count = file.gcount();
            if (count <= 0)
                break;
            loader.PostDataAvailable(
                browserKey, requestId, std::move(piece), static_cast<int32_t>(count));
        }
        // Reaching the end sets the eof and fail bits but not the bad bit, so just a real read
        // error counts as a failure.
        if (file.bad())
            loader.PostDownloadFailed(browserKey, requestId);
        else
            loader.PostDownloadDone(browserKey, requestId);
    });
}

} // namespace orbisk
