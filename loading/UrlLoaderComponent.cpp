#include "loading/UrlLoaderComponent.h"

#include "core/MessageIds.h"
#include "core/Url.h"
#include "loading/DataUrl.h"
#include "platform/sys/OutOfMemory.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/ContentTypes.h"
#include "runtime/DataChunk.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <algorithm>

namespace orbisk {

namespace {

// Until a download reports its type, the URL's extension stands for it: file: URLs and many
// servers report none.
int32_t GuessContentType(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    return static_cast<int32_t>(ContentTypeFromExtension(*parsed));
}

DataChunk* FinalChunk(bool failed, int32_t contentType)
{
    return new DataChunk(
        nullptr, 0, failed ? ChunkBytes::kFailure : ChunkBytes::kEndOfData, contentType);
}

} // namespace

UrlLoaderComponent::UrlLoaderComponent() = default;

UrlLoaderComponent::~UrlLoaderComponent() = default;

// Requests.

void UrlLoaderComponent::OnStreamUrl(
    MwRequestHandle request, BrowserKey browserKey, std::string_view url)
{
    OnStreamRequest(*request.Get(), browserKey, url, true);
}

void UrlLoaderComponent::OnFileUrl(
    MwRequestHandle request, BrowserKey browserKey, std::string_view url)
{
    // Local files for sounds and movies come with their decoders.
    OnStreamRequest(*request.Get(), browserKey, url, false);
}

void UrlLoaderComponent::Fail(MwMessage& request, bool stream)
{
    MwMessage* answer = stream ? FinalChunk(true, 0)
                               : static_cast<MwMessage*>(new FileReady(std::string_view(), 0));
    AnswerRequest(request, answer);
}

bool UrlLoaderComponent::ServeDataUrl(
    MwMessage& request, BrowserKey browserKey, std::string_view url, bool stream)
{
    DataUrl data;
    const DataUrl::Result result = ParseDataUrl(url, data);
    if (result == DataUrl::Result::NotDataUrl)
        return false;
    if (result == DataUrl::Result::Malformed) {
        Fail(request, stream);
        return true;
    }
    const int32_t code = static_cast<int32_t>(ContentTypeFromMime(data.mediaType));
    if (stream) {
        AnswerRequest(request, new DataChunk(std::move(data.bytes), data.length, 0, code));
        AnswerRequest(request, FinalChunk(false, code));
        return true;
    }
    // Sounds and movies are played from the bytes themselves: a file of them would hold a
    // descriptor for as long as they play, and a world of many would run out of descriptors.
    ControlRecord* control = FindControl(browserKey);
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    if (!control || RanOutOfMemory([&] { bytes = DataBytesOf(*control, url, data); })) {
        ReportError(browserKey, {}, kSeverityWarning, kMsgCannotOpenInput, { url });
        Fail(request, stream);
        return true;
    }
    AnswerRequest(request, new FileReady(url, code, std::move(bytes)));
    return true;
}

std::shared_ptr<const std::vector<uint8_t>> UrlLoaderComponent::DataBytesOf(
    ControlRecord& control, std::string_view url, const DataUrl& data)
{
    if (const auto found = control.dataBytes.find(url); found != control.dataBytes.end()) {
        if (std::shared_ptr<const std::vector<uint8_t>> held = found->second.lock())
            return held;
    }
    const uint8_t* first = data.bytes.get();
    auto bytes = std::make_shared<const std::vector<uint8_t>>(
        first, first + (first ? std::max(data.length, 0) : 0));
    // The URLs of bytes that nobody holds go as new ones come, so that a url loop leaves the
    // list as long as what is held.
    std::erase_if(control.dataBytes, [](const auto& entry) { return entry.second.expired(); });
    control.dataBytes.insert_or_assign(std::string(url), bytes);
    return bytes;
}

void UrlLoaderComponent::OnStreamRequest(
    MwMessage& request, BrowserKey browserKey, std::string_view url, bool stream)
{
    if (!IsRegistered(browserKey)) {
        Fail(request, stream);
        return;
    }
    if (ServeDataUrl(request, browserKey, url, stream))
        return;
    RefPtr<Url> parsed(new Url(url));
    if (!parsed->GetText()) {
        Fail(request, stream);
        return;
    }
    // A download the control started on its own (the page's world) is taken over as it stands.
    for (auto& entry : m_downloads) {
        if (entry->state != DownloadEntry::kStartedByControl || entry->url.View() != url)
            continue;
        entry->state = DownloadEntry::kAttached;
        entry->requester = RefPtr<MwMessage>(&request);
        bool over = false;
        if (stream) {
            for (RefPtr<MwMessage>& message : std::exchange(entry->heldBack, {})) {
                if (const auto* chunk = As<DataChunk>(message.Get());
                    chunk && chunk->GetStatus() < 0)
                    over = true;
                // The queue takes its own reference; ours goes with the list.
                message->SetReplyTo(this);
                message->SetCookie(&request);
                if (MwComponent* replyTo = request.GetReplyTo())
                    replyTo->Post(message.Get());
            }
        } else {
            // A file answer cannot be made of a download that streams.
            entry->heldBack.clear();
            Answer(*entry, new FileReady(std::string_view(), entry->contentType));
        }
        if (over)
            Remove(entry.get());
        return;
    }
    auto entry = std::make_unique<DownloadEntry>();
    entry->stream = stream;
    entry->url = String(url);
    entry->browserKey = browserKey;
    entry->requester = RefPtr<MwMessage>(&request);
    entry->contentType = GuessContentType(url);
    DownloadEntry* added = entry.get();
    Add(std::move(entry));
    if (!GetSystem() || !GetSystem()->Post<UIRequest::FetchUrl>(browserKey, url, stream, added))
        Fail(*added);
}

// Notices.

void UrlLoaderComponent::OnDownloadStarted(
    BrowserKey browserKey, std::string_view url, int32_t requestId)
{
    for (auto& entry : m_downloads) {
        if (entry->state == DownloadEntry::kAsked && entry->url.View() == url
            && entry->browserKey == browserKey) {
            entry->state = DownloadEntry::kAttached;
            entry->requestId = requestId;
            if (entry->letGo) {
                CancelDownload(*entry);
                Fail(*entry);
                Remove(entry.get());
            }
            return;
        }
    }
    for (auto& entry : m_downloads) {
        if (entry->url.View() == url && entry->browserKey == browserKey)
            return;
    }
    auto entry = std::make_unique<DownloadEntry>();
    entry->state = DownloadEntry::kStartedByControl;
    entry->url = String(url);
    entry->requestId = requestId;
    entry->browserKey = browserKey;
    entry->contentType = GuessContentType(url);
    Add(std::move(entry));
    if (GetSystem())
        GetSystem()->GetBrowserComponent()->Post<BrowserControl::WorldUrlOpened>(browserKey, url);
}

void UrlLoaderComponent::OnContentType(
    BrowserKey browserKey, int32_t requestId, std::string_view mimeType)
{
    DownloadEntry* entry = FindByRequestId(requestId);
    if (entry && IsRegistered(browserKey))
        entry->contentType = static_cast<int32_t>(ContentTypeFromMime(mimeType));
}

void UrlLoaderComponent::OnCacheFileName(
    BrowserKey browserKey, int32_t requestId, std::string_view fileName)
{
    DownloadEntry* entry = FindByRequestId(requestId);
    if (!entry || entry->stream || !IsRegistered(browserKey))
        return;
    // The entry stays until the download is done.
    Answer(*entry, new FileReady(DecodePercentEscapes(fileName), entry->contentType));
}

void UrlLoaderComponent::OnDataAvailable(BrowserKey browserKey, int32_t requestId,
    std::unique_ptr<uint8_t[]> bytes, int32_t length, MwObject* flowToken)
{
    DownloadEntry* entry = FindByRequestId(requestId);
    if (!entry || !entry->stream || length <= 0 || !IsRegistered(browserKey))
        return;
    auto* chunk = new DataChunk(std::move(bytes), length, entry->nextChunk++, entry->contentType);
    chunk->SetFlowToken(RefPtr<MwObject>(flowToken));
    if (entry->state == DownloadEntry::kAttached) {
        Answer(*entry, chunk);
        return;
    }
    entry->heldBack.emplace_back(chunk);
}

void UrlLoaderComponent::OnDownloadDone(BrowserKey browserKey, int32_t requestId)
{
    DownloadEntry* entry = FindByRequestId(requestId);
    if (!entry || !IsRegistered(browserKey))
        return;
    if (entry->state != DownloadEntry::kAttached) {
        entry->heldBack.emplace_back(FinalChunk(entry->failed, entry->contentType));
        entry->requestId = 0;
        return;
    }
    if (entry->stream)
        Answer(*entry, FinalChunk(entry->failed, entry->contentType));
    Remove(entry);
}

void UrlLoaderComponent::OnDownloadFailed(BrowserKey, int32_t requestId)
{
    DownloadEntry* entry = FindByRequestId(requestId);
    if (!entry)
        return;
    ReportError(
        entry->browserKey, {}, kSeverityWarning, kMsgCannotOpenInput, { entry->url.View() });
    entry->failed = true;
    entry->requestId = 0;
    // A world that failed before its reader came keeps its failure for the reader, so that the
    // world is not asked for a second time.
    if (entry->state == DownloadEntry::kStartedByControl) {
        entry->heldBack.emplace_back(FinalChunk(true, entry->contentType));
        return;
    }
    entry->state = DownloadEntry::kAttached;
    if (entry->requester)
        Fail(*entry);
    Remove(entry);
}

void UrlLoaderComponent::OnDownloadNotStarted(const void* notStarted)
{
    for (auto& entry : m_downloads) {
        if (entry.get() != notStarted || entry->state != DownloadEntry::kAsked)
            continue;
        entry->state = DownloadEntry::kAttached;
        entry->failed = true;
        entry->requestId = 0;
        Fail(*entry);
        UpdateLoadingAnimation(entry->browserKey);
        // A sound or movie goes on to its next URL and reports when none is left.
        if (entry->stream)
            ReportError(entry->browserKey, {}, kSeverityWarning, kMsgCannotOpenInput,
                { entry->url.View() });
        return;
    }
}

void UrlLoaderComponent::OnLetGo(const void* asker)
{
    for (auto& entry : m_downloads) {
        if (!entry->requester || entry->requester->GetCookie() != asker || entry->letGo)
            continue;
        entry->heldBack.clear();
        // One the host has not started yet keeps its asker's place until the host has started it
        // and been asked to end it; its failure, which frees the place, is told only then.
        // Otherwise a url changed in a loop has the host start downloads faster than their ends
        // reach it, each holding a connection and a file meanwhile.
        if (entry->state == DownloadEntry::kAsked) {
            entry->letGo = true;
            entry->failed = true;
            UpdateLoadingAnimation(entry->browserKey);
            return;
        }
        // The failure tells the asker that nothing more of it comes.
        if (!entry->failed)
            Fail(*entry);
        entry->requester = nullptr;
        CancelDownload(*entry);
        Remove(entry.get());
        return;
    }
}

void UrlLoaderComponent::CancelDownload(const DownloadEntry& entry)
{
    if (entry.requestId != 0 && GetSystem())
        GetSystem()->Post<UIRequest::CancelFetch>(entry.browserKey, entry.requestId);
}

// Registration.

void UrlLoaderComponent::OnRegisterControl(BrowserKey browserKey)
{
    m_controls.push_back({ browserKey, {} });
}

void UrlLoaderComponent::OnUnregisterControl(BrowserKey browserKey)
{
    // The files made for its data: URLs stay while their players hold them.
    if (ControlRecord* control = FindControl(browserKey))
        m_controls.erase(m_controls.begin() + (control - m_controls.data()));
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        DownloadEntry& entry = **it;
        ++it;
        if (entry.browserKey != browserKey)
            continue;
        if ((!entry.failed || entry.letGo) && entry.requester)
            Fail(entry);
        Remove(&entry);
    }
}

// Entries.

bool UrlLoaderComponent::IsRegistered(BrowserKey browserKey) const
{
    return std::any_of(m_controls.begin(), m_controls.end(),
        [browserKey](const ControlRecord& control) { return control.browserKey == browserKey; });
}

UrlLoaderComponent::ControlRecord* UrlLoaderComponent::FindControl(BrowserKey browserKey)
{
    for (ControlRecord& control : m_controls) {
        if (control.browserKey == browserKey)
            return &control;
    }
    return nullptr;
}

DownloadEntry* UrlLoaderComponent::FindByRequestId(int32_t requestId)
{
    if (requestId == 0)
        return nullptr;
    for (auto& entry : m_downloads) {
        if (entry->requestId == requestId)
            return entry.get();
    }
    return nullptr;
}

void UrlLoaderComponent::Add(std::unique_ptr<DownloadEntry> entry)
{
    const BrowserKey browserKey = entry->browserKey;
    m_downloads.push_back(std::move(entry));
    UpdateLoadingAnimation(browserKey);
}

void UrlLoaderComponent::Remove(DownloadEntry* entry)
{
    const BrowserKey browserKey = entry->browserKey;
    m_downloads.remove_if(
        [entry](const std::unique_ptr<DownloadEntry>& e) { return e.get() == entry; });
    UpdateLoadingAnimation(browserKey);
}

void UrlLoaderComponent::UpdateLoadingAnimation(BrowserKey browserKey)
{
    // A download the control refused stays listed until its control goes, but nothing loads.
    const bool loading = std::any_of(m_downloads.begin(), m_downloads.end(),
        [browserKey](const std::unique_ptr<DownloadEntry>& entry) {
            return entry->browserKey == browserKey && !entry->failed;
        });
    const auto animating = std::find(m_animating.begin(), m_animating.end(), browserKey);
    if (loading == (animating != m_animating.end()))
        return;
    if (loading)
        m_animating.push_back(browserKey);
    else
        m_animating.erase(animating);
    if (GetSystem())
        GetSystem()->Post<UINotice::LogoAnimation>(browserKey, loading);
}

void UrlLoaderComponent::Answer(DownloadEntry& entry, MwMessage* answer)
{
    answer->SetReplyTo(this);
    answer->SetCookie(entry.requester.Get());
    MwComponent* replyTo = entry.requester ? entry.requester->GetReplyTo() : nullptr;
    if (replyTo)
        replyTo->Post(answer);
    else
        RefPtr<MwMessage> dropped(answer);
}

void UrlLoaderComponent::Fail(DownloadEntry& entry)
{
    if (!entry.requester)
        return;
    if (entry.stream)
        Answer(entry, FinalChunk(true, entry.contentType));
    else
        Answer(entry, new FileReady(std::string_view(), 0));
}

} // namespace orbisk
