/*
 * Carries each load from request to answer on the decode thread. OnDecode admits a request to a
 * line; StartDecode records it in m_active and asks the loader for a file or a stream. Streamed
 * chunks reach OnDataChunk, which creates a job on the first one and feeds it; the job's results
 * come back to the handlers, which find the request again and deliver the answer. Each entry in
 * m_active holds one place in m_lines, and FinishEntry must be the way out for it, since it gives
 * the place back and starts what waits.
 */
#include "loading/DecodeComponent.h"

#include "core/Url.h"
#include "loading/DecodeJob.h"
#include "runtime/LoadMessages.h"
#include "runtime/LoaderService.h"
#include "runtime/MwSystem.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace orbisk {

namespace {

// Messages are matched by the address of their type's kTypeId; decode requests arrive through
// OnDecode instead.
const MwComponent::HandlerEntry kHandlers[] = {
    { &FileReady::kTypeId, MwHandlerOf<&DecodeComponent::OnFileReady> },
    { &DataChunk::kTypeId, MwHandlerOf<&DecodeComponent::OnDataChunk> },
    { &DecodeResult::kTypeId, MwHandlerOf<&DecodeComponent::OnDecodeResult> },
    { &RawDataResult::kTypeId, MwHandlerOf<&DecodeComponent::OnRawDataResult> },
};

bool IsOneOf(int32_t contentType, std::initializer_list<ContentType> accepted)
{
    for (ContentType type : accepted) {
        if (contentType == static_cast<int32_t>(type))
            return true;
    }
    return false;
}

bool IsLocalScheme(UrlScheme scheme)
{
    return scheme == UrlScheme::File || scheme == UrlScheme::Data || scheme == UrlScheme::Relative;
}

} // namespace

DecodeComponent::DecodeComponent()
{
    SetHandlerTable(kHandlers);
}

// A job's thread must have ended before its entry destroys the job. After Quit the list is empty
// and nothing is left to do here.
DecodeComponent::~DecodeComponent()
{
    for (Entry& entry : m_active) {
        if (entry.job)
            StopJob(*entry.job);
    }
}

void DecodeComponent::Quit()
{
    for (Entry& entry : m_active) {
        if (entry.job)
            StopJob(*entry.job);
    }
    // The jobs are joined by now, so the entries can go. Clearing the lines as well keeps waiting
    // requests from being started.
    m_active.clear();
    m_lines.Clear();
    MwComponent::Quit();
}

// The url in the result is a view, so it must not be used after the request is gone.
std::optional<DecodeComponent::RequestedDecode> DecodeComponent::RequestData(MwObject* request)
{
    auto data = [](auto& arguments) {
        return RequestedDecode { std::get<0>(arguments), std::get<1>(arguments),
            std::get<2>(arguments) };
    };
    if (auto* posted = As<MwCall<DecodeRequests::Decode>>(request))
        return data(posted->GetArguments());
    return std::nullopt;
}

bool DecodeComponent::IsLocalUrl(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    return IsLocalScheme(parsed->GetScheme());
}

std::string DecodeComponent::ServerOf(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    const UrlScheme scheme = parsed->GetScheme();
    if (IsLocalScheme(scheme))
        return {};
    std::string server = std::to_string(static_cast<int32_t>(scheme)) + "://";
    for (const char* host = parsed->GetHost(); host && *host; ++host)
        server += static_cast<char>(std::tolower(static_cast<unsigned char>(*host)));
    return server + ":" + std::to_string(parsed->GetPort());
}

// The three script usages share one kind, and so compete for the same places.
DecodeComponent::LoadKind DecodeComponent::KindOf(DecodeUsage usage)
{
    switch (usage) {
    case DecodeUsage::Image:
        return LoadKind::Image;
    case DecodeUsage::Sound:
        return LoadKind::Sound;
    case DecodeUsage::Movie:
        return LoadKind::Movie;
    case DecodeUsage::Vrml:
        return LoadKind::World;
    case DecodeUsage::Script:
    case DecodeUsage::Java:
    case DecodeUsage::JavaScript:
        return LoadKind::Script;
    case DecodeUsage::DirectX:
        return LoadKind::Mesh;
    }
    return LoadKind::Image;
}

DecodeComponent::LineKey DecodeComponent::LineOf(const RequestedDecode& data)
{
    return { { data.browserKey, KindOf(data.usage) }, ServerOf(data.url) };
}

bool DecodeComponent::UsageNeedsDecoder(DecodeUsage usage)
{
    return usage != DecodeUsage::Sound && usage != DecodeUsage::Movie;
}

bool DecodeComponent::IsContentTypeForUsage(DecodeUsage usage, int32_t contentType)
{
    using enum ContentType;
    switch (usage) {
    case DecodeUsage::Sound:
        return IsOneOf(contentType, { Midi, Wav, Gzip });
    case DecodeUsage::Image:
        return IsOneOf(contentType, { Gif, Jpeg, Ppm, Bmp, Png });
    case DecodeUsage::Movie:
        return IsOneOf(contentType, { Mpeg, Avi, QuickTime });
    case DecodeUsage::Vrml:
        return IsOneOf(contentType, { Vrml, Gzip });
    case DecodeUsage::Script:
        return IsOneOf(contentType, { Java, JavaScript });
    case DecodeUsage::Java:
        return IsOneOf(contentType, { Java });
    case DecodeUsage::JavaScript:
        return IsOneOf(contentType, { JavaScript });
    case DecodeUsage::DirectX:
        return IsOneOf(contentType, { DirectX });
    }
    return false;
}

// The sweep runs first, so places it frees at once go to requests already waiting before the new
// one is considered. The other arguments are read again from the request itself.
void DecodeComponent::OnDecode(
    MwRequestHandle handle, BrowserKey browserKey, std::string_view url, DecodeUsage usage)
{
    LetGoOfUnwanted(browserKey);
    Admit(handle.Get());
}

LoaderService* DecodeComponent::Loader() const
{
    return GetSystem() ? GetSystem()->Get<LoaderService>() : nullptr;
}

// A request without a load tag cannot be withdrawn and counts as wanted.
bool DecodeComponent::IsWanted(const MwMessage& request)
{
    const MwLoadTag* tag = FindLoadTag(request.GetCookie());
    return !tag || tag->IsWanted();
}

// Expects a decode request: the result of RequestData is used unchecked. The line keeps a
// reference to a request that has to wait.
void DecodeComponent::Admit(MwMessage* request)
{
    // One let go of before it came opens nothing, as one let go of while it waits.
    if (!IsWanted(*request))
        return;
    LineKey line = LineOf(*RequestData(request));
    if (!m_lines.HasPlace(line.group, line.server)) {
        m_lines.LineUp(line.group, line.server, RefPtr<MwMessage>(request));
        return;
    }
    // The place is taken before the start and handed back if that fails; after a successful start,
    // FinishEntry gives it back.
    m_lines.Enter(line.group, line.server);
    if (!StartDecode(request, line))
        m_lines.Leave(line.group, line.server);
}

bool DecodeComponent::StartDecode(MwMessage* request, LineKey line)
{
    const RequestedDecode data = *RequestData(request);
    LoaderService* loader = Loader();
    if (!loader) {
        PostFailure(data.usage, *request);
        return false;
    }
    // The entry is recorded before the loader is asked, so the answers find it. Its reference also
    // keeps the request alive, and with it the url view used below.
    m_active.push_back(
        { RefPtr<MwMessage>(request), data.usage, nullptr, data.browserKey, std::move(line) });
    if (!UsageNeedsDecoder(data.usage))
        PostOpForAnswers<LoaderRequests::FileUrl>(
            *loader, this, request, data.browserKey, data.url);
    else
        PostOpForAnswers<LoaderRequests::StreamUrl>(
            *loader, this, request, data.browserKey, data.url);
    return true;
}

// TakeNext hands out a request with its place already taken, so only a failed start needs a Leave.
// The line is worked out anew because the request may belong to another server of the same group.
void DecodeComponent::StartWaiting(const LineKey& line)
{
    while (RefPtr<MwMessage> next = m_lines.TakeNext(line.group, line.server)) {
        LineKey taken = LineOf(*RequestData(next.Get()));
        if (!StartDecode(next.Get(), taken))
            m_lines.Leave(taken.group, taken.server);
    }
}

void DecodeComponent::LetGoOfUnwanted(BrowserKey browserKey)
{
    LoaderService* loader = Loader();
    // Finishing is put off until the loop ends, because FinishEntry erases from m_active and may
    // append to it. Being a std::list, it keeps the addresses of the other entries valid
    // meanwhile.
    std::vector<Entry*> finished;
    for (Entry& entry : m_active) {
        if (entry.browserKey != browserKey || entry.lettingGo || IsWanted(*entry.request))
            continue;
        if (LetGo(entry, loader))
            finished.push_back(&entry);
    }
    for (Entry* entry : finished)
        FinishEntry(entry);
}

// Marks the entry first, so that neither the sweep nor a later chunk lets go of it twice. With the
// job gone, FindByJob no longer leads its late results to this entry.
bool DecodeComponent::LetGo(Entry& entry, LoaderService* loader)
{
    entry.lettingGo = true;
    if (entry.job) {
        StopJob(*entry.job);
        entry.job.reset();
    }
    // One whose bytes have all come has no download to end, and no answer of the loader's to
    // wait for.
    if (entry.loaderDone)
        return true;
    // The request's address serves as the name of the download to end. The entry stays, still
    // holding its place, until the loader's last message arrives.
    if (loader)
        loader->Post<LoaderRequests::LetGo>(static_cast<const void*>(entry.request.Get()));
    return false;
}

void DecodeComponent::OnFileReady(FileReady* file)
{
    // The cookie is the loader's file request, whose cookie is the decode request.
    auto* fileRequest = As<MwMessage>(file->GetCookie());
    MwObject* request = fileRequest ? fileRequest->GetCookie() : nullptr;
    const std::optional<RequestedDecode> data = RequestData(request);
    if (!data)
        return;
    auto& decodeRequest = static_cast<MwMessage&>(*request);
    // Its place is free for the next, whatever the answer.
    RefPtr<MwMessage> held(&decodeRequest);
    if (Entry* entry = FindByRequest(request)) {
        const bool lettingGo = entry->lettingGo;
        FinishEntry(entry);
        if (lettingGo)
            return;
    }
    // An empty file name is how a failed download shows; PostFailure sends the same form.
    if (file->GetFileName().IsEmpty()
        || !IsContentTypeForUsage(data->usage, file->GetContentType())) {
        PostFailure(data->usage, decodeRequest);
        return;
    }
    // The message goes on as it is; the queue that delivered it keeps its own reference.
    Deliver(decodeRequest, file);
}

// The content type picks the job, not the usage: Vrml and Gzip share one job class. A type without
// a decoder leaves the entry without a job, which OnDataChunk answers as a failure. The partial
// image interval is read once here, so a later change does not affect this picture.
void DecodeComponent::CreateDecoder(Entry& entry, int32_t contentType)
{
    switch (static_cast<ContentType>(contentType)) {
    case ContentType::Vrml:
    case ContentType::Gzip:
        entry.job = std::make_unique<GzipStreamJob>();
        break;
    case ContentType::Gif:
    case ContentType::Jpeg:
    case ContentType::Ppm:
    case ContentType::Bmp:
    case ContentType::Png:
        entry.job = std::make_unique<ImageDecodeJob>(
            static_cast<ContentType>(contentType), m_partialImageInterval.load());
        break;
    case ContentType::DirectX:
    case ContentType::Java:
        entry.job = std::make_unique<RawCollectJob>(false);
        break;
    case ContentType::JavaScript:
        entry.job = std::make_unique<RawCollectJob>(true);
        break;
    default:
        return;
    }
    StartJob(entry);
}

void DecodeComponent::StartJob(Entry& entry)
{
    // A job without a thread (it said why) would never answer: the entry is left without one,
    // and so fails at once.
    if (!entry.job->Start())
        entry.job.reset();
}

// Serves two senders, told apart by the cookie: a job's output carries the input chunk it came
// from, the loader's chunk carries the stream request. Both lead through the stream request to the
// decode request. A negative status marks the last chunk of either stream.
void DecodeComponent::OnDataChunk(DataChunk* chunk)
{
    MwObject* cookie = chunk->GetCookie();
    if (auto* tag = As<DataChunk>(cookie)) {
        // From one of the jobs: the tag is the input chunk, whose request leads to the decode
        // request.
        auto* streamRequest = As<MwMessage>(tag->GetCookie());
        MwObject* request = streamRequest ? streamRequest->GetCookie() : nullptr;
        if (!RequestData(request))
            return;
        // The bytes move to a new message for the requester; the flow token has to be copied
        // separately.
        auto* decoded = new DataChunk(
            chunk->TakeData(), chunk->GetLength(), chunk->GetStatus(), chunk->GetContentType());
        decoded->SetFlowToken(chunk->GetFlowToken());
        Deliver(static_cast<MwMessage&>(*request), decoded);
        if (chunk->GetStatus() < 0) {
            // The last output ends the load: the job is joined before FinishEntry destroys it.
            if (Entry* entry = FindByJob(chunk->GetReplyTo())) {
                StopJob(*entry->job);
                FinishEntry(entry);
            }
        }
        return;
    }
    auto* streamRequest = As<MwCall<LoaderRequests::StreamUrl>>(cookie);
    Entry* entry = streamRequest ? FindByRequest(streamRequest->GetCookie()) : nullptr;
    // The rest of a resource whose entry is finished is dropped, with its bytes.
    if (!entry)
        return;
    // A requester that stopped reading (a library read up to its bound) has its download ended
    // here: no request of its browser may come to sweep it.
    if (!entry->lettingGo && !IsWanted(*entry->request))
        (void)LetGo(*entry, Loader());
    // Chunks of an unwanted load are dropped, but its last one must still be seen, as only that
    // frees the place. If the chunk that revealed the load as unwanted is itself the last, the
    // entry is finished right here.
    if (entry->lettingGo) {
        if (chunk->GetStatus() < 0)
            FinishEntry(entry);
        return;
    }
    // From here on the job alone keeps the entry open, and LetGo can have it finished without
    // waiting for the loader.
    if (chunk->GetStatus() < 0)
        entry->loaderDone = true;
    // Only the first chunk gets here without a job, so its content type decides for the whole
    // resource.
    if (!entry->job) {
        if (IsContentTypeForUsage(entry->usage, chunk->GetContentType()))
            CreateDecoder(*entry, chunk->GetContentType());
        if (!entry->job) {
            PostFailure(entry->usage, *entry->request);
            FinishEntry(entry);
            return;
        }
    }
    // Makes the job's answers come back to this component.
    chunk->SetReplyTo(this);
    entry->job->Post(chunk);
}

void DecodeComponent::OnDecodeResult(DecodeResult* result)
{
    Entry* entry = FindByJob(result->GetReplyTo());
    if (!entry)
        return;
    // Read before the result goes: the browser thread takes its image.
    const bool more = result->IsPartial() && result->GetImage();
    Deliver(*entry->request, result);
    if (more)
        return;
    StopJob(*entry->job);
    FinishEntry(entry);
}

void DecodeComponent::OnRawDataResult(RawDataResult* result)
{
    Entry* entry = FindByJob(result->GetReplyTo());
    if (!entry)
        return;
    // Delivered before FinishEntry, which destroys the entry holding the request. Raw data comes
    // in a single result, so the load always ends here.
    Deliver(*entry->request, result);
    StopJob(*entry->job);
    FinishEntry(entry);
}

void DecodeComponent::FinishEntry(Entry* entry)
{
    // Copied because the entry it lives in is erased on the next line, after which the pointer is
    // invalid too. The place is left before StartWaiting so that it can be handed on.
    const LineKey line = entry->line;
    m_active.remove_if([entry](const Entry& e) { return &e == entry; });
    m_lines.Leave(line.group, line.server);
    StartWaiting(line);
}

// Each usage gets a failure in the message type its success would have: an empty file name, a null
// image, a chunk with the failure status, or null raw data.
void DecodeComponent::PostFailure(DecodeUsage usage, MwMessage& request)
{
    MwMessage* answer = nullptr;
    switch (usage) {
    case DecodeUsage::Sound:
    case DecodeUsage::Movie:
        answer = new FileReady(std::string_view(), 0);
        break;
    case DecodeUsage::Image:
        answer = new DecodeResult(nullptr, nullptr, false);
        break;
    case DecodeUsage::Vrml:
        answer = new DataChunk(nullptr, 0, ChunkBytes::kFailure, 0);
        break;
    default:
        answer = new RawDataResult(nullptr, 0, 0);
        break;
    }
    Deliver(request, answer);
}

void DecodeComponent::Deliver(MwMessage& request, MwMessage* answer)
{
    AnswerRequest(request, answer);
}

DecodeComponent::Entry* DecodeComponent::FindByRequest(const MwObject* request)
{
    for (Entry& entry : m_active) {
        if (entry.request.Get() == request)
            return &entry;
    }
    return nullptr;
}

// Compares addresses only and does not read the job.
DecodeComponent::Entry* DecodeComponent::FindByJob(const MwComponent* job)
{
    for (Entry& entry : m_active) {
        if (entry.job.get() == job)
            return &entry;
    }
    return nullptr;
}

// Blocks the decode thread until the job's thread has ended; callers may destroy the job
// afterwards.
void DecodeComponent::StopJob(StreamJob& job)
{
    job.PostQuit();
    job.Join();
}

} // namespace orbisk
