#include "loading/CompileComponent.h"

#include "core/ExternProtoBinding.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/SceneCode.h"
#include "loading/CompileJob.h"
#include "loading/DecodeComponent.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/DataChunk.h"
#include "runtime/DecodeService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace orbisk {

// The load of an EXTERNPROTO's library: a compile job's request, and the cookie of what its
// reading sends back. The candidates are kept for the bindings that name the same first library.
// One a text asked a server for holds its caller's place until its reading is over, or until it
// is let go of.
class LibraryLoad : public MwMessage {
    ORBISK_TYPE(LibraryLoad, MwMessage)

    LibraryLoad(BrowserKey browserKey, std::vector<String> urls, size_t index, HeldBytes place)
        : m_browserKey(browserKey)
        , m_urls(std::move(urls))
        , m_index(index)
        , m_place(std::move(place))
        , m_server(DecodeComponent::ServerOf(GetUrl()))
    {
        // The decoder stops a download that its tag says nobody wants.
        RefPtr<MwLoadTag> tag(new MwLoadTag(browserKey, 0));
        tag->SetWants(m_want, nullptr);
        SetCookie(tag.Get());
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    std::string_view GetUrl() const
    {
        return m_index < m_urls.size() ? m_urls[m_index].View() : "";
    }
    const std::string& GetServer() const { return m_server; }
    bool HoldsPlace() const { return m_place.GetBytes() > 0; }
    bool IsWanted() const { return m_want->IsWanted(); }
    // Its reading is over, or nothing waits for it any more: what is still on its way (a library
    // read short) is of no use, and its place is free.
    void LetGo()
    {
        m_want->LetGo();
        m_place = {};
    }
    bool IsStarted() const { return m_startedAt.has_value(); }
    // Since when it is read (SystemSeconds).
    double GetStartedAt() const { return m_startedAt.value_or(0); }
    void SetStarted(double now) { m_startedAt = now; }

private:
    BrowserKey m_browserKey;
    std::vector<String> m_urls;
    size_t m_index;
    HeldBytes m_place;
    // Known from the start: the lines ask every request they take.
    std::string m_server;
    const RefPtr<LoadWant> m_want { new LoadWant };
    std::optional<double> m_startedAt;
};

// A world, Inline or text to compile: what its job reads, and the reply its requester waits for,
// given up when the request is dropped unanswered. A text's reply goes with its work to the job
// that finishes it, and comes back while the text waits for its libraries. An Inline's work
// carries its requester's load tag as its cookie, so that the loads it asks for are let go with
// it; dropped unanswered, it answers that nothing was loaded, so that its requester lets go of
// the Inline on its own thread.
class CompileWork : public MwMessage {
    ORBISK_TYPE(CompileWork, MwMessage)

    enum class Source { Url, Text };

    // A URL to read.
    CompileWork(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey, std::string_view url)
        : m_reply(std::move(reply))
        , m_browserKey(browserKey)
        , m_url(url)
        , m_source(Source::Url)
        , m_server(DecodeComponent::ServerOf(url))
    {
        if (MwMessage* request = m_reply.GetRequest())
            SetCookie(As<MwLoadTag>(request->GetCookie()));
    }
    ~CompileWork() override
    {
        if (GetCookie())
            Answer(nullptr);
    }
    // Whether its requester still wants it; a work without a load tag always is.
    bool IsWanted() const
    {
        const auto* tag = As<MwLoadTag>(GetCookie());
        return !tag || tag->IsWanted();
    }
    // A text compiled against the URL.
    CompileWork(TextReply reply, BrowserKey browserKey, std::string_view url, std::string_view text,
        LibraryWait libraryWait)
        : m_textReply(std::move(reply))
        , m_browserKey(browserKey)
        , m_url(url)
        , m_source(Source::Text)
        , m_text(text)
        , m_libraryWait(libraryWait)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    std::string_view GetUrl() const { return m_url; }
    Source GetSource() const { return m_source; }
    // Empty for a text and for a URL read from this machine.
    const std::string& GetServer() const { return m_server; }
    std::string_view GetText() const { return m_text; }
    HeldByteCount* GetLibraryPlaces() const { return m_libraryWait.places.Get(); }
    bool MayWaitForServers() const { return m_libraryWait.serverSeconds > 0; }
    TextReply TakeTextReply() { return std::exchange(m_textReply, {}); }
    void PutTextReply(TextReply reply)
    {
        if (reply.IsPending())
            m_textReply = std::move(reply);
    }
    // A text that waits for a library from a server (now: SystemSeconds): until its libraries'
    // waits allow, and no longer than what is left of its own, then it is given up for late.
    void WaitForServer(double now, double until, std::string_view late)
    {
        // One whose caller or library has no time left is given up without a wait.
        if (!m_serverSince && until > now && m_libraryWait.serverSeconds > 0)
            m_serverSince = now;
        m_waitUntil = m_serverSince ? std::min(until, ServerWaitEnd()) : now;
        m_lateLibrary = late;
    }
    // Until when it waits; none while it waits for no server.
    std::optional<double> GetWaitingUntil() const { return m_waitUntil; }
    void EndServerWait(double now)
    {
        if (m_serverSince) {
            // One whose wait ran out waited all of it, however late this thread came to it.
            m_serverWaited = now >= ServerWaitEnd() ? m_libraryWait.serverSeconds
                                                    : m_serverWaited + (now - *m_serverSince);
            m_serverSince.reset();
        }
        m_waitUntil.reset();
        m_textReply.SetServerWait(m_serverWaited);
    }
    void GiveUpText(double now)
    {
        EndServerWait(now);
        if (m_textReply.IsPending())
            m_textReply.GiveUp(std::exchange(m_lateLibrary, {}));
    }
    // Nothing when the reply went to a job, which answers.
    void Answer(RefPtr<Node> root)
    {
        if (m_source == Source::Url)
            m_reply.Complete(std::move(root));
        else if (m_textReply.IsPending())
            m_textReply.Complete(std::move(root));
    }

private:
    double ServerWaitEnd() const
    {
        return m_serverSince.value_or(0) + m_libraryWait.serverSeconds - m_serverWaited;
    }

    MwReplyLater<RefPtr<Node>> m_reply;
    TextReply m_textReply;
    BrowserKey m_browserKey;
    std::string m_url;
    Source m_source;
    // Known from the start: the lines ask every request they take.
    std::string m_server;
    std::string m_text;
    LibraryWait m_libraryWait;
    // Since when it waits for a server, and how long it waited before.
    std::optional<double> m_serverSince;
    double m_serverWaited = 0;
    std::optional<double> m_waitUntil;
    std::string m_lateLibrary;
};

namespace {

// An EXTERNPROTO that cannot be had leaves its instances empty; the world still loads.
constexpr int32_t kExternProtoSeverity = kSeverityWarning;
constexpr std::string_view kFirstTypeName = "#First";

const MwComponent::HandlerEntry kHandlers[] = {
    { &DataChunk::kTypeId, MwHandlerOf<&CompileComponent::OnDataChunk> },
    { &MwCompileResult::kTypeId, MwHandlerOf<&CompileComponent::OnCompileResult> },
    { &MwCompiled::kTypeId, MwHandlerOf<&CompileComponent::OnCompiled> },
    { &RawDataResult::kTypeId, MwHandlerOf<&CompileComponent::OnRawDataResult> },
};

std::string_view NameOf(const NamedObject* object)
{
    return object && object->Name() ? std::string_view(object->Name()) : std::string_view();
}

} // namespace

CompileComponent::CompileComponent()
{
    SetHandlerTable(kHandlers);
}

CompileComponent::~CompileComponent()
{
    StopJobs();
}

void CompileComponent::OnThreadStart()
{
    SceneBuilder builder(nullptr, nullptr, nullptr, &m_libraryNames);
    m_universe = builder.CreateUniverse();
    // An EXTERNPROTO naming an extension type's URN finds its PROTO without any download.
    for (const LibraryNameList::Entry& entry : m_libraryNames.GetEntries()) {
        const std::string protoName = "#" + std::string(entry.typeName.View()) + "Proto";
        NodeType* proto = m_universe->FindNodeType(protoName);
        Library& library = m_libraries[std::string(entry.url.View())];
        library.state = LibraryState::Loaded;
        if (proto && proto->Kind() == NamedKind::ProtoType)
            library.builtin = RefPtr<ProtoType>(static_cast<ProtoType*>(proto));
    }
}

void CompileComponent::OnThreadEnd()
{
    // The thread also ends without its quit message when the system joins it mid-dispatch: the
    // jobs read the universe, so they stop before it goes.
    StopJobs();
    m_waiting.clear();
    m_libraries.clear();
    m_universe = nullptr;
}

void CompileComponent::Run()
{
    std::optional<double> due = NextTextDeadline();
    if (m_nextLibraryLetGo && (!due || *m_nextLibraryLetGo < *due))
        due = m_nextLibraryLetGo;
    if (!due) {
        MwComponent::Run();
        return;
    }
    // A text past its time for its libraries answers its caller then, and a library nothing
    // waits for is let go of at its time, whatever else comes.
    const double left = *due - SystemSeconds();
    if (left > 0)
        (void)DispatchNextWithin(static_cast<uint32_t>(std::ceil(left * 1000)), false);
    GiveUpLateTexts();
    if (m_nextLibraryLetGo && SystemSeconds() >= *m_nextLibraryLetGo)
        LetGoOfUnwaitedLibraries();
}

double CompileComponent::GetTextLibraryWaitLimit()
{
    return CompileRequests::kMaxTextLibraryWaitSeconds * BrowserWorkBudget::GetTimeScale();
}

std::optional<double> CompileComponent::NextTextDeadline() const
{
    std::optional<double> due;
    for (const RefPtr<MwCompiled>& compiled : m_waiting) {
        const auto* work = As<CompileWork>(compiled->GetCookie());
        const std::optional<double> until = work ? work->GetWaitingUntil() : std::nullopt;
        if (until && (!due || *until < *due))
            due = until;
    }
    return due;
}

void CompileComponent::GiveUpLateTexts()
{
    const double now = SystemSeconds();
    const size_t given = std::erase_if(m_waiting, [now](const RefPtr<MwCompiled>& compiled) {
        auto* work = As<CompileWork>(compiled->GetCookie());
        const std::optional<double> until = work ? work->GetWaitingUntil() : std::nullopt;
        if (!until || now < *until)
            return false;
        work->GiveUpText(now);
        return true;
    });
    if (given > 0)
        LetGoOfUnwaitedLibraries();
}

void CompileComponent::Quit()
{
    StopJobs();
    MwComponent::Quit();
}

void CompileComponent::StopJobs()
{
    for (JobEntry& entry : m_running) {
        if (entry.job) {
            entry.job->PostQuit();
            entry.job->Join();
        }
    }
    m_running.clear();
    for (const std::unique_ptr<CompileJob>& job : m_idle) {
        job->PostQuit();
        job->Join();
    }
    m_idle.clear();
    m_lines.Clear();
    m_placesWaiting.clear();
}

size_t CompileComponent::GetQueuedRequestCount() const
{
    // Those let go of stay in their lines until taken or swept.
    return m_lines.CountWaiting(
        [](const RefPtr<MwObject>& waiting) { return IsWanted(waiting.Get()); });
}

// Requests.

void CompileComponent::OnCompileUrl(
    MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey, std::string_view url, int32_t)
{
    RefPtr<CompileWork> work(new CompileWork(std::move(reply), browserKey, url));
    LetGoOfUnwanted(browserKey);
    // Let go of before it arrived: nothing is opened for it.
    if (!work->IsWanted()) {
        work->Answer(nullptr);
        return;
    }
    if (IsDirectXFileUrl(url))
        RequestDirectXFile(work.Get());
    else
        QueueRequest(work.Get());
}

void CompileComponent::OnCompileInline(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
    std::string_view url, int32_t, Node*, InlineLoadTarget*)
{
    // Compiled as a world is; the rest is for the requester.
    OnCompileUrl(std::move(reply), browserKey, url, 0);
}

void CompileComponent::OnCompileString(MwReplyLater<CompiledText> reply, BrowserKey browserKey,
    std::string_view text, std::string_view baseUrl, std::optional<int64_t> nodeLimit,
    LibraryWait libraryWait)
{
    RefPtr<CompileWork> work(new CompileWork(
        TextReply(std::move(reply), nodeLimit), browserKey, baseUrl, text, libraryWait));
    QueueRequest(work.Get());
}

RefPtr<Node> CompileComponent::OnCreateGroup()
{
    SceneBuilder builder(nullptr, nullptr, m_universe.Get());
    return builder.CreateGroupNode();
}

RefPtr<Node> CompileComponent::OnCreateNode(int32_t typeIndex, OwnedFieldSettings fields)
{
    SceneBuilder builder(nullptr, nullptr, m_universe.Get());
    return builder.CreateNodeByIndex(typeIndex, fields.Get());
}

void CompileComponent::OnRequestExternProto(BrowserKey browserKey, std::vector<String> urls)
{
    RefPtr<LibraryLoad> load(new LibraryLoad(browserKey, std::move(urls), 0, {}));
    LoadLibrary(load.Get());
}

void CompileComponent::LoadLibrary(LibraryLoad* load)
{
    const std::string url(load->GetUrl());
    auto found = m_libraries.find(url);
    if (url.empty() || (found != m_libraries.end() && found->second.state != LibraryState::Unasked))
        return;
    // The built-in types' URNs are known from the start; any other URN cannot be fetched.
    if (LibraryNameList::IsUrn(url)) {
        FailLibrary(url);
        return;
    }
    // One asked again keeps the wait that texts had for it.
    m_libraries[url].state = LibraryState::Loading;
    QueueRequest(load);
    if (load->HoldsPlace())
        m_placesWaiting.emplace_back(load);
}

void CompileComponent::RequestDirectXFile(CompileWork* work)
{
    // The request rides along as the decode request's cookie until the mesh's bytes come back.
    if (DecodeService* decoder = Decoder())
        PostOpForAnswers<DecodeRequests::Decode>(
            *decoder, this, work, work->GetBrowserKey(), work->GetUrl(), DecodeUsage::DirectX);
    else
        work->Answer(nullptr);
}

BrowserKey CompileComponent::BrowserOf(MwObject* request)
{
    if (auto* work = As<CompileWork>(request))
        return work->GetBrowserKey();
    if (auto* library = As<LibraryLoad>(request))
        return library->GetBrowserKey();
    if (auto* compiled = As<MwCompiled>(request))
        return compiled->GetBrowserKey();
    return nullptr;
}

CompileComponent::LineKey CompileComponent::LineOf(MwObject* request)
{
    if (auto* work = As<CompileWork>(request))
        return { work->GetBrowserKey(), work->GetServer() };
    if (auto* library = As<LibraryLoad>(request))
        return { library->GetBrowserKey(), library->GetServer() };
    return { BrowserOf(request), {} };
}

bool CompileComponent::IsWanted(MwObject* request)
{
    if (auto* work = As<CompileWork>(request))
        return work->IsWanted();
    if (auto* library = As<LibraryLoad>(request))
        return library->IsWanted();
    return true;
}

void CompileComponent::Drop(MwObject* request)
{
    // A library let go of was marked for the next text that names it.
    if (auto* work = As<CompileWork>(request))
        work->Answer(nullptr);
}

void CompileComponent::LetGoOfUnwanted(BrowserKey browserKey)
{
    for (auto entry = m_running.begin(); entry != m_running.end();) {
        auto* work = As<CompileWork>(entry->request.Get());
        if (entry->lettingGo || !work || work->GetBrowserKey() != browserKey || work->IsWanted()) {
            ++entry;
            continue;
        }
        // The job ends as with a download that failed, and its answer goes nowhere; what the
        // decoder still sends for it is dropped here, and the decoder stops its download when it
        // sees that nobody wants it. One whose bytes have not come has no job yet: it ends now.
        entry->lettingGo = true;
        if (entry->job) {
            entry->job->Post(new DataChunk(nullptr, 0, ChunkBytes::kFailure, 0));
            ++entry;
            continue;
        }
        work->Answer(nullptr);
        FinishEntry(entry++);
    }
}

bool CompileComponent::QueueRequest(MwObject* request)
{
    const LineKey line = LineOf(request);
    if (!m_lines.HasPlace(line.browserKey, line.server)) {
        m_lines.LineUp(line.browserKey, line.server, RefPtr<MwObject>(request));
        return false;
    }
    m_lines.Enter(line.browserKey, line.server);
    // A request whose job could not start was failed, and takes no place.
    if (!StartJob(request))
        m_lines.Leave(line.browserKey, line.server);
    return true;
}

void CompileComponent::StartWaiting(const LineKey& line)
{
    while (RefPtr<MwObject> next = m_lines.TakeNext(line.browserKey, line.server)) {
        if (!StartJob(next.Get())) {
            const LineKey taken = LineOf(next.Get());
            m_lines.Leave(taken.browserKey, taken.server);
        }
    }
}

void CompileComponent::StartBeyondPlaces(MwObject* request)
{
    const LineKey line = LineOf(request);
    m_lines.Enter(line.browserKey, line.server);
    if (!StartJob(request))
        m_lines.Leave(line.browserKey, line.server);
}

bool CompileComponent::StartJob(MwObject* request)
{
    RefPtr<CompileTask> task;
    bool fetch = false;
    if (auto* work = As<CompileWork>(request)) {
        if (work->GetSource() == CompileWork::Source::Text) {
            task = CompileTask::ForText(
                work->GetBrowserKey(), work->GetUrl(), work->GetText(), work->TakeTextReply());
        } else {
            task = CompileTask::ForUrl(
                work->GetBrowserKey(), work->GetUrl(), CompileTask::Source::World);
            fetch = true;
        }
    } else if (auto* library = As<LibraryLoad>(request)) {
        task = CompileTask::ForUrl(
            library->GetBrowserKey(), library->GetUrl(), CompileTask::Source::Library);
        fetch = true;
        library->SetStarted(SystemSeconds());
    } else if (auto* compiled = As<MwCompiled>(request)) {
        auto* work = As<CompileWork>(compiled->GetCookie());
        task = CompileTask::ForScope(compiled->GetBrowserKey(), compiled->GetUrl().View(),
            compiled->GetScope(), work ? work->TakeTextReply() : TextReply());
    }
    if (!task)
        return false;
    LineKey line = LineOf(request);
    DecodeService* decoder = fetch ? Decoder() : nullptr;
    // What a server sends takes its job when its first bytes come: a server that never answers
    // holds no thread.
    const bool later = decoder && !line.server.empty();
    std::unique_ptr<CompileJob> job;
    if (!later) {
        // A job without a thread (it said why) would never answer: the request fails now.
        job = TakeJob(*task);
        if (!job) {
            if (auto* work = As<CompileWork>(RequesterOf(request)))
                work->PutTextReply(std::move(task->GetTextReply()));
            FailRequest(request);
            return false;
        }
        job->Post(task.Get());
    }
    if (decoder)
        PostOpForAnswers<DecodeRequests::Decode>(*decoder, this, request, task->GetBrowserKey(),
            task->GetUrl().View(), DecodeUsage::Vrml);
    else if (fetch)
        job->Post(new DataChunk(nullptr, 0, ChunkBytes::kFailure, 0));
    m_running.push_back({ std::move(job), RefPtr<MwObject>(request), std::move(line), false,
        later ? std::move(task) : nullptr });
    return true;
}

bool CompileComponent::TakeJobForBytes(std::list<JobEntry>::iterator entry)
{
    std::unique_ptr<CompileJob> job = TakeJob(*entry->task);
    if (!job) {
        FailRequest(entry->request.Get());
        FinishEntry(entry);
        ResolveWaitingRequests();
        return false;
    }
    job->Post(std::exchange(entry->task, nullptr).Get());
    entry->job = std::move(job);
    return true;
}

std::unique_ptr<CompileJob> CompileComponent::TakeJob(const CompileTask& task)
{
    if (!m_idle.empty()) {
        std::unique_ptr<CompileJob> job = std::move(m_idle.back());
        m_idle.pop_back();
        return job;
    }
    auto job = std::make_unique<CompileJob>(*this, task.GetUrl().View());
    if (!job->Start())
        return nullptr;
    return job;
}

void CompileComponent::FailRequest(MwObject* request)
{
    // What waits for a library finds it failed when the waiting requests are next resolved.
    if (auto* library = As<LibraryLoad>(request)) {
        FailLibrary(std::string(library->GetUrl()));
    } else {
        Answer(RequesterOf(request), nullptr);
    }
}

bool CompileComponent::IsDirectXFileUrl(std::string_view url)
{
    return url.size() >= 2 && url[url.size() - 2] == '.'
        && (url.back() == 'x' || url.back() == 'X');
}

void CompileComponent::FinishJob(const CompileJob* job)
{
    auto it = std::find_if(m_running.begin(), m_running.end(),
        [job](const JobEntry& entry) { return entry.job.get() == job; });
    if (it != m_running.end())
        FinishEntry(it);
}

void CompileComponent::FinishEntry(std::list<JobEntry>::iterator it)
{
    std::unique_ptr<CompileJob> done = std::move(it->job);
    if (auto* library = As<LibraryLoad>(it->request.Get()))
        library->LetGo();
    const LineKey key = std::move(it->line);
    m_running.erase(it);
    if (done && m_idle.size() < kMaxIdleJobs) {
        m_idle.push_back(std::move(done));
    } else if (done) {
        done->PostQuit();
        done->Join();
    }
    m_lines.Leave(key.browserKey, key.server);
    StartWaiting(key);
}

CompileComponent::JobEntry* CompileComponent::FindJob(const MwComponent* job)
{
    for (JobEntry& entry : m_running) {
        if (entry.job.get() == job)
            return &entry;
    }
    return nullptr;
}

MwObject* CompileComponent::RequesterOf(MwObject* request)
{
    if (auto* compiled = As<MwCompiled>(request))
        return compiled->GetCookie();
    return request;
}

void CompileComponent::Answer(MwObject* request, RefPtr<Node> root)
{
    // A library's load is answered through the cache.
    if (auto* work = As<CompileWork>(request))
        work->Answer(std::move(root));
}

DecodeService* CompileComponent::Decoder() const
{
    return GetSystem() ? GetSystem()->Get<DecodeService>() : nullptr;
}

// Results of the jobs and the decoder.

void CompileComponent::OnDataChunk(DataChunk* chunk)
{
    auto* decodeRequest = As<MwMessage>(chunk->GetCookie());
    MwObject* request = decodeRequest ? decodeRequest->GetCookie() : nullptr;
    for (auto entry = m_running.begin(); entry != m_running.end(); ++entry) {
        if (entry->request.Get() != request)
            continue;
        if (entry->lettingGo || (!entry->job && !TakeJobForBytes(entry)))
            return;
        chunk->SetReplyTo(this);
        entry->job->Post(chunk);
        return;
    }
}

void CompileComponent::OnRawDataResult(RawDataResult* result)
{
    // The cookie is the decode request, whose cookie is the mesh file's request.
    auto* decodeRequest = As<MwMessage>(result->GetCookie());
    auto* work = As<CompileWork>(decodeRequest ? decodeRequest->GetCookie() : nullptr);
    if (!work)
        return;
    RefPtr<Node> root;
    // A file that could not be had, or had no bytes, is no world.
    if (result->GetData() && result->GetLength() > 0) {
        const std::string url(work->GetUrl());
        SceneBuilder builder(work->GetBrowserKey(), url.c_str(), m_universe.Get(), &m_libraryNames);
        root = builder.BuildSingleNodeWorld(result->TakeData(), size_t(result->GetLength()));
    }
    work->Answer(std::move(root));
}

void CompileComponent::OnCompileResult(MwCompileResult* result)
{
    JobEntry* entry = FindJob(result->GetReplyTo());
    if (!entry)
        return;
    Answer(RequesterOf(entry->request.Get()), result->TakeRoot());
    FinishJob(entry->job.get());
    // The last job may have been the one that kept libraries waiting for each other waiting.
    ResolveWaitingRequests();
}

void CompileComponent::OnCompiled(MwCompiled* compiled)
{
    JobEntry* entry = FindJob(compiled->GetReplyTo());
    if (!entry)
        return;
    MwObject* request = entry->request.Get();
    // A library let go of under way is asked for again by the next text that names it.
    if (entry->lettingGo && IsA<LibraryLoad>(request)) {
        FinishJob(entry->job.get());
        return;
    }
    compiled->SetCookie(request);
    if (auto* work = As<CompileWork>(request))
        work->PutTextReply(compiled->TakeTextReply());
    const CompileJob* job = entry->job.get();
    ProtoType* scope = compiled->GetScope();
    const Check check = scope ? CheckExternProtos(*compiled) : Check::Missing;
    if (auto* library = As<LibraryLoad>(request)) {
        const std::string url(library->GetUrl());
        if (check == Check::Bound)
            StoreLibrary(url, scope);
        else if (check == Check::Loading)
            m_waiting.emplace_back(compiled);
        else
            FailLibrary(url);
    } else if (check == Check::Bound) {
        StartBeyondPlaces(compiled);
    } else if (check == Check::Loading) {
        m_waiting.emplace_back(compiled);
    } else {
        Answer(request, nullptr);
    }
    FinishJob(job);
    ResolveWaitingRequests();
}

// EXTERNPROTO libraries.

CompileComponent::Check CompileComponent::CheckExternProtos(MwCompiled& compiled)
{
    ProtoType& scope = *compiled.GetScope();
    const BrowserKey browserKey = compiled.GetBrowserKey();
    // A library's problems name its file; the world's are the console's subject.
    auto* library = As<LibraryLoad>(compiled.GetCookie());
    const std::string_view reportUrl = library ? library->GetUrl() : std::string_view();
    const auto* work = As<CompileWork>(compiled.GetCookie());
    HeldByteCount* places = work ? work->GetLibraryPlaces() : nullptr;
    bool loading = false;
    for (const std::unique_ptr<ExternProtoBinding>& binding : scope.GetExternProtoBindings()) {
        switch (CheckBinding(*binding, browserKey, reportUrl, places)) {
        case Check::Bound:
            break;
        case Check::Loading:
            loading = true;
            break;
        case Check::Missing:
            ReportError(browserKey, reportUrl, kExternProtoSeverity, kMsgExternProtoNotFound,
                { NameOf(binding->GetScope()) });
            GiveUp(*binding);
            break;
        }
    }
    return loading ? Check::Loading : Check::Bound;
}

namespace {

// The library a binding still waits for; null when it is bound or given up.
const ExternProtoBinding::Candidate* PendingCandidate(const ExternProtoBinding& binding)
{
    const ProtoType* externType = binding.GetScope();
    if (!externType || externType->GetImplementation() || binding.IsGivenUp())
        return nullptr;
    return binding.GetCurrentCandidate();
}

} // namespace

void CompileComponent::TimeLibraryWait(MwCompiled& compiled)
{
    auto* work = As<CompileWork>(compiled.GetCookie());
    if (!work || work->GetSource() != CompileWork::Source::Text)
        return;
    const double now = SystemSeconds();
    std::optional<double> until;
    std::string_view late;
    for (const std::unique_ptr<ExternProtoBinding>& binding :
        compiled.GetScope()->GetExternProtoBindings()) {
        const ExternProtoBinding::Candidate* candidate = PendingCandidate(*binding);
        if (!candidate)
            continue;
        auto found = m_libraries.find(std::string(candidate->url.View()));
        // A library not asked for, past its caller's places, is waited for by nothing.
        const bool asked
            = found != m_libraries.end() && found->second.state != LibraryState::Unasked;
        if (asked && !WaitsForServer(found->first))
            continue;
        double each = now;
        if (asked) {
            // A caller that may not wait leaves the library's one wait to the next text.
            std::optional<double>& libraryUntil = found->second.textsWaitUntil;
            if (!libraryUntil && work->MayWaitForServers())
                libraryUntil = now + GetTextLibraryWaitLimit();
            each = libraryUntil.value_or(now);
        }
        if (!until || each > *until) {
            until = each;
            late = candidate->url.View();
        }
    }
    if (until)
        work->WaitForServer(now, *until, late);
    else
        work->EndServerWait(now);
}

bool CompileComponent::WaitsForServer(const std::string& url) const
{
    // The libraries from this machine that wait for their own EXTERNPROTOs, by URL: made when
    // first needed.
    std::map<std::string_view, const ProtoType*> waitingScopes;
    std::set<std::string_view> seen;
    std::vector<std::string_view> next { url };
    while (!next.empty()) {
        auto found = m_libraries.find(std::string(next.back()));
        next.pop_back();
        if (found == m_libraries.end() || found->second.state != LibraryState::Loading
            || !seen.insert(found->first).second)
            continue;
        if (!DecodeComponent::IsLocalUrl(found->first))
            return true;
        if (waitingScopes.empty()) {
            for (const RefPtr<MwCompiled>& compiled : m_waiting) {
                if (const auto* library = As<LibraryLoad>(compiled->GetCookie()))
                    waitingScopes.emplace(library->GetUrl(), compiled->GetScope());
            }
        }
        // One still being read waits for nothing else.
        auto scope = waitingScopes.find(found->first);
        if (scope == waitingScopes.end() || !scope->second)
            continue;
        for (const std::unique_ptr<ExternProtoBinding>& binding :
            scope->second->GetExternProtoBindings()) {
            if (const ExternProtoBinding::Candidate* candidate = PendingCandidate(*binding))
                next.push_back(candidate->url.View());
        }
    }
    return false;
}

void CompileComponent::GiveUp(ExternProtoBinding& binding)
{
    binding.GiveUp();
    // Instances run this empty unit: they keep their interface and field values, and show
    // nothing.
    ProtoType* externType = binding.GetScope();
    if (externType && externType->GetCode()) {
        SceneCode& code = *externType->GetCode();
        code.BeginUnit();
        code.EndUnit(*externType);
    }
}

CompileComponent::Check CompileComponent::CheckBinding(ExternProtoBinding& binding,
    BrowserKey browserKey, std::string_view reportUrl, HeldByteCount* places)
{
    ProtoType* externType = binding.GetScope();
    if (!externType || externType->GetImplementation() || binding.IsGivenUp())
        return Check::Bound;
    for (;;) {
        const ExternProtoBinding::Candidate* candidate = binding.GetCurrentCandidate();
        if (!candidate)
            return Check::Missing;
        const std::string url(candidate->url.View());
        auto found = m_libraries.find(url);
        // Let go of while it waited in its line: asked for again.
        if (found != m_libraries.end() && found->second.state == LibraryState::Unasked)
            found = m_libraries.end();
        // While libraries that wait for each other are settled, nothing more is asked for or
        // waited for: what is not here counts as a library that cannot be had.
        if (m_settlingCycle
            && (found == m_libraries.end() || found->second.state == LibraryState::Loading)) {
            if (!binding.NextCandidate())
                return Check::Missing;
            continue;
        }
        if (found == m_libraries.end() && LibraryNameList::IsUrn(url)) {
            FailLibrary(url);
            if (!binding.NextCandidate())
                return Check::Missing;
            continue;
        }
        if (found == m_libraries.end()) {
            // A loop of texts naming new libraries on servers leaves no more downloads behind it
            // than its caller has places for.
            HeldBytes place;
            if (places && !DecodeComponent::IsLocalUrl(url)) {
                if (places->GetBytes() >= BrowserContext::kMaxAskedCreations)
                    return Check::Loading;
                place = HeldBytes(*places, 1);
            }
            // The candidates of another EXTERNPROTO naming the same first library were asked for.
            std::vector<String> urls;
            for (const ExternProtoBinding::Candidate& each : binding.GetCandidates())
                urls.push_back(each.url);
            size_t index = 0;
            while (index < urls.size() && urls[index].View() != url)
                ++index;
            RequestLibrary(browserKey, urls, index, std::move(place));
            return Check::Loading;
        }
        Library& library = found->second;
        if (library.state == LibraryState::Loading)
            return Check::Loading;
        // A library that cannot be had moves the binding on to its next URL; one that can is the
        // answer, whether it defines the PROTO or not.
        if (library.state == LibraryState::Failed) {
            if (!binding.NextCandidate())
                return Check::Missing;
            continue;
        }
        NodeType* found_ = nullptr;
        if (library.builtin)
            found_ = candidate->typeName.View() == kFirstTypeName ? library.builtin.Get() : nullptr;
        else if (library.scope)
            found_ = candidate->typeName.View() == kFirstTypeName
                ? library.scope->GetFirstProto()
                : library.scope->FindNodeType(candidate->typeName.View());
        auto* proto = found_ && found_->Kind() == NamedKind::ProtoType
            ? static_cast<ProtoType*>(found_)
            : nullptr;
        if (!proto)
            return Check::Missing;
        if (!proto->InterfaceFits(*externType)) {
            ReportError(browserKey, reportUrl, kExternProtoSeverity, kMsgInterfaceMismatch,
                { NameOf(externType), NameOf(proto) });
            return Check::Missing;
        }
        if (!library.builtin)
            proto->SetLibraryUrl(candidate->url);
        externType->SetImplementation(proto);
        SceneCode& code = *externType->GetCode();
        code.BeginUnit();
        code.EmitProtoCall(proto, 0);
        code.EndUnit(*externType);
        return Check::Bound;
    }
}

void CompileComponent::RequestLibrary(
    BrowserKey browserKey, const std::vector<String>& urls, size_t index, HeldBytes place)
{
    RefPtr<LibraryLoad> load(new LibraryLoad(browserKey, urls, index, std::move(place)));
    LoadLibrary(load.Get());
}

void CompileComponent::StoreLibrary(const std::string& url, ProtoType* scope)
{
    Library& library = m_libraries[url];
    library.state = LibraryState::Loaded;
    library.scope = RefPtr<ProtoType>(scope);
}

void CompileComponent::FailLibrary(const std::string& url)
{
    m_libraries[url].state = LibraryState::Failed;
}

bool CompileComponent::SettleLibraryCycle()
{
    // Nothing runs that could load a library: what still waits waits for itself (a world that
    // names its own file as a library, libraries that name each other). Each of those libraries
    // compiled, so all of them are stored at once and their EXTERNPROTOs bound among them; none
    // is stored before its own bindings are settled, since a world may run its PROTOs at once.
    std::vector<MwCompiled*> cycle;
    for (const RefPtr<MwCompiled>& compiled : m_waiting) {
        auto* library = As<LibraryLoad>(compiled->GetCookie());
        if (!library || !compiled->GetScope())
            continue;
        Library& entry = m_libraries[std::string(library->GetUrl())];
        if (entry.state != LibraryState::Loading)
            continue;
        entry.state = LibraryState::Loaded;
        entry.scope = RefPtr<ProtoType>(compiled->GetScope());
        cycle.push_back(compiled.Get());
    }
    if (cycle.empty())
        return false;
    m_settlingCycle = true;
    for (MwCompiled* compiled : cycle)
        CheckExternProtos(*compiled);
    m_settlingCycle = false;
    return true;
}

void CompileComponent::ResolveWaitingRequests()
{
    // Storing or failing one library may settle others that wait for it.
    bool settled = false;
    for (bool changed = true; changed;) {
        changed = false;
        if (m_running.empty() && m_lines.IsEmpty())
            changed = SettleLibraryCycle();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            MwCompiled& compiled = **it;
            const Check check = CheckExternProtos(compiled);
            if (check == Check::Loading) {
                ++it;
                continue;
            }
            RefPtr<MwCompiled> done = std::move(*it);
            it = m_waiting.erase(it);
            changed = true;
            settled = true;
            MwObject* request = done->GetCookie();
            if (auto* work = As<CompileWork>(request))
                work->EndServerWait(SystemSeconds());
            if (auto* library = As<LibraryLoad>(request)) {
                const std::string url(library->GetUrl());
                if (check == Check::Bound)
                    StoreLibrary(url, done->GetScope());
                else
                    FailLibrary(url);
            } else if (check == Check::Bound) {
                StartBeyondPlaces(done.Get());
            } else {
                Answer(request, nullptr);
            }
        }
    }
    // Once every waiting scope has moved on as far as it can: a library that failed may have
    // moved a text on to another on its way, and one from this machine may wait for a server's.
    for (const RefPtr<MwCompiled>& compiled : m_waiting)
        TimeLibraryWait(*compiled);
    if (settled)
        LetGoOfUnwaitedLibraries();
}

void CompileComponent::LetGoOfUnwaitedLibraries()
{
    m_nextLibraryLetGo.reset();
    if (m_placesWaiting.empty())
        return;
    std::set<std::string_view> waited;
    for (const RefPtr<MwCompiled>& compiled : m_waiting) {
        if (!compiled->GetScope())
            continue;
        for (const std::unique_ptr<ExternProtoBinding>& binding :
            compiled->GetScope()->GetExternProtoBindings()) {
            if (const ExternProtoBinding::Candidate* candidate = PendingCandidate(*binding))
                waited.insert(candidate->url.View());
        }
    }
    const double now = SystemSeconds();
    std::vector<RefPtr<LibraryLoad>> underWay;
    std::erase_if(m_placesWaiting, [&](const RefPtr<LibraryLoad>& load) {
        // Read to its end, or let go of before.
        if (!load->IsWanted())
            return true;
        if (waited.contains(load->GetUrl()))
            return false;
        auto library = m_libraries.find(std::string(load->GetUrl()));
        const bool letGoBefore = library != m_libraries.end() && library->second.letGoUnderWay;
        if (load->IsStarted()) {
            // Asked for again once its first reading was ended, it is read to its end: a script
            // that asks until it has come has it however slow its server.
            if (letGoBefore)
                return true;
            // Each is read for a library's wait at least: a loop of texts naming new libraries
            // opens no more connections to a server than its places allow each such time.
            const double due = load->GetStartedAt() + GetTextLibraryWaitLimit();
            if (now < due) {
                m_nextLibraryLetGo = std::min(m_nextLibraryLetGo.value_or(due), due);
                return false;
            }
            underWay.push_back(load);
        }
        load->LetGo();
        // Kept only for the wait that texts had for it, or for the one reading it has had: a
        // loop of texts naming new libraries leaves no entries behind it but those.
        if (library == m_libraries.end())
            return true;
        if (library->second.textsWaitUntil || load->IsStarted()) {
            library->second.state = LibraryState::Unasked;
            library->second.letGoUnderWay = letGoBefore || load->IsStarted();
        } else {
            m_libraries.erase(library);
        }
        return true;
    });
    for (const RefPtr<LibraryLoad>& load : underWay)
        EndLibraryLoad(load.Get());
}

void CompileComponent::EndLibraryLoad(const LibraryLoad* load)
{
    auto entry = std::find_if(m_running.begin(), m_running.end(),
        [load](const JobEntry& running) { return running.request.Get() == load; });
    if (entry == m_running.end() || entry->lettingGo)
        return;
    // The job ends as with a download that failed, and what it answers is dropped; the decoder
    // ends the download, which its tag says nobody wants. One whose bytes have not come has no
    // job yet: it ends now.
    entry->lettingGo = true;
    if (entry->job)
        entry->job->Post(new DataChunk(nullptr, 0, ChunkBytes::kFailure, 0));
    else
        FinishEntry(entry);
}

} // namespace orbisk
