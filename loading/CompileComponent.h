#pragma once

#include "core/ErrorReporter.h"
#include "core/LibraryNameList.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "loading/LoadLines.h"
#include "platform/sys/RefPtr.h"
#include "runtime/CompileService.h"
#include "runtime/MwSystem.h"

#include <cstdint>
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
// that EXTERNPROTOs name. Each request is compiled by a CompileJob on a thread of its own, which
// one read from a server takes when its first bytes come. A browser's requests wait in lines
// (LoadLines), one for what is read from this machine (files, data: URLs, texts) and one for each
// server: at most four of a line run at a time, and at most LoadPlaces::kMaxServerLoads of all
// its servers' lines, the others waiting in arrival order, so that a server that does not answer
// holds only what was asked of it (no local request, no other browser's world, and no thread),
// another server's request waits at most for its turn among the servers held back, and a world
// naming any number of servers holds a bounded number of threads. A compiled scope waits until
// every EXTERNPROTO it uses is bound to a PROTO of a loaded library (the libraries are cached by
// URL), then an execute job builds its nodes; a text that names no library is built by the job
// that read it, which answers the text's caller itself. A job that has answered waits for the
// next request (up to kMaxIdleJobs of them), so that a script that makes its nodes a text at a
// time starts no thread per text. A .x mesh file needs no job: the decoder collects it whole and
// it becomes a world of one mesh-data node here. Every requester gets one answer, the scene's root
// (null when it did not compile), and a text's caller what its runs made. Its caller waiting on
// the browser thread, a text waits for a library from this machine as long as its reading takes,
// and for one from a server no longer than its caller allows, nor past that library's one wait of
// CompileRequests::kMaxTextLibraryWaitSeconds, which the first text to wait for it starts; it is
// given up then. A library from this machine is read up to kMaxLocalLibraryBytes, so that its
// reading holds the text's caller a bounded time. A library that a text asked a server for gives
// back its caller's place and its line's once nothing waits for it any more, whether it waits in
// its line or is read, once read for a library's wait (its download ended, its job stopped), so
// that a loop of texts naming new libraries opens a server's connections no faster than its
// places free each such wait: the next text that names it asks again, and that load, asked for
// once more, is read to its end, so that a script that asks until it has come has it however
// slow its server. Compile thread; posting from any thread.
class CompileComponent : public CompileService {
public:
    // Jobs kept waiting for the next request: enough for a text's reading and its run, and for
    // as many requests as run at once from this machine.
    static constexpr size_t kMaxIdleJobs = LoadPlaces::kMaxPerLine;
    // The most of a library from this machine that is read: a text's caller (a script's call,
    // the browser thread with it) waits for its reading, and a real library is a small part of
    // this. One that is longer cannot be had.
    static constexpr int64_t kMaxLocalLibraryBytes = int64_t(64) << 20;

    CompileComponent();
    ~CompileComponent() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;
    std::string ThreadName() const override { return "the compiler"; }
    // One message, or while texts wait for their libraries or libraries are to be let go of,
    // none past the first one's time.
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

    // Requests under way (one read from a server has its job once its first bytes come),
    // requests waiting in their lines, and jobs waiting for a request (compile thread).
    size_t GetRunningJobCount() const { return m_running.size(); }
    size_t GetQueuedRequestCount() const;
    size_t GetIdleJobCount() const { return m_idle.size(); }
    // How many waiting requests were taken from the lines, to start or to drop, since the
    // component started: each is taken once, whatever else waits (compile thread).
    uint64_t GetQueueStepCount() const { return m_lines.GetStepCount(); }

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
    // Unasked: a text asked a server for it, and nothing waited for it any more before it had
    // come; kept for the wait that texts had for it, which the next text that asks for it goes
    // on with.
    enum class LibraryState { Loading, Loaded, Failed, Unasked };
    enum class Check { Bound, Loading, Missing };

    // A browser's requests that read from one source: the server's scheme, host and port, or
    // empty for this machine (files, data: URLs, texts and the scopes that run).
    struct LineKey {
        BrowserKey browserKey;
        std::string server;
    };
    // What the lines ask of the requests that wait in them.
    struct WaitingRequests {
        static bool IsWanted(const RefPtr<MwObject>& request)
        {
            return CompileComponent::IsWanted(request.Get());
        }
        static void Drop(const RefPtr<MwObject>& request) { CompileComponent::Drop(request.Get()); }
    };
    // A job's request: a world, Inline or text to compile (CompileWork), a library to load
    // (LibraryLoad) or a compiled scope to execute (MwCompiled).
    struct JobEntry {
        // None for a server's download until its first bytes come.
        std::unique_ptr<CompileJob> job;
        RefPtr<MwObject> request;
        LineKey line;
        // Nobody wants it: its job was told that the download failed.
        bool lettingGo = false;
        // The job's task while it has no job.
        RefPtr<CompileTask> task;
    };
    struct Library {
        LibraryState state = LibraryState::Loading;
        // A built-in library: the extension type's PROTO, which the URN names as "#First".
        RefPtr<ProtoType> builtin;
        RefPtr<ProtoType> scope;
        // While it loads from a server, or waits for one: until when texts wait for it, set by
        // the first text that does.
        std::optional<double> textsWaitUntil;
        // Its reading was ended once when nothing waited for it: asked for again, it is read to
        // its end.
        bool letGoUnderWay = false;
    };

    // Starts reading the library a request names, unless it is cached or under way.
    void LoadLibrary(LibraryLoad* load);

    // Drops the browser's queued Inlines that nobody wants any more, and ends the jobs reading
    // them.
    void LetGoOfUnwanted(BrowserKey browserKey);
    // Asks the decoder for the whole mesh file; its answer comes to OnRawDataResult.
    void RequestDirectXFile(CompileWork* work);
    // Starts the request when its line has a place, or lines it up; false when it waits.
    bool QueueRequest(MwObject* request);
    static BrowserKey BrowserOf(MwObject* request);
    static LineKey LineOf(MwObject* request);
    // False for a world or Inline that its requester let go of, and for a library load let go of
    // (LetGoOfUnwaitedLibraries): dropped while they wait.
    static bool IsWanted(MwObject* request);
    static void Drop(MwObject* request);
    // Starts what waits for the places that the line's and its browser's may have free.
    void StartWaiting(const LineKey& line);
    // Starts a request in a place counted for it beyond what its line allows (a scope to run).
    void StartBeyondPlaces(MwObject* request);
    // False when no job runs for the request (it was failed); its place is to be given back.
    bool StartJob(MwObject* request);
    // An idle job, or a new one started for the task; null when no thread could be had.
    std::unique_ptr<CompileJob> TakeJob(const CompileTask& task);
    void FailRequest(MwObject* request);
    void FinishJob(const CompileJob* job);
    // Gives the job back, frees the request's place and starts what waits for it.
    void FinishEntry(std::list<JobEntry>::iterator entry);
    // The job of a download whose first bytes came; false when none could be had, the request
    // failed and finished then.
    bool TakeJobForBytes(std::list<JobEntry>::iterator entry);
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
    // The libraries that texts asked servers for, with nothing waiting for them any more, give
    // their places back: those waiting in their lines are not read, and those read for a
    // library's wait the first time are ended (the others are let go of at their time).
    void LetGoOfUnwaitedLibraries();
    // Ends the reading of a library load let go of: its job is told that the download failed,
    // and one whose bytes have not come frees its place now.
    void EndLibraryLoad(const LibraryLoad* load);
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
    LoadLines<BrowserKey, RefPtr<MwObject>, WaitingRequests> m_lines;
    // The library loads holding a text's place that were lined up, until they have been read or
    // let go of.
    std::vector<RefPtr<LibraryLoad>> m_placesWaiting;
    // When the first library being read that nothing waits for is to be let go of.
    std::optional<double> m_nextLibraryLetGo;
    std::map<std::string, Library> m_libraries;
    std::list<RefPtr<MwCompiled>> m_waiting;
    RefPtr<ProtoType> m_universe;
    LibraryNameList m_libraryNames;
    // While SettleLibraryCycle binds: a URL not asked for yet counts as one that cannot be had.
    bool m_settlingCycle = false;
};

} // namespace orbisk
