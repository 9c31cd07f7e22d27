#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "loading/LoadLines.h"
#include "platform/sys/RefPtr.h"
#include "runtime/DataChunk.h"
#include "runtime/DecodeService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

class LoaderService;
class StreamJob;

// Every resource the engine reads from a URL is asked for here, with its usage (DecodeRequests).
// The bytes are streamed from the URL loader; the first chunk's content type must suit the usage,
// and then a decoder job of its own turns them into what the usage answers. Sounds and movies come
// as local files from the loader. A browser's loads wait in lines (LoadLines), one for each kind
// of resource (images, sounds, movies, worlds and Inlines, scripts, meshes) and each source
// (local files and data: URLs, or one server): at most four loads of one line are on their way at
// once, and at most LoadPlaces::kMaxServerLoads of one kind from all servers, the others waiting
// in arrival order, so that no load waits for those of another kind or for servers when it is
// local (a local Inline never waits for textures from a server that does not answer), one from
// another server waits at most for its turn among the servers held back, none waits for another
// browser's, and a browser holds a bounded number of connections and decoder threads whatever the
// number of servers its world names. A load that nobody wants any more (its tag says so) is
// dropped while it waits and stopped while under way (seen when it is asked for again, or when
// its next bytes come): the loader ends its download, and its place is free once the loader has
// answered, so a requester that asks again and again starts no more downloads than there are
// places. Decode thread; posting from any thread.
class DecodeComponent : public DecodeService {
public:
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
    // Whether a URL is read from this machine (a file: or data: URL) rather than the network.
    static bool IsLocalUrl(std::string_view url);
    // The server a URL is read from, as its scheme, host and port; empty for one read from this
    // machine.
    static std::string ServerOf(std::string_view url);

protected:
    void OnDecode(MwRequestHandle request, BrowserKey browserKey, std::string_view url,
        DecodeUsage usage) override;

private:
    // What a load is, for its line: each kind of a browser's loads has one for loads from local
    // files and one for each server (ServerOf), and the servers' lines of a kind share a total.
    enum class LoadKind { Image, Sound, Movie, World, Script, Mesh };
    struct LoadGroup {
        BrowserKey browserKey;
        LoadKind kind;
    };
    struct GroupLess {
        bool operator()(const LoadGroup& a, const LoadGroup& b) const
        {
            if (a.browserKey != b.browserKey)
                return std::less<BrowserKey>()(a.browserKey, b.browserKey);
            return a.kind < b.kind;
        }
    };
    struct LineKey {
        LoadGroup group;
        std::string server;
    };
    struct Entry {
        RefPtr<MwMessage> request;
        DecodeUsage usage;
        std::unique_ptr<StreamJob> job;
        BrowserKey browserKey;
        // The line whose place it holds.
        LineKey line;
        // Nobody wants it: its place is free once the loader's last answer for it has come.
        bool lettingGo = false;
        // The loader's last chunk came (and went on to the job): nothing more comes of it.
        bool loaderDone = false;
    };
    // What the lines ask of the requests that wait in them.
    struct WaitingLoads {
        static bool IsWanted(const RefPtr<MwMessage>& request)
        {
            return DecodeComponent::IsWanted(*request);
        }
        static void Drop(const RefPtr<MwMessage>&) { }
    };
    static LoadKind KindOf(DecodeUsage usage);
    static LineKey LineOf(const RequestedDecode& data);

    LoaderService* Loader() const;
    // Starts a request, or lines it up behind its browser's loads.
    void Admit(MwMessage* request);
    // Starts a request whose place is taken; false when it could not start (it was answered).
    bool StartDecode(MwMessage* request, LineKey line);
    // Starts what waits for the places that the line's and its group's may have free.
    void StartWaiting(const LineKey& line);
    // Stops a load under way: the loader ends its download and answers a failure, which frees
    // its place; true when that answer came already, and the entry is to be finished.
    bool LetGo(Entry& entry, LoaderService* loader);
    // Stops the browser's loads under way that nobody wants: the loader ends their downloads and
    // answers a failure, which frees their places.
    void LetGoOfUnwanted(BrowserKey browserKey);
    static bool IsWanted(const MwMessage& request);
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
    LoadLines<LoadGroup, RefPtr<MwMessage>, WaitingLoads, GroupLess> m_lines;
    std::atomic<double> m_partialImageInterval { kPartialImageInterval };
};

} // namespace orbisk
