#include "platform/net/NetDownloader.h"

#include "platform/sys/OutOfMemory.h"
#include "platform/sys/ProductInfo.h"
#include "platform/sys/Thread.h"

#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace orbisk {

namespace {

constexpr const char* kSchemes = "http,https,ftp";
constexpr int32_t kPieceSize = 4096;
// How long the loop waits after a round that ran out of memory before it goes round again.
constexpr int kOutOfMemoryPauseMs = 100;
// The connections that stay open for the next download from their servers, those under way
// counted among them: enough for a world's loads from the few servers it comes from. Left to
// itself, libcurl lets its cache grow to four times the downloads under way and keeps every one
// of them once they have ended, a descriptor for each server of a world that named a thousand.
constexpr long kMaxCachedConnections = 16;

// Request ids are unique in the process: the URL loader finds downloads of every control by id.
std::atomic<int32_t> g_nextRequestId { 0 };

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The last path segment of a URL with only safe characters, so that no URL can choose where a
// file goes; the extension stays for players that go by it.
std::string SafeFileName(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    if (slash != std::string_view::npos)
        url.remove_prefix(slash + 1);
    std::string name;
    for (char c : url) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        if (safe && name.size() < 64)
            name += c;
    }
    while (!name.empty() && name.front() == '.')
        name.erase(name.begin());
    return name.empty() ? "download" : name;
}

void InitCurlOnce()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct NetDownloader::Transfer {
    int32_t id = 0;
    DownloadMode mode = DownloadMode::Stream;
    DownloadEvents* events = nullptr;
    std::string url;
    CURL* easy = nullptr;
    std::size_t maxBytes = 0;
    std::size_t received = 0;
    bool typeReported = false;
    bool tooLarge = false;
    bool outOfMemory = false;
    std::string path;
    std::FILE* file = nullptr;

    ~Transfer()
    {
        if (file)
            std::fclose(file);
        if (easy)
            curl_easy_cleanup(easy);
    }

    void ReportContentType()
    {
        if (typeReported)
            return;
        typeReported = true;
        char* type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type && *type)
            events->OnContentType(id, type);
    }

    // Returning less than given ends the transfer.
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        std::size_t taken = 0;
        // Nothing thrown may cross the library.
        if (RanOutOfMemory([&] { taken = transfer->Take(data, size * count); })) {
            transfer->outOfMemory = true;
            return 0;
        }
        return taken;
    }

    std::size_t Take(const char* data, std::size_t length)
    {
        if (length > maxBytes - received) {
            tooLarge = true;
            return 0;
        }
        received += length;
        ReportContentType();
        if (mode == DownloadMode::File)
            return std::fwrite(data, 1, length, file);
        for (std::size_t offset = 0; offset < length; offset += kPieceSize) {
            const auto piece
                = static_cast<int32_t>(std::min<std::size_t>(kPieceSize, length - offset));
            auto bytes = std::make_unique<uint8_t[]>(static_cast<std::size_t>(piece));
            std::memcpy(bytes.get(), data + offset, static_cast<std::size_t>(piece));
            events->OnData(id, std::move(bytes), piece);
        }
        return length;
    }
};

class NetDownloader::Worker : public Thread {
public:
    explicit Worker(NetDownloader& owner)
        : m_owner(owner)
    {
    }
    ~Worker() override { Join(); }

protected:
    int Run() override
    {
        m_owner.Loop();
        return 0;
    }

private:
    NetDownloader& m_owner;
};

NetDownloader::NetDownloader(DownloadLimits limits)
    : m_limits(limits)
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    if (!m_multi)
        return;
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    m_worker = std::make_unique<Worker>(*this);
    if (!m_worker->Start())
        m_worker.reset();
}

NetDownloader::~NetDownloader()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_cancelsTaken.notify_all();
    if (m_multi)
        curl_multi_wakeup(m_multi);
    m_worker.reset();
    m_pending.clear();
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (!m_fileFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_fileFolder, ignored);
    }
}

bool NetDownloader::IsDownloadableUrl(std::string_view url)
{
    return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://")
        || StartsWithIgnoringCase(url, "ftp://");
}

int32_t NetDownloader::Start(std::string_view url, DownloadMode mode, DownloadEvents& events)
{
    if (!m_worker || !IsDownloadableUrl(url) || url.find('\0') != std::string_view::npos)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return -1;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->mode = mode;
    transfer->events = &events;
    transfer->url = std::string(url);
    transfer->maxBytes = m_limits.maxBytes;
    CURL* easy = transfer->easy = curl_easy_init();
    if (!easy)
        return -1;
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kSchemes);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, m_limits.maxRedirects);
    // An error page is not the resource.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_limits.connectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_limits.lowSpeedSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, m_limits.totalSeconds);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBytes));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kProductName);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

    transfer->id = NextRequestId();
    const int32_t id = transfer->id;
    // Reported before the transfer can run, so that nothing of it arrives before its start.
    events.OnDownloadStarted(id);
    {
        // A downloader being destroyed drops the transfer unreported, like the ones it ends.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return id;
        m_pending.push_back(std::move(transfer));
    }
    curl_multi_wakeup(m_multi);
    return id;
}

void NetDownloader::Cancel(int32_t requestId)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stopping || !m_worker)
        return;
    m_cancelled.push_back(requestId);
    const uint64_t taken = m_cancelRounds + 1;
    lock.unlock();
    if (m_multi)
        curl_multi_wakeup(m_multi);
    // The round under way may be reporting the download; the next takes the cancel up before it
    // runs any transfer. Inside an event the thread would wait for itself.
    lock.lock();
    if (std::this_thread::get_id() != m_loopThread)
        m_cancelsTaken.wait(lock, [&] { return m_cancelRounds >= taken || m_stopping; });
}

int32_t NetDownloader::NextRequestId()
{
    return ++g_nextRequestId;
}

std::string NetDownloader::FilePathFor(const Transfer& transfer)
{
    if (m_fileFolder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/orbisk-XXXXXX";
        if (!mkdtemp(folder.data()))
            return {};
        m_fileFolder = folder;
    }
    return m_fileFolder + "/" + std::to_string(transfer.id) + "-" + SafeFileName(transfer.url);
}

void NetDownloader::Loop()
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_loopThread = std::this_thread::get_id();
    }
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> arrived;
        std::vector<int32_t> cancelled;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                break;
            arrived.swap(m_pending);
            cancelled.swap(m_cancelled);
            ++m_cancelRounds;
        }
        m_cancelsTaken.notify_all();
        // The loop goes on with the transfers it holds after a round ran out of memory; those
        // that had not started end there, as far as there is memory to say so. It waits a while
        // first, as memory may have come back by then: going round at once would only fail again.
        if (RanOutOfMemory([&] { Turn(arrived, cancelled); })) {
            for (const std::unique_ptr<Transfer>& transfer : arrived) {
                if (transfer) {
                    (void)RanOutOfMemory(
                        [&] { transfer->events->OnOutOfMemory(transfer->id, transfer->url); });
                }
            }
            curl_multi_poll(multi, nullptr, 0, kOutOfMemoryPauseMs, nullptr);
            continue;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (const std::unique_ptr<Transfer>& transfer : m_active)
        curl_multi_remove_handle(multi, transfer->easy);
    m_active.clear();
}

void NetDownloader::Turn(
    std::vector<std::unique_ptr<Transfer>>& arrived, const std::vector<int32_t>& cancelled)
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    // A cancelled transfer ends unreported, whether it arrived just now or runs already.
    const auto isCancelled = [&cancelled](const std::unique_ptr<Transfer>& transfer) {
        return std::find(cancelled.begin(), cancelled.end(), transfer->id) != cancelled.end();
    };
    if (!cancelled.empty()) {
        std::erase_if(arrived, isCancelled);
        std::erase_if(m_active, [&](const std::unique_ptr<Transfer>& transfer) {
            if (!isCancelled(transfer))
                return false;
            curl_multi_remove_handle(multi, transfer->easy);
            if (!transfer->path.empty()) {
                if (transfer->file)
                    std::fclose(std::exchange(transfer->file, nullptr));
                std::remove(transfer->path.c_str());
            }
            return true;
        });
    }
    // Each transfer taken leaves the arrivals, so that those left there when the round runs out
    // of memory are the ones it did not reach. The room to hold it is made before its handle
    // joins the multi handle, which never holds a transfer that is gone.
    for (std::unique_ptr<Transfer>& transfer : arrived) {
        if (transfer->mode == DownloadMode::File) {
            transfer->path = FilePathFor(*transfer);
            transfer->file
                = transfer->path.empty() ? nullptr : std::fopen(transfer->path.c_str(), "wb");
            if (!transfer->file) {
                transfer->events->OnFailed(transfer->id, "cannot create a local file");
                transfer.reset();
                continue;
            }
        }
        m_active.reserve(m_active.size() + 1);
        curl_multi_add_handle(multi, transfer->easy);
        m_active.push_back(std::move(transfer));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi, message->easy_handle);
        Finish(*transfer, result);
        std::erase_if(m_active, [transfer](const auto& t) { return t.get() == transfer; });
    }
}

void NetDownloader::Finish(Transfer& transfer, int result)
{
    if (transfer.file && std::fclose(transfer.file) != 0 && result == CURLE_OK)
        result = CURLE_WRITE_ERROR;
    transfer.file = nullptr;
    if (result != CURLE_OK) {
        if (!transfer.path.empty())
            std::remove(transfer.path.c_str());
        const bool tooLarge = transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
        if (!tooLarge && transfer.outOfMemory)
            transfer.events->OnOutOfMemory(transfer.id, transfer.url);
        else
            transfer.events->OnFailed(transfer.id,
                tooLarge ? "the resource is too large"
                         : curl_easy_strerror(static_cast<CURLcode>(result)));
        return;
    }
    transfer.ReportContentType();
    if (transfer.mode == DownloadMode::File)
        transfer.events->OnFileReady(transfer.id, transfer.path);
    transfer.events->OnDone(transfer.id);
}

namespace {

constexpr const char* kProbeSchemes = "http,https";
// How long a probe's wait goes without looking at its stop flag.
constexpr int kProbeStopPollMs = 50;

// The end of a response's headers: a final (2xx) response has told everything the probe asks.
std::size_t OnProbeHeader(char* line, std::size_t size, std::size_t count, void* user)
{
    const std::size_t length = size * count;
    if (length > 2 || (length == 2 && (line[0] != '\r' || line[1] != '\n'))
        || (length == 1 && line[0] != '\n'))
        return length;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(user), CURLINFO_RESPONSE_CODE, &status);
    // Returning less than given ends the transfer.
    return status >= 200 && status < 300 ? 0 : length;
}

// A transfer that ended with an error, as a user can be told of it.
ProbeFailure ProbeFailureOf(CURLcode result)
{
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return ProbeFailure::UnknownHost;
    case CURLE_COULDNT_CONNECT:
        return ProbeFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
        return ProbeFailure::NoAnswer;
    default:
        return ProbeFailure::None;
    }
}

// The body of an error page or of a response without headers end: not wanted either.
std::size_t DropBody(char*, std::size_t, std::size_t, void*)
{
    return 0;
}

} // namespace

ProbeAnswer ProbeUrl(std::string_view url, ProbeLimits limits, const std::atomic<bool>* stop)
{
    if (!(StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://"))
        || url.find('\0') != std::string_view::npos)
        return {};
    InitCurlOnce();
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!multi || !easy)
        return {};
    const std::string text(url);
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, text.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProbeSchemes);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kProbeSchemes);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMilliseconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.totalMilliseconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A question given up while the host's name is still being looked up does not wait for the
    // look-up to end.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kProductName);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnProbeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, handle);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DropBody);
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return {};
    // Ended by the callbacks once the headers are in, or done when the body is empty. The multi
    // interface lets the wait look at the stop flag between polls.
    std::optional<CURLcode> result;
    while (!result && !(stop && stop->load(std::memory_order_acquire))) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;
        }
        if (!result && running > 0)
            curl_multi_poll(multi.get(), nullptr, 0, kProbeStopPollMs, nullptr);
        else if (!result)
            break;
    }
    curl_multi_remove_handle(multi.get(), handle);
    if (!result)
        return {};
    if (*result != CURLE_OK && *result != CURLE_WRITE_ERROR)
        return { std::nullopt, ProbeFailureOf(*result) };
    long status = 0;
    char* type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 404 || status == 410)
        return { std::nullopt, ProbeFailure::NotFound };
    if (status < 200 || status >= 300
        || curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type || !*type)
        return {};
    return { std::string(type) };
}

bool DownloadWhole(
    std::string_view url, std::string& bytes, std::string* reason, DownloadLimits limits)
{
    struct Collect final : DownloadEvents {
        void OnDownloadStarted(int32_t) override { }
        void OnContentType(int32_t, std::string_view) override { }
        void OnData(int32_t, std::unique_ptr<uint8_t[]> data, int32_t length) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            bytes.append(reinterpret_cast<const char*>(data.get()), std::size_t(length));
        }
        void OnFileReady(int32_t, std::string_view) override { }
        void OnDone(int32_t) override { End(true, {}); }
        void OnFailed(int32_t, std::string_view why) override { End(false, why); }
        void End(bool done, std::string_view why)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            succeeded = done;
            failure = why;
            ended = true;
            m_ended.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_ended.wait(lock, [this] { return ended; });
        }

        std::string bytes;
        std::string failure;
        bool succeeded = false;
        bool ended = false;

    private:
        std::mutex m_lock;
        std::condition_variable m_ended;
    } events;
    bool started = false;
    {
        // Ends with its transfers: every report has come before the events go.
        NetDownloader downloader(limits);
        started = downloader.Start(url, DownloadMode::Stream, events) > 0;
        if (started)
            events.Wait();
    }
    if (!started || !events.succeeded) {
        if (reason)
            *reason = started ? events.failure : "not a downloadable URL";
        return false;
    }
    bytes = std::move(events.bytes);
    return true;
}

} // namespace orbisk
