#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

// The URL loader (system slot 2) as the layers that post to it know it: the declared requests
// (LoaderRequests, below), handled by loading/UrlLoaderComponent. Posting: any thread but the
// component's own; the handlers run on its thread.
class LoaderService : public MwComponent {
public:
    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kLoaderSlot;

    // Post sends a request that is not answered; Call sends one and waits (pumping) for it.
    using MwComponent::Post;
    template <typename Op, typename... A> void Post(A&&... arguments)
    {
        PostOp<Op>(*this, std::forward<A>(arguments)...);
    }
    template <typename Op, typename... A> typename Op::CallResult Call(A&&... arguments)
    {
        return CallOp<Op>(*this, std::forward<A>(arguments)...);
    }

    // A local file's name as a host posts it (LoaderRequests::CacheFileName): each '%' of the name
    // itself escaped, so that undoing the loader's escapes gives the name back.
    static std::string EscapePercent(std::string_view name);

protected:
    friend struct LoaderRequests;

    virtual void OnDownloadStarted(BrowserKey browserKey, std::string_view url, int32_t requestId)
        = 0;
    virtual void OnContentType(BrowserKey browserKey, int32_t requestId, std::string_view mimeType)
        = 0;
    virtual void OnDataAvailable(BrowserKey browserKey, int32_t requestId,
        std::unique_ptr<uint8_t[]> bytes, int32_t length, MwObject* flowToken)
        = 0;
    virtual void OnCacheFileName(
        BrowserKey browserKey, int32_t requestId, std::string_view fileName)
        = 0;
    virtual void OnDownloadDone(BrowserKey browserKey, int32_t requestId) = 0;
    virtual void OnDownloadFailed(BrowserKey browserKey, int32_t requestId) = 0;
    virtual void OnDownloadNotStarted(const void* entry) = 0;
    virtual void OnLetGo(const void* asker) = 0;
    virtual void OnRegisterControl(BrowserKey browserKey) = 0;
    virtual void OnUnregisterControl(BrowserKey browserKey) = 0;
    virtual void OnStreamUrl(MwRequestHandle request, BrowserKey browserKey, std::string_view url)
        = 0;
    virtual void OnFileUrl(MwRequestHandle request, BrowserKey browserKey, std::string_view url)
        = 0;
};

// What the URL loader is told of the downloads it asked the host for, one declaration per
// operation. The control's (or a headless host's) notices about one download name it by the
// request id that its started notice gave it.
struct LoaderRequests {
    // A download began, with the URL it is of; one the loader did not ask for is a world.
    ORBISK_OP(LoaderService, DownloadStarted, MwPosted, OnDownloadStarted);
    // The MIME type the download reported.
    ORBISK_OP(LoaderService, ContentType, MwPosted, OnContentType);
    // A piece of the download's bytes, which pass with the request; the chunk made of them holds
    // the flow token (see ChunkBytes::SetFlowToken; null for none).
    ORBISK_OP(LoaderService, DataAvailable, MwPosted, OnDataAvailable);
    // The local file of a download in file mode, each '%' of the name escaped
    // (UrlLoaderComponent::EscapePercent).
    ORBISK_OP(LoaderService, CacheFileName, MwPosted, OnCacheFileName);
    ORBISK_OP(LoaderService, DownloadDone, MwPosted, OnDownloadDone);
    ORBISK_OP(LoaderService, DownloadFailed, MwPosted, OnDownloadFailed);
    // The host refused a download that the loader asked it for (the entry names which; it is
    // only compared, since it may be gone).
    ORBISK_OP(LoaderService, DownloadNotStarted, MwPosted, OnDownloadNotStarted);
    // The decoder lets go of a load that nobody wants any more (the asker is the request whose
    // answers the decoder takes, only compared): its download is ended, and its requester gets a
    // failure as its last answer (none when its last answer went already).
    ORBISK_OP(LoaderService, LetGo, MwPosted, OnLetGo);
    // A control's construction and destruction; they wait for the loader.
    ORBISK_OP(LoaderService, RegisterControl, MwCalled, OnRegisterControl);
    ORBISK_OP(LoaderService, UnregisterControl, MwCalled, OnUnregisterControl);
    // The decoder's: a resource as a stream of DataChunk answers (then one end or failure chunk),
    // or as the name of a local file (one FileReady answer). The answers go to the requester with
    // the request as their cookie (PostOpForAnswers).
    ORBISK_OP(LoaderService, StreamUrl, MwPosted, OnStreamUrl);
    ORBISK_OP(LoaderService, FileUrl, MwPosted, OnFileUrl);
};

} // namespace orbisk
