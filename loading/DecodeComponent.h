#pragma once

#include "core/ErrorReporter.h"
#include "core/RefPtr.h"
#include "core/String.h"
#include "runtime/MwComponent.h"
#include "runtime/MwDataChunk.h"
#include "runtime/MwSyncRequest.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string_view>

namespace orbisk {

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

class MwDecodeRequestMessage : public MwMessage {
    ORBISK_TYPE(MwDecodeRequestMessage, MwMessage)

    MwDecodeRequestMessage(BrowserKey browserKey, std::string_view url, DecodeUsage usage,
        MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_browserKey(browserKey)
        , m_url(url)
        , m_usage(usage)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const String& GetUrl() const { return m_url; }
    DecodeUsage GetUsage() const { return m_usage; }

private:
    BrowserKey m_browserKey;
    String m_url;
    DecodeUsage m_usage;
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

    DecodeComponent();
    ~DecodeComponent() override;

    void PostDecodeRequest(BrowserKey browserKey, std::string_view url, DecodeUsage usage,
        MwComponent* replyTo, MwObject* cookie);

    // Stops the jobs still running, then quits.
    void Quit() override;

    // Matched in the handler table.
    void OnDataChunk(MwDataChunk* chunk);

    // Whether a usage takes a content-type code.
    static bool IsContentTypeForUsage(DecodeUsage usage, int32_t contentType);

private:
    struct Entry {
        RefPtr<MwDecodeRequestMessage> request;
        std::unique_ptr<StreamJob> job;
    };

    void OnDecodeRequest(MwDecodeRequestMessage* request);
    void StartDecode(MwDecodeRequestMessage* request);
    void FinishEntry(Entry* entry);
    void PostFailure(MwDecodeRequestMessage& request);
    // Hands an answer to the requester as the answer to its request.
    void Deliver(MwDecodeRequestMessage& request, MwMessage* answer);
    Entry* FindByRequest(const MwObject* request);
    Entry* FindByJob(const MwComponent* job);
    static void StopJob(StreamJob& job);

    std::list<Entry> m_active;
    std::deque<RefPtr<MwDecodeRequestMessage>> m_waiting;
};

} // namespace orbisk
