#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class MwDataChunk;
class MwDownloadNotStartedMessage;

// A resource wanted as a stream of data chunks (then one end or failure chunk), or as the name of
// a local file (one MwFileReady). The answers go to the request's reply-to component with the
// request as their cookie.
class MwStreamUrlMessage : public MwMessage {
    ORBISK_TYPE(MwStreamUrlMessage, MwMessage)

    MwStreamUrlMessage(BrowserKey browserKey, std::string_view url, MwComponent* replyTo,
        MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_browserKey(browserKey)
        , m_url(url)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const String& GetUrl() const { return m_url; }

private:
    BrowserKey m_browserKey;
    String m_url;
};

class MwFileUrlMessage : public MwStreamUrlMessage {
    ORBISK_TYPE(MwFileUrlMessage, MwStreamUrlMessage)

    using MwStreamUrlMessage::MwStreamUrlMessage;
};

// The download notices of the control (or the headless host) about one download, named by the
// request id that the started notice gave it.
class MwDownloadNoticeMessage : public MwMessage {
    ORBISK_TYPE(MwDownloadNoticeMessage, MwMessage)

    MwDownloadNoticeMessage(
        BrowserKey browserKey, int32_t requestId, std::string_view text, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
        , m_requestId(requestId)
        , m_text(text)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    int32_t GetRequestId() const { return m_requestId; }
    // The URL of a started notice, the MIME type of a content-type notice.
    const String& GetText() const { return m_text; }

private:
    BrowserKey m_browserKey;
    int32_t m_requestId;
    String m_text;
};

// A piece of a download's bytes; the block passes with the message.
class MwDataAvailableMessage : public MwDownloadNoticeMessage {
    ORBISK_TYPE(MwDataAvailableMessage, MwDownloadNoticeMessage)

    MwDataAvailableMessage(BrowserKey browserKey, int32_t requestId,
        std::unique_ptr<uint8_t[]> bytes, int32_t length, RefPtr<MwObject> flowToken,
        MwHandler handler)
        : MwDownloadNoticeMessage(browserKey, requestId, {}, handler)
        , m_bytes(std::move(bytes))
        , m_length(length)
        , m_flowToken(std::move(flowToken))
    {
    }
    std::unique_ptr<uint8_t[]> TakeBytes() { return std::move(m_bytes); }
    int32_t GetLength() const { return m_length; }
    // See MwDataChunk::SetFlowToken.
    RefPtr<MwObject> TakeFlowToken() { return std::move(m_flowToken); }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    int32_t m_length;
    RefPtr<MwObject> m_flowToken;
};

class MwControlRequest : public MwSyncRequest {
    ORBISK_TYPE(MwControlRequest, MwSyncRequest)

    MwControlRequest(BrowserKey browserKey, MwHandler handler)
        : MwSyncRequest(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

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
    // What arrived while nobody was attached, in arrival order.
    std::vector<RefPtr<MwMessage>> heldBack;
    RefPtr<MwStreamUrlMessage> requester;
    int32_t nextChunk = 0;
    int32_t contentType = 0;
};

// Turns URLs into bytes for the engine (system slot 2). It downloads nothing itself: it asks the
// control (through the UI side and its host) for every download, and the host's notices bring the
// bytes back, which it hands on as data chunks. A download the control starts on its own is a
// world: the browser component is told. Loader thread; posting from any thread.
class UrlLoaderComponent : public MwComponent {
public:
    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kLoaderSlot;
    UrlLoaderComponent();
    ~UrlLoaderComponent() override;
    std::string ThreadName() const override { return "the URL loader"; }

    // Requests (the decode component's).
    void PostStreamRequest(
        BrowserKey browserKey, std::string_view url, MwComponent* replyTo, MwObject* cookie);
    void PostFileRequest(
        BrowserKey browserKey, std::string_view url, MwComponent* replyTo, MwObject* cookie);

    // The control's notices (UI thread).
    void PostDownloadStarted(BrowserKey browserKey, std::string_view url, int32_t requestId);
    void PostContentType(BrowserKey browserKey, int32_t requestId, std::string_view mimeType);
    // The chunk made of the bytes holds flowToken (see MwDataChunk::SetFlowToken).
    void PostDataAvailable(BrowserKey browserKey, int32_t requestId,
        std::unique_ptr<uint8_t[]> bytes, int32_t length, RefPtr<MwObject> flowToken = nullptr);
    // The local file of a download in file mode, its percent escapes undone.
    void PostCacheFileName(BrowserKey browserKey, int32_t requestId, std::string_view fileName);
    void PostDownloadDone(BrowserKey browserKey, int32_t requestId);
    void PostDownloadFailed(BrowserKey browserKey, int32_t requestId);
    // The entry is the one the fetch request named.
    void PostDownloadNotStarted(const void* entry);

    // Matched in the handler table: the UI side posts it.
    void OnDownloadNotStarted(MwDownloadNotStartedMessage* notice);

    // The control's construction and destruction; they wait for the loader.
    void RegisterControlSync(BrowserKey browserKey);
    void UnregisterControlSync(BrowserKey browserKey);

    // A '%' and the two characters after it become the byte they spell in hexadecimal; the text
    // ends at a '%' with fewer than two characters after it.
    static std::string DecodePercentEscapes(std::string_view text);
    // A local file's name as a host posts it (PostCacheFileName): each '%' of the name itself
    // escaped, so that undoing the escapes gives the name back.
    static std::string EscapePercent(std::string_view name);

private:
    struct ControlRecord {
        BrowserKey browserKey;
        // The files made for the control's data: URLs, deleted when it unregisters.
        std::vector<std::string> tempFiles;
    };

    void OnStreamRequest(MwStreamUrlMessage* request);
    void OnCacheFileName(MwDownloadNoticeMessage* notice);
    // Answers a data: URL itself; false for any other URL.
    bool ServeDataUrl(MwStreamUrlMessage& request, bool stream);
    ControlRecord* FindControl(BrowserKey browserKey);
    void OnDownloadStarted(MwDownloadNoticeMessage* notice);
    void OnContentType(MwDownloadNoticeMessage* notice);
    void OnDataAvailable(MwDataAvailableMessage* notice);
    void OnDownloadDone(MwDownloadNoticeMessage* notice);
    void OnDownloadFailed(MwDownloadNoticeMessage* notice);
    void OnRegisterControl(MwControlRequest* request);
    void OnUnregisterControl(MwControlRequest* request);

    bool IsRegistered(BrowserKey browserKey) const;
    DownloadEntry* FindByRequestId(int32_t requestId);
    void Add(std::unique_ptr<DownloadEntry> entry);
    void Remove(DownloadEntry* entry);
    // Tells the UI side when a browser's first download begins and when its last one ends.
    void UpdateLoadingAnimation(BrowserKey browserKey);
    // Posts an answer for the entry's requester, as the answer to its request.
    void Answer(DownloadEntry& entry, MwMessage* answer);
    void Fail(DownloadEntry& entry);
    void Fail(MwStreamUrlMessage& request);

    std::vector<ControlRecord> m_controls;
    std::list<std::unique_ptr<DownloadEntry>> m_downloads;
    // The browsers whose loading animation runs.
    std::vector<BrowserKey> m_animating;
};

} // namespace orbisk
