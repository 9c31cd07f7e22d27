#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/LoaderService.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

struct DataChunk;
struct DataUrl;

// One download: asked by the loader and not started yet, started by the control on its own (a
// world) with nobody attached yet, or attached to its requester. Loader thread.
class DownloadEntry {
public:
    enum State : int32_t { kAsked = 0, kStartedByControl = 1, kAttached = 2 };

    State state = kAsked;
    // Stream: data chunks; otherwise a local file.
    bool stream = true;
    String url;
    // The control's id for the download; 0 before it started and after it ended.
    int32_t requestId = 0;
    BrowserKey browserKey = nullptr;
    bool failed = false;
    // Nobody wants it any more: ended as soon as the host says it started, and only then is its
    // requester told.
    bool letGo = false;
    // What arrived while nobody was attached, in arrival order.
    std::vector<RefPtr<MwMessage>> heldBack;
    // The request (LoaderRequests::StreamUrl or FileUrl).
    RefPtr<MwMessage> requester;
    int32_t nextChunk = 0;
    int32_t contentType = 0;
};

// Turns URLs into bytes for the engine (system slot 2). It downloads nothing itself: it asks the
// control (through the UI side and its host) for every download, and the host's notices bring the
// bytes back, which it hands on as data chunks. A download the control starts on its own is a
// world: the browser component is told. Loader thread; posting from any thread.
class UrlLoaderComponent : public LoaderService {
public:
    UrlLoaderComponent();
    ~UrlLoaderComponent() override;
    std::string ThreadName() const override { return "the URL loader"; }

private:
    struct ControlRecord {
        BrowserKey browserKey;
        // The bytes of the control's data: URLs asked for as files, by URL, while their players
        // hold them: a URL asked for again is answered with the same bytes.
        std::map<std::string, std::weak_ptr<const std::vector<uint8_t>>, std::less<>> dataBytes;
    };

    // The requests (LoaderRequests::StreamUrl and FileUrl).
    void OnStreamUrl(MwRequestHandle request, BrowserKey browserKey, std::string_view url) override;
    void OnFileUrl(MwRequestHandle request, BrowserKey browserKey, std::string_view url) override;
    void OnStreamRequest(
        MwMessage& request, BrowserKey browserKey, std::string_view url, bool stream);
    // Answers a data: URL itself; false for any other URL.
    bool ServeDataUrl(MwMessage& request, BrowserKey browserKey, std::string_view url, bool stream);
    // The bytes of a data: URL that a player still holds, or new ones.
    static std::shared_ptr<const std::vector<uint8_t>> DataBytesOf(
        ControlRecord& control, std::string_view url, const DataUrl& data);
    ControlRecord* FindControl(BrowserKey browserKey);
    // The notices (LoaderRequests).
    void OnDownloadStarted(BrowserKey browserKey, std::string_view url, int32_t requestId) override;
    void OnContentType(
        BrowserKey browserKey, int32_t requestId, std::string_view mimeType) override;
    void OnDataAvailable(BrowserKey browserKey, int32_t requestId, std::unique_ptr<uint8_t[]> bytes,
        int32_t length, MwObject* flowToken) override;
    void OnCacheFileName(
        BrowserKey browserKey, int32_t requestId, std::string_view fileName) override;
    void OnDownloadDone(BrowserKey browserKey, int32_t requestId) override;
    void OnDownloadFailed(BrowserKey browserKey, int32_t requestId) override;
    void OnDownloadNotStarted(const void* entry) override;
    void OnLetGo(const void* asker) override;
    void OnRegisterControl(BrowserKey browserKey) override;
    void OnUnregisterControl(BrowserKey browserKey) override;

    bool IsRegistered(BrowserKey browserKey) const;
    DownloadEntry* FindByRequestId(int32_t requestId);
    void Add(std::unique_ptr<DownloadEntry> entry);
    void Remove(DownloadEntry* entry);
    // Tells the UI side when a browser's first download begins and when its last one ends.
    void UpdateLoadingAnimation(BrowserKey browserKey);
    // Posts an answer for the entry's requester, as the answer to its request.
    void Answer(DownloadEntry& entry, MwMessage* answer);
    void Fail(DownloadEntry& entry);
    // Asks the host to end a download that nobody wants.
    void CancelDownload(const DownloadEntry& entry);
    void Fail(MwMessage& request, bool stream);

    std::vector<ControlRecord> m_controls;
    std::list<std::unique_ptr<DownloadEntry>> m_downloads;
    // The browsers whose loading animation runs.
    std::vector<BrowserKey> m_animating;
};

} // namespace orbisk
