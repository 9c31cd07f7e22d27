#include "loading/DecodeComponent.h"

#include "core/Url.h"
#include "loading/DecodeJob.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"

#include <algorithm>

namespace orbisk {

namespace {

const MwComponent::HandlerEntry kHandlers[] = {
    { &MwDataChunk::kTypeId, MwHandlerOf<&DecodeComponent::OnDataChunk> },
};

UrlLoaderComponent* Loader()
{
    MwSystem* system = MwSystem::Instance();
    return system ? static_cast<UrlLoaderComponent*>(system->GetLoaderComponent()) : nullptr;
}

} // namespace

DecodeComponent::DecodeComponent()
{
    SetHandlerTable(kHandlers);
}

DecodeComponent::~DecodeComponent()
{
    for (Entry& entry : m_active) {
        if (entry.job)
            StopJob(*entry.job);
    }
}

void DecodeComponent::PostDecodeRequest(BrowserKey browserKey, std::string_view url,
    DecodeUsage usage, MwComponent* replyTo, MwObject* cookie)
{
    Post(new MwDecodeRequestMessage(
        browserKey, url, usage, replyTo, cookie, MwHandlerOf<&DecodeComponent::OnDecodeRequest>));
}

void DecodeComponent::Quit()
{
    for (Entry& entry : m_active) {
        if (entry.job)
            StopJob(*entry.job);
    }
    m_active.clear();
    m_waiting.clear();
    MwComponent::Quit();
}

bool DecodeComponent::IsContentTypeForUsage(DecodeUsage usage, int32_t contentType)
{
    switch (usage) {
    case DecodeUsage::Vrml:
        return contentType == static_cast<int32_t>(ContentType::Vrml)
            || contentType == static_cast<int32_t>(ContentType::Gzip);
    case DecodeUsage::DirectX:
        return contentType == static_cast<int32_t>(ContentType::DirectX)
            || contentType == static_cast<int32_t>(ContentType::Gzip);
    default:
        // The images, sounds, movies and scripts come with their decoders.
        return false;
    }
}

void DecodeComponent::OnDecodeRequest(MwDecodeRequestMessage* request)
{
    if (m_active.size() < kMaxActive)
        StartDecode(request);
    else
        m_waiting.emplace_back(request);
}

void DecodeComponent::StartDecode(MwDecodeRequestMessage* request)
{
    m_active.push_back({ RefPtr<MwDecodeRequestMessage>(request), nullptr });
    UrlLoaderComponent* loader = Loader();
    if (!loader) {
        PostFailure(*request);
        FinishEntry(&m_active.back());
        return;
    }
    loader->PostStreamRequest(request->GetBrowserKey(), request->GetUrl().View(), this, request);
}

void DecodeComponent::OnDataChunk(MwDataChunk* chunk)
{
    MwObject* cookie = chunk->GetCookie();
    if (auto* tag = As<MwDataChunk>(cookie)) {
        // From one of the jobs: the tag is the input chunk, whose request leads to the decode
        // request.
        auto* streamRequest = As<MwMessage>(tag->GetCookie());
        auto* request
            = As<MwDecodeRequestMessage>(streamRequest ? streamRequest->GetCookie() : nullptr);
        if (!request)
            return;
        auto* decoded = new MwDecodedChunk(
            chunk->TakeData(), chunk->GetLength(), chunk->GetStatus(), chunk->GetContentType());
        Deliver(*request, decoded);
        if (chunk->GetStatus() < 0) {
            if (Entry* entry = FindByJob(chunk->GetReplyTo())) {
                StopJob(*entry->job);
                FinishEntry(entry);
            }
        }
        return;
    }
    auto* streamRequest = As<MwStreamUrlMessage>(cookie);
    Entry* entry = streamRequest ? FindByRequest(streamRequest->GetCookie()) : nullptr;
    // The rest of a resource whose entry is finished is dropped, with its bytes.
    if (!entry)
        return;
    if (!entry->job) {
        MwDecodeRequestMessage& request = *entry->request;
        if (!IsContentTypeForUsage(request.GetUsage(), chunk->GetContentType())) {
            PostFailure(request);
            FinishEntry(entry);
            return;
        }
        entry->job = std::make_unique<GzipStreamJob>();
        entry->job->Start();
    }
    chunk->SetReplyTo(this);
    entry->job->Post(chunk);
}

void DecodeComponent::FinishEntry(Entry* entry)
{
    m_active.remove_if([entry](const Entry& e) { return &e == entry; });
    if (m_waiting.empty() || m_active.size() >= kMaxActive)
        return;
    RefPtr<MwDecodeRequestMessage> next = std::move(m_waiting.front());
    m_waiting.pop_front();
    StartDecode(next.Get());
}

void DecodeComponent::PostFailure(MwDecodeRequestMessage& request)
{
    Deliver(request, new MwDecodedChunk(nullptr, 0, MwDataChunk::kFailure, 0));
}

void DecodeComponent::Deliver(MwDecodeRequestMessage& request, MwMessage* answer)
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

DecodeComponent::Entry* DecodeComponent::FindByJob(const MwComponent* job)
{
    for (Entry& entry : m_active) {
        if (entry.job.get() == job)
            return &entry;
    }
    return nullptr;
}

void DecodeComponent::StopJob(StreamJob& job)
{
    job.PostQuit();
    job.Join();
}

} // namespace orbisk
