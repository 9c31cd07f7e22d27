#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orbisk {

// What a download reports, in this order: started (inside NetDownloader::Start), the MIME type
// when the server names one, the data in pieces of at most 4096 bytes (stream mode) or the local
// file (file mode), and last done or failed. Everything after the start arrives on the
// downloader's thread.
class DownloadEvents {
public:
    virtual ~DownloadEvents() = default;
    virtual void OnDownloadStarted(int32_t requestId) = 0;
    virtual void OnContentType(int32_t requestId, std::string_view mimeType) = 0;
    // The receiver takes the bytes.
    virtual void OnData(int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length) = 0;
    virtual void OnFileReady(int32_t requestId, std::string_view path) = 0;
    virtual void OnDone(int32_t requestId) = 0;
    virtual void OnFailed(int32_t requestId, std::string_view reason) = 0;
    // The download ran out of memory; said where memory has run out. A receiver that says
    // nothing of its own takes it as any other failure.
    virtual void OnOutOfMemory(int32_t requestId, std::string_view /* url */)
    {
        OnFailed(requestId, "out of memory");
    }
};

enum class DownloadMode {
    // The data as it arrives.
    Stream,
    // The whole resource in a local file of the downloader's own.
    File,
};

// Bounds on what a world may make the downloader do.
struct DownloadLimits {
    // The most a resource may hold; a larger one fails.
    std::size_t maxBytes = std::size_t(256) << 20;
    long connectSeconds = 30;
    // A transfer that moves less than lowSpeedBytes a second for lowSpeedSeconds fails.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    // The longest a transfer may take in all.
    long totalSeconds = 1800;
    long maxRedirects = 10;
};

// Downloads http, https and ftp resources asynchronously on a thread of its own (libcurl's multi
// interface). Redirects are followed a bounded number of times and only to those schemes, so a
// server can never point the engine at a local file. Connections stay open after their downloads
// for the next ones from their servers, 16 at most with those under way. Files of file mode live
// in a folder of the downloader's own under the temporary directory until it is destroyed.
//
// Start may be called from any thread; the events of one download come in order.
class NetDownloader {
public:
    explicit NetDownloader(DownloadLimits limits = {});
    // Ends every transfer without reporting it, joins the thread and deletes the files.
    ~NetDownloader();
    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    // The request id (1 and up, unique in the process) once OnDownloadStarted has been called;
    // negative, with nothing reported, for a URL of another scheme or when the downloader
    // cannot run. The events must outlive the download.
    int32_t Start(std::string_view url, DownloadMode mode, DownloadEvents& events);

    // Ends a download that was started and has not ended, with nothing more reported of it; an
    // id that is not under way is ignored. Any thread: on another than the downloader's own it
    // returns once the downloader's thread has taken the cancel up, so that no event of the
    // download comes after it (an event it is inside of ends first).
    void Cancel(int32_t requestId);

    // An http, https or ftp URL, the schemes Start accepts.
    static bool IsDownloadableUrl(std::string_view url);

    // A new request id from the downloader's own sequence, for downloads that a host serves in
    // another way beside it (local files), so that ids stay unique.
    static int32_t NextRequestId();

private:
    struct Transfer;
    class Worker;

    void Loop();
    // One round of the loop: takes the transfers that arrived and were cancelled, runs those
    // under way and ends those that are done.
    void Turn(
        std::vector<std::unique_ptr<Transfer>>& arrived, const std::vector<int32_t>& cancelled);
    void Finish(Transfer& transfer, int result);
    std::string FilePathFor(const Transfer& transfer);

    const DownloadLimits m_limits;
    std::unique_ptr<Worker> m_worker;
    void* m_multi = nullptr;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Transfer>> m_pending;
    std::vector<int32_t> m_cancelled;
    // How many times the downloader's thread has taken up the cancels, and which thread it is.
    uint64_t m_cancelRounds = 0;
    std::thread::id m_loopThread;
    std::condition_variable m_cancelsTaken;
    bool m_stopping = false;
    // Used by the downloader's thread only.
    std::vector<std::unique_ptr<Transfer>> m_active;
    std::string m_fileFolder;
};

// Bounds on a question about a link, asked before the link is followed.
struct ProbeLimits {
    long connectMilliseconds = 3000;
    // The longest the whole question may take, redirects included.
    long totalMilliseconds = 5000;
    long maxRedirects = 10;
};

// Why a probe found no content type, where the reason is one a user can be told.
enum class ProbeFailure {
    // The server answered (an error status other than those below, or no type), or the URL could
    // not be asked at all.
    None,
    // The server answered that nothing is there (404 or 410).
    NotFound,
    // No answer came within the limits (to the connect or to the request), or the connection
    // closed without one.
    NoAnswer,
    // The host's name could not be resolved.
    UnknownHost,
    // The connection was refused.
    Unreachable,
};

struct ProbeAnswer {
    // As the server names it, parameters included.
    std::optional<std::string> contentType;
    ProbeFailure failure = ProbeFailure::None;
};

// The content type that an http or https server gives a URL: the URL is opened on the calling
// thread and dropped as soon as the headers of its final response have come. No type for other
// schemes, a server that cannot be reached or does not answer within the limits, an error status
// or a response without a type; the failure says which of those a user can be told. Redirects
// are followed only to http and https. Once stop is set the question is given up within a
// twentieth of a second, with no answer.
ProbeAnswer ProbeUrl(
    std::string_view url, ProbeLimits limits = {}, const std::atomic<bool>* stop = nullptr);

// Downloads a whole http, https or ftp resource into memory and waits for it: false (with the
// reason) when it fails. For one-thread tools.
bool DownloadWhole(std::string_view url, std::string& bytes, std::string* reason = nullptr,
    DownloadLimits limits = {});

} // namespace orbisk
