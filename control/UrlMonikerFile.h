#pragma once

#include "platform/net/NetDownloader.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/RegularFile.h"
#include "runtime/BrowserPort.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QTimer;

namespace orbisk::control {

class COrbiskCtrl;

// One download the control serves for the engine's URL loader, reported under the control's
// browser key: its start, content type, data in pieces of at most kPieceSize bytes (or the whole
// resource as a local file) and its end. http, https and ftp go through the downloader's thread;
// a local file, only ever a regular one, is read on the UI thread a few pieces at a time, so the
// UI keeps running. UI thread.
class CUrlMonikerFile final : public DownloadEvents {
public:
    static constexpr int32_t kPieceSize = 4096;

    // A world that cannot be downloaded is an error that brings the console up, as a world that
    // does not compile is; a resource's failure is the loader's to report.
    enum class Content { World, Resource };
    enum class Delivery { Pieces, LocalFile };
    enum class Report { Failure, Nothing };

    // A download of its own is ended by Cancel; one on a shared downloader (whose local files must
    // outlive the download) is ended by its owner through that downloader before Cancel, and its
    // object must live until IsClosed.
    CUrlMonikerFile(
        COrbiskCtrl& owner, Content content, Delivery delivery, NetDownloader* shared = nullptr);
    // Stops the download; an unfinished one is reported as failed unless Cancel said otherwise.
    ~CUrlMonikerFile() override;
    CUrlMonikerFile(const CUrlMonikerFile&) = delete;
    CUrlMonikerFile& operator=(const CUrlMonikerFile&) = delete;

    // Reports the start and begins; false (with the failure reported and the splash dropped)
    // when the URL cannot be opened.
    bool Open(std::string_view url);
    // Stops the transfer at once; no notice of it reaches the loader after this returns.
    void Cancel(Report report);
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    // No event of the download can come any more.
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }
    int32_t GetRequestId() const { return m_requestId; }

    // The URL the loader is told of: a UNC file URL ("file://\\server\share") in its
    // "file:///" form.
    static std::string ReportedUrl(std::string_view url);

    // DownloadEvents, from the downloader's thread.
    void OnDownloadStarted(int32_t requestId) override;
    void OnContentType(int32_t requestId, std::string_view mimeType) override;
    void OnData(int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length) override;
    void OnFileReady(int32_t requestId, std::string_view path) override;
    void OnDone(int32_t requestId) override;
    void OnFailed(int32_t requestId, std::string_view reason) override;
    void OnOutOfMemory(int32_t requestId, std::string_view url) override;

private:
    bool OpenLocal(const std::string& path);
    void ReadLocalPieces();
    // Exactly one of done or failed per download: false when it had ended already.
    bool Finish(bool done);
    // The download failed (it was not cancelled).
    void Fail();

    const void* m_browserKey;
    // The owner's door to the engine: the loader is reached through it.
    const RefPtr<BrowserPort> m_port;
    Content m_content;
    Delivery m_delivery;
    int32_t m_requestId = -1;
    std::string m_reportedUrl;
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_closed { false };
    NetDownloader* m_shared;
    std::unique_ptr<NetDownloader> m_net;
    RegularFile m_file;
    std::unique_ptr<QTimer> m_reader;
};

} // namespace orbisk::control
