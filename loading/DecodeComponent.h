#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/DataChunk.h"
#include "runtime/DecodeService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string_view>

namespace orbisk {

class LoaderService;
class StreamJob;

// Every resource the engine reads from a URL is asked for here, with its usage (DecodeRequests).
// The bytes are streamed from the URL loader; the first chunk's content type must suit the usage,
// and then a decoder job of its own turns them into what the usage answers. At most four resources
// are decoded at once; the others wait in arrival order. Decode thread; posting from any thread.
class DecodeComponent : public DecodeService {
public:
    static constexpr int kMaxActive = 4;
    // The least time between two partial images of one picture (and before the first): a
    // picture that arrives sooner is shown once, whole.
    static constexpr double kPartialImageInterval = 0.25;

    DecodeComponent();
    ~DecodeComponent() override;
    std::string ThreadName() const override { return "the decoder"; }

    // For the pictures that start decoding from now on; any thread.
    void SetPartialImageInterval(double seconds) { m_partialImageInterval = seconds; }

    // Stops the jobs still running, then quits.
    void Quit() override;

    // Matched in the handler table.
    void OnDataChunk(DataChunk* chunk);
    void OnFileReady(FileReady* file);
    void OnDecodeResult(DecodeResult* result);
    void OnRawDataResult(RawDataResult* result);

    // Whether a usage takes a content-type code.
    static bool IsContentTypeForUsage(DecodeUsage usage, int32_t contentType);
    // Sounds and movies are played from local files; everything else is streamed and decoded.
    static bool UsageNeedsDecoder(DecodeUsage usage);
    // What either request kind asks for; nothing for anything else.
    struct RequestedDecode {
        BrowserKey browserKey;
        std::string_view url;
        DecodeUsage usage;
    };
    static std::optional<RequestedDecode> RequestData(MwObject* request);

protected:
    void OnDecode(MwRequestHandle request, BrowserKey browserKey, std::string_view url,
        DecodeUsage usage) override;

private:
    struct Entry {
        RefPtr<MwMessage> request;
        DecodeUsage usage;
        std::unique_ptr<StreamJob> job;
    };

    LoaderService* Loader() const;
    void StartDecode(MwMessage* request);
    void CreateDecoder(Entry& entry, int32_t contentType);
    void StartJob(Entry& entry);
    void FinishEntry(Entry* entry);
    void PostFailure(DecodeUsage usage, MwMessage& request);
    // Hands an answer to the requester as the answer to its request.
    void Deliver(MwMessage& request, MwMessage* answer);
    Entry* FindByRequest(const MwObject* request);
    Entry* FindByJob(const MwComponent* job);
    static void StopJob(StreamJob& job);

    std::list<Entry> m_active;
    std::deque<RefPtr<MwMessage>> m_waiting;
    std::atomic<double> m_partialImageInterval { kPartialImageInterval };
};

} // namespace orbisk
