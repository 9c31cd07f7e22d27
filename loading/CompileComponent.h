#pragma once

#include "core/ErrorReporter.h"
#include "core/LibraryNameList.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/CompileService.h"
#include "runtime/MwSystem.h"

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class CompileJob;
class CompileWork;
class DecodeService;
class ExternProtoBinding;
class MwCompileResult;
class MwCompiled;
struct DataChunk;
class LibraryLoad;
struct RawDataResult;
class Node;
class ProtoType;

// Turns requests into scenes (system slot 3): world and Inline URLs, VRML texts and the libraries
// that EXTERNPROTOs name. Each request is compiled by a CompileJob on a thread of its own, at most
// four at a time, the others wait in arrival order; a short text is read on the component's
// thread instead. A compiled scope waits until every EXTERNPROTO it uses is bound to a PROTO of a
// loaded library (the libraries are cached by URL), then an execute job builds its nodes (the
// component itself, for a short text that waited for none). A .x mesh file needs no job: the
// decoder collects it whole and it becomes a world of one mesh-data node here. Every requester
// gets one answer, the scene's root (null when it did not compile). Compile thread; posting from
// any thread.
class CompileComponent : public CompileService {
public:
    static constexpr size_t kMaxJobs = 4;
    // Texts up to this length are compiled on the component's thread, which reads one in a few
    // milliseconds at most; a longer one goes to a job, so that the component keeps answering.
    static constexpr size_t kMaxTextReadInPlace = 16 * 1024;

    CompileComponent();
    ~CompileComponent() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;
    std::string ThreadName() const override { return "the compiler"; }
    // Stops the jobs still running; queued and waiting requests get no answer.
    void Quit() override;

    // For the jobs: read-only while the component runs.
    ProtoType* GetUniverse() const { return m_universe.Get(); }
    LibraryNameList* GetLibraryNames() { return &m_libraryNames; }

    // Matched in the handler table.
    void OnDataChunk(DataChunk* chunk);
    void OnCompileResult(MwCompileResult* result);
    void OnCompiled(MwCompiled* compiled);
    void OnRawDataResult(RawDataResult* result);

    // A world or Inline URL ending in ".x" (any case) is a mesh file.
    static bool IsDirectXFileUrl(std::string_view url);

    // Jobs running now, and requests waiting for one (compile thread).
    size_t GetRunningJobCount() const { return m_running.size(); }
    size_t GetQueuedRequestCount() const { return m_queue.size(); }

private:
    // The declared requests.
    RefPtr<Node> OnCreateGroup() override;
    RefPtr<Node> OnCreateNode(int32_t typeIndex, OwnedFieldSettings fields) override;
    void OnRequestExternProto(BrowserKey browserKey, std::vector<String> urls) override;
    void OnCompileUrl(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey, std::string_view url,
        int32_t loadStamp) override;
    void OnCompileInline(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
        std::string_view url, int32_t serial, Node* inlineNode, InlineLoadTarget* target) override;
    void OnCompileString(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
        std::string_view text, std::string_view baseUrl) override;

    // Stops the running jobs and drops the queued requests (compile thread, or after it ended).
    void StopJobs();
    enum class LibraryState { Loading, Loaded, Failed };
    enum class Check { Bound, Loading, Missing };

    // A job's request: a world, Inline or text to compile (CompileWork), a library to load
    // (LibraryLoad) or a compiled scope to execute (MwCompiled).
    struct JobEntry {
        std::unique_ptr<CompileJob> job;
        RefPtr<MwObject> request;
    };
    struct Library {
        LibraryState state = LibraryState::Loading;
        // A built-in library: the extension type's PROTO, which the URN names as "#First".
        RefPtr<ProtoType> builtin;
        RefPtr<ProtoType> scope;
    };

    // Starts reading the library a request names, unless it is cached or under way.
    void LoadLibrary(LibraryLoad* load);

    // Asks the decoder for the whole mesh file; its answer comes to OnRawDataResult.
    void RequestDirectXFile(CompileWork* work);
    void QueueRequest(MwObject* request);
    // False when no job runs for the request (it was failed).
    bool StartJob(MwObject* request);
    void FailRequest(MwObject* request);
    void FinishJob(const CompileJob* job);
    JobEntry* FindJob(const MwComponent* job);
    // The requester's request behind a running request (an execute job's scope came from it).
    static MwObject* RequesterOf(MwObject* request);
    static void Answer(MwObject* request, RefPtr<Node> root);
    DecodeService* Decoder() const;

    // Binds what can be bound; Loading while a library is still on its way. An EXTERNPROTO that
    // cannot be had is reported and given up: its instances stay empty.
    Check CheckExternProtos(MwCompiled& compiled);
    // Missing when no candidate gives a PROTO that fits.
    Check CheckBinding(
        ExternProtoBinding& binding, BrowserKey browserKey, std::string_view reportUrl);
    static void GiveUp(ExternProtoBinding& binding);
    // Asks for the library at a URL unless it is cached already.
    void RequestLibrary(BrowserKey browserKey, const std::vector<String>& urls, size_t index);
    void StoreLibrary(const std::string& url, ProtoType* scope);
    void FailLibrary(const std::string& url);
    // Stores the libraries that wait only for one another; true when there were any.
    bool SettleLibraryCycle();
    // Compiled scopes that waited for libraries go on, or fail, as far as the cache allows now.
    void ResolveWaitingRequests();

    std::list<JobEntry> m_running;
    std::deque<RefPtr<MwObject>> m_queue;
    std::map<std::string, Library> m_libraries;
    std::list<RefPtr<MwCompiled>> m_waiting;
    RefPtr<ProtoType> m_universe;
    LibraryNameList m_libraryNames;
    // While SettleLibraryCycle binds: a URL not asked for yet counts as one that cannot be had.
    bool m_settlingCycle = false;
};

} // namespace orbisk
