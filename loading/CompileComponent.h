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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class CompileJob;
class CompileTask;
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
// four of one browser at a time (a world's Inlines from a server that does not answer hold no
// other browser's world), the others wait in arrival order. A compiled scope waits until every
// EXTERNPROTO it uses is bound to a PROTO of a loaded library (the libraries are cached by URL),
// then an execute job builds its nodes; a text that names no library is built by the job that read
// it, which answers the text's caller itself. A job that has answered waits for the next request
// (up to kMaxIdleJobs of them), so that a script that makes its nodes a text at a time starts no
// thread per text. A .x mesh file needs no job: the decoder collects it whole and it becomes a
// world of one mesh-data node here. Every requester gets one answer, the scene's root (null when
// it did not compile), and a text's caller what its runs made. Its caller waiting on the browser
// thread, a text waits for a library from this machine as long as its reading takes, and for one
// from a server no longer than its caller allows, nor past that library's one wait of
// CompileRequests::kMaxTextLibraryWaitSeconds, which the first text to wait for it starts; it is
// given up then. Compile thread; posting from any thread.
class CompileComponent : public CompileService {
public:
    static constexpr size_t kMaxJobs = 4;
    // Jobs kept waiting for the next request: enough for a text's reading and its run, and for
    // as many requests as run at once.
    static constexpr size_t kMaxIdleJobs = kMaxJobs;

    CompileComponent();
    ~CompileComponent() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;
    std::string ThreadName() const override { return "the compiler"; }
    // One message, or while texts wait for their libraries, none past the first one's time.
    void Run() override;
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

    // Jobs running now, requests waiting for one, and jobs waiting for a request (compile
    // thread).
    size_t GetRunningJobCount() const { return m_running.size(); }
    size_t GetQueuedRequestCount() const { return m_queue.size(); }
    size_t GetIdleJobCount() const { return m_idle.size(); }

private:
    // The declared requests.
    RefPtr<Node> OnCreateGroup() override;
    RefPtr<Node> OnCreateNode(int32_t typeIndex, OwnedFieldSettings fields) override;
    void OnRequestExternProto(BrowserKey browserKey, std::vector<String> urls) override;
    void OnCompileUrl(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey, std::string_view url,
        int32_t loadStamp) override;
    void OnCompileInline(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
        std::string_view url, int32_t serial, Node* inlineNode, InlineLoadTarget* target) override;
    void OnCompileString(MwReplyLater<CompiledText> reply, BrowserKey browserKey,
        std::string_view text, std::string_view baseUrl, std::optional<int64_t> nodeLimit,
        LibraryWait libraryWait) override;

    // Stops the running and idle jobs and drops the queued requests (compile thread, or after it
    // ended).
    void StopJobs();
    enum class LibraryState { Loading, Loaded, Failed };
    enum class Check { Bound, Loading, Missing };

    // A job's request: a world, Inline or text to compile (CompileWork), a library to load
    // (LibraryLoad) or a compiled scope to execute (MwCompiled).
    struct JobEntry {
        std::unique_ptr<CompileJob> job;
        RefPtr<MwObject> request;
        // Nobody wants it: its job was told that the download failed.
        bool lettingGo = false;
    };
    struct Library {
        LibraryState state = LibraryState::Loading;
        // A built-in library: the extension type's PROTO, which the URN names as "#First".
        RefPtr<ProtoType> builtin;
        RefPtr<ProtoType> scope;
        // While it loads from a server, or waits for one: until when texts wait for it, set by
        // the first text that does.
        std::optional<double> textsWaitUntil;
    };

    // Starts reading the library a request names, unless it is cached or under way.
    void LoadLibrary(LibraryLoad* load);

    // Drops the browser's queued Inlines that nobody wants any more, and ends the jobs reading
    // them.
    void LetGoOfUnwanted(BrowserKey browserKey);
    // Asks the decoder for the whole mesh file; its answer comes to OnRawDataResult.
    void RequestDirectXFile(CompileWork* work);
    // Starts the request when its browser has fewer than kMaxJobs running that read from the
    // same source, or queues it.
    void QueueRequest(MwObject* request);
    static BrowserKey BrowserOf(MwObject* request);
    // A world or library read from the network, rather than a local file, a data: URL or a text.
    static bool ReadsNetwork(MwObject* request);
    bool HasRoom(MwObject* request) const;
    // False when no job runs for the request (it was failed).
    bool StartJob(MwObject* request);
    // An idle job, or a new one started for the task; null when no thread could be had.
    std::unique_ptr<CompileJob> TakeJob(const CompileTask& task);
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
    // Missing when no candidate gives a PROTO that fits. With places (a text's), a library from a
    // server not asked for yet takes one of them, and is not asked for when there are none left:
    // Loading.
    Check CheckBinding(ExternProtoBinding& binding, BrowserKey browserKey,
        std::string_view reportUrl, HeldByteCount* places);
    static void GiveUp(ExternProtoBinding& binding);
    // A text's scope that waits for libraries on their way: for those from this machine without
    // a time; for those from a server until the latest of their waits, those it is the first to
    // wait for starting now, and no longer than its caller allows.
    void TimeLibraryWait(MwCompiled& compiled);
    // Whether the library at the URL is on its way from a server, or, read from this machine,
    // waits for one through its own EXTERNPROTOs.
    bool WaitsForServer(const std::string& url) const;
    // Asks for the library at a URL unless it is cached already.
    void RequestLibrary(
        BrowserKey browserKey, const std::vector<String>& urls, size_t index, HeldBytes place);
    void StoreLibrary(const std::string& url, ProtoType* scope);
    void FailLibrary(const std::string& url);
    // Stores the libraries that wait only for one another; true when there were any.
    bool SettleLibraryCycle();
    // Compiled scopes that waited for libraries go on, or fail, as far as the cache allows now.
    void ResolveWaitingRequests();
    // The longest a text waits for its libraries, at the test time scale.
    static double GetTextLibraryWaitLimit();
    // When the first text waiting for its libraries is given up; none when no text waits.
    std::optional<double> NextTextDeadline() const;
    void GiveUpLateTexts();

    std::list<JobEntry> m_running;
    std::vector<std::unique_ptr<CompileJob>> m_idle;
    std::deque<RefPtr<MwObject>> m_queue;
    // The queue's length at which the Inlines nobody wants are swept out of it.
    static constexpr size_t kFirstSweep = 64;
    size_t m_sweepAt = kFirstSweep;
    std::map<std::string, Library> m_libraries;
    std::list<RefPtr<MwCompiled>> m_waiting;
    RefPtr<ProtoType> m_universe;
    LibraryNameList m_libraryNames;
    // While SettleLibraryCycle binds: a URL not asked for yet counts as one that cannot be had.
    bool m_settlingCycle = false;
};

} // namespace orbisk
