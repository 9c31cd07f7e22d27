#pragma once

#include "core/ErrorReporter.h"
#include "core/RefPtr.h"
#include "core/String.h"
#include "runtime/MwComponent.h"
#include "runtime/MwDataChunk.h"
#include "runtime/MwSyncRequest.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string_view>

namespace orbisk {

class MwDecodeResult;
class MwFileReady;
class MwRawDataResult;
class StreamJob;

// What a requester will do with a resource: it decides the content types accepted and the answer.
enum class DecodeUsage : int32_t {
    Sound = 0,
    Image = 1,
    Movie = 2,
    // Data chunks (gzip inflated), ending with status -1 or -2.
    Vrml = 3,
    Script = 4,
    Java = 5,
    JavaScript = 6,
    DirectX = 7,
};

// What a decode request asks for, in both its kinds.
struct DecodeRequestData {
    BrowserKey browserKey;
    String url;
    DecodeUsage usage;
};

class MwDecodeRequestMessage : public MwMessage {
    ORBISK_TYPE(MwDecodeRequestMessage, MwMessage)

    MwDecodeRequestMessage(BrowserKey browserKey, std::string_view url, DecodeUsage usage,
        MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_data { browserKey, String(url), usage }
    {
    }
    BrowserKey GetBrowserKey() const { return m_data.browserKey; }
    const String& GetUrl() const { return m_data.url; }
    DecodeUsage GetUsage() const { return m_data.usage; }
    const DecodeRequestData& GetData() const { return m_data; }

private:
    DecodeRequestData m_data;
};

// The same request from a poster that waits for its one answer (only the final one of an image).
class MwDecodeRequest : public MwSyncRequest {
    ORBISK_TYPE(MwDecodeRequest, MwSyncRequest)

    MwDecodeRequest(BrowserKey browserKey, std::string_view url, DecodeUsage usage,
        MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwSyncRequest(replyTo, cookie, handler)
        , m_data { browserKey, String(url), usage }
    {
    }
    const DecodeRequestData& GetData() const { return m_data; }

private:
    DecodeRequestData m_data;
};

// A chunk of decoded bytes for a requester; received as a data chunk.
class MwDecodedChunk : public MwDataChunk {
    ORBISK_TYPE(MwDecodedChunk, MwDataChunk)

    using MwDataChunk::MwDataChunk;
};

// Every resource the engine reads from a URL is asked for here, with its usage (system slot 4).
// The bytes are streamed from the URL loader; the first chunk's content type must suit the usage,
// and then a decoder job of its own turns them into what the usage answers. At most four resources
// are decoded at once; the others wait in arrival order. Decode thread; posting from any thread.
class DecodeComponent : public MwComponent {
public:
    static constexpr int kMaxActive = 4;
    // The least time between two partial images of one picture (and before the first): a
    // picture that arrives sooner is shown once, whole.
    static constexpr double kPartialImageInterval = 0.25;

    DecodeComponent();
    ~DecodeComponent() override;

    void PostDecodeRequest(BrowserKey browserKey, std::string_view url, DecodeUsage usage,
        MwComponent* replyTo, MwObject* cookie);
    // Waits (keeping a UI thread's work running) for the one answer of a usage answered by one
    // message; null when the component quit first.
    RefPtr<MwMessage> DecodeRequestSync(BrowserKey browserKey, std::string_view url,
        DecodeUsage usage, MwComponent* replyTo, MwObject* cookie);

    // For the pictures that start decoding from now on; any thread.
    void SetPartialImageInterval(double seconds) { m_partialImageInterval = seconds; }

    // Stops the jobs still running, then quits.
    void Quit() override;

    // Matched in the handler table.
    void OnDataChunk(MwDataChunk* chunk);
    void OnFileReady(MwFileReady* file);
    void OnDecodeResult(MwDecodeResult* result);
    void OnRawDataResult(MwRawDataResult* result);

    // Whether a usage takes a content-type code.
    static bool IsContentTypeForUsage(DecodeUsage usage, int32_t contentType);
    // Sounds and movies are played from local files; everything else is streamed and decoded.
    static bool UsageNeedsDecoder(DecodeUsage usage);
    // The request data of either request kind; null for anything else.
    static const DecodeRequestData* RequestData(const MwObject* request);

private:
    struct Entry {
        RefPtr<MwMessage> request;
        DecodeUsage usage;
        std::unique_ptr<StreamJob> job;
    };

    void OnDecodeRequest(MwMessage* request);
    void StartDecode(MwMessage* request);
    void CreateDecoder(Entry& entry, int32_t contentType);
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
