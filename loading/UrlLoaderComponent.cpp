#include "loading/UrlLoaderComponent.h"

#include "core/MessageIds.h"
#include "core/Url.h"
#include "runtime/BrowserComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwDataChunk.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"

#include <algorithm>

namespace orbisk {

namespace {

const MwComponent::HandlerEntry kHandlers[] = {
    { &MwDownloadNotStartedMessage::kTypeId,
        MwHandlerOf<&UrlLoaderComponent::OnDownloadNotStarted> },
};

// Until a download reports its type, the URL's extension stands for it.
int32_t GuessContentType(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    return static_cast<int32_t>(parsed->GetContentType());
}

// The MIME types of the resources the loaders read; any other type is one no usage takes.
int32_t ContentTypeOfMime(std::string_view mimeType)
{
    const std::string_view type = mimeType.substr(0, mimeType.find(';'));
    if (type == "model/vrml" || type == "x-world/x-vrml")
        return static_cast<int32_t>(ContentType::Vrml);
    if (type == "application/gzip" || type == "application/x-gzip")
        return static_cast<int32_t>(ContentType::Gzip);
    return static_cast<int32_t>(ContentType::Other);
}

MwDataChunk* FinalChunk(bool failed, int32_t contentType)
{
    return new MwDataChunk(
        nullptr, 0, failed ? MwDataChunk::kFailure : MwDataChunk::kEndOfData, contentType);
}

} // namespace

UrlLoaderComponent::UrlLoaderComponent()
{
    SetHandlerTable(kHandlers);
}

UrlLoaderComponent::~UrlLoaderComponent() = default;

void UrlLoaderComponent::PostStreamRequest(
    BrowserKey browserKey, std::string_view url, MwComponent* replyTo, MwObject* cookie)
{
    Post(new MwStreamUrlMessage(
        browserKey, url, replyTo, cookie, MwHandlerOf<&UrlLoaderComponent::OnStreamRequest>));
}

void UrlLoaderComponent::PostFileRequest(
    BrowserKey browserKey, std::string_view url, MwComponent* replyTo, MwObject* cookie)
{
    // Local files for sounds and movies come with their decoders.
    Post(new MwFileUrlMessage(
        browserKey, url, replyTo, cookie, MwHandlerOf<&UrlLoaderComponent::OnStreamRequest>));
}

void UrlLoaderComponent::PostDownloadStarted(
    BrowserKey browserKey, std::string_view url, int32_t requestId)
{
    Post(new MwDownloadNoticeMessage(
        browserKey, requestId, url, MwHandlerOf<&UrlLoaderComponent::OnDownloadStarted>));
}

void UrlLoaderComponent::PostContentType(
    BrowserKey browserKey, int32_t requestId, std::string_view mimeType)
{
    Post(new MwDownloadNoticeMessage(
        browserKey, requestId, mimeType, MwHandlerOf<&UrlLoaderComponent::OnContentType>));
}

void UrlLoaderComponent::PostDataAvailable(
    BrowserKey browserKey, int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length)
{
    Post(new MwDataAvailableMessage(browserKey, requestId, std::move(bytes), length,
        MwHandlerOf<&UrlLoaderComponent::OnDataAvailable>));
}

void UrlLoaderComponent::PostDownloadDone(BrowserKey browserKey, int32_t requestId)
{
    Post(new MwDownloadNoticeMessage(
        browserKey, requestId, {}, MwHandlerOf<&UrlLoaderComponent::OnDownloadDone>));
}

void UrlLoaderComponent::PostDownloadFailed(BrowserKey browserKey, int32_t requestId)
{
    Post(new MwDownloadNoticeMessage(
        browserKey, requestId, {}, MwHandlerOf<&UrlLoaderComponent::OnDownloadFailed>));
}

void UrlLoaderComponent::PostDownloadNotStarted(const void* entry)
{
    Post(new MwDownloadNotStartedMessage(entry));
}

void UrlLoaderComponent::RegisterControlSync(BrowserKey browserKey)
{
    PostAndWait(
        new MwControlRequest(browserKey, MwHandlerOf<&UrlLoaderComponent::OnRegisterControl>));
}

void UrlLoaderComponent::UnregisterControlSync(BrowserKey browserKey)
{
    PostAndWait(
        new MwControlRequest(browserKey, MwHandlerOf<&UrlLoaderComponent::OnUnregisterControl>));
}

// Requests.

void UrlLoaderComponent::Fail(MwStreamUrlMessage& request)
{
    MwMessage* answer = IsA<MwFileUrlMessage>(&request)
        ? static_cast<MwMessage*>(new MwFileReady({}, 0))
        : FinalChunk(true, 0);
    AnswerRequest(request, answer);
}

void UrlLoaderComponent::OnStreamRequest(MwStreamUrlMessage* request)
{
    const std::string_view url = request->GetUrl().View();
    RefPtr<Url> parsed(new Url(url));
    if (!IsRegistered(request->GetBrowserKey()) || !parsed->GetText()) {
        Fail(*request);
        return;
    }
    const bool stream = !IsA<MwFileUrlMessage>(request);
    // A download the control started on its own (the page's world) is taken over as it stands.
    for (auto& entry : m_downloads) {
        if (entry->state != DownloadEntry::kStartedByControl || entry->url.View() != url)
            continue;
        entry->state = DownloadEntry::kAttached;
        entry->requester = RefPtr<MwStreamUrlMessage>(request);
        bool over = false;
        if (stream) {
            for (RefPtr<MwMessage>& message : std::exchange(entry->heldBack, {})) {
                if (const auto* chunk = As<MwDataChunk>(message.Get());
                    chunk && chunk->GetStatus() < 0)
                    over = true;
                // The queue takes its own reference; ours goes with the list.
                message->SetReplyTo(this);
                message->SetCookie(request);
                if (MwComponent* replyTo = request->GetReplyTo())
                    replyTo->Post(message.Get());
            }
        } else {
            // A file answer cannot be made of a download that streams.
            entry->heldBack.clear();
            Answer(*entry, new MwFileReady({}, entry->contentType));
        }
        if (over)
            Remove(entry.get());
        return;
    }
    auto entry = std::make_unique<DownloadEntry>();
    entry->stream = stream;
    entry->url = String(url);
    entry->browserKey = request->GetBrowserKey();
    entry->requester = RefPtr<MwStreamUrlMessage>(request);
    entry->contentType = GuessContentType(url);
    DownloadEntry* added = entry.get();
    Add(std::move(entry));
    const BrowserKey browserKey = request->GetBrowserKey();
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (UIComponent* ui = system ? system->GetComponent0() : nullptr)
        ui->PostFetchUrl(browserKey, url, stream, added);
    else
        Fail(*added);
}

// Notices.

void UrlLoaderComponent::OnDownloadStarted(MwDownloadNoticeMessage* notice)
{
    const std::string_view url = notice->GetText().View();
    const BrowserKey browserKey = notice->GetBrowserKey();
    for (auto& entry : m_downloads) {
        if (entry->state == DownloadEntry::kAsked && entry->url.View() == url
            && entry->browserKey == browserKey) {
            entry->state = DownloadEntry::kAttached;
            entry->requestId = notice->GetRequestId();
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
    entry->requestId = notice->GetRequestId();
    entry->browserKey = browserKey;
    entry->contentType = GuessContentType(url);
    Add(std::move(entry));
    auto lock = MwSystem::LockInstance();
    if (MwSystem* system = MwSystem::Instance())
        system->GetBrowserComponent()->Post(new MwWorldUrlOpenedMessage(browserKey, url));
}

void UrlLoaderComponent::OnContentType(MwDownloadNoticeMessage* notice)
{
    DownloadEntry* entry = FindByRequestId(notice->GetRequestId());
    if (entry && IsRegistered(notice->GetBrowserKey()))
        entry->contentType = ContentTypeOfMime(notice->GetText().View());
}

void UrlLoaderComponent::OnDataAvailable(MwDataAvailableMessage* notice)
{
    DownloadEntry* entry = FindByRequestId(notice->GetRequestId());
    if (!entry || !entry->stream || notice->GetLength() <= 0
        || !IsRegistered(notice->GetBrowserKey()))
        return;
    auto* chunk = new MwDataChunk(
        notice->TakeBytes(), notice->GetLength(), entry->nextChunk++, entry->contentType);
    if (entry->state == DownloadEntry::kAttached) {
        Answer(*entry, chunk);
        return;
    }
    entry->heldBack.emplace_back(chunk);
}

void UrlLoaderComponent::OnDownloadDone(MwDownloadNoticeMessage* notice)
{
    DownloadEntry* entry = FindByRequestId(notice->GetRequestId());
    if (!entry || !IsRegistered(notice->GetBrowserKey()))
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

void UrlLoaderComponent::OnDownloadFailed(MwDownloadNoticeMessage* notice)
{
    DownloadEntry* entry = FindByRequestId(notice->GetRequestId());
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

void UrlLoaderComponent::OnDownloadNotStarted(MwDownloadNotStartedMessage* notice)
{
    for (auto& entry : m_downloads) {
        if (entry.get() != notice->GetEntry() || entry->state != DownloadEntry::kAsked)
            continue;
        entry->state = DownloadEntry::kAttached;
        entry->failed = true;
        entry->requestId = 0;
        Fail(*entry);
        ReportError(
            entry->browserKey, {}, kSeverityWarning, kMsgCannotOpenInput, { entry->url.View() });
        return;
    }
}

// Registration.

void UrlLoaderComponent::OnRegisterControl(MwControlRequest* request)
{
    m_controls.push_back(request->GetBrowserKey());
    Reply(request, nullptr);
}

void UrlLoaderComponent::OnUnregisterControl(MwControlRequest* request)
{
    const BrowserKey browserKey = request->GetBrowserKey();
    if (auto found = std::find(m_controls.begin(), m_controls.end(), browserKey);
        found != m_controls.end())
        m_controls.erase(found);
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        DownloadEntry& entry = **it;
        ++it;
        if (entry.browserKey != browserKey)
            continue;
        if (!entry.failed && entry.requester)
            Fail(entry);
        Remove(&entry);
    }
    Reply(request, nullptr);
}

// Entries.

bool UrlLoaderComponent::IsRegistered(BrowserKey browserKey) const
{
    return std::find(m_controls.begin(), m_controls.end(), browserKey) != m_controls.end();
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
    m_downloads.push_back(std::move(entry));
}

void UrlLoaderComponent::Remove(DownloadEntry* entry)
{
    m_downloads.remove_if(
        [entry](const std::unique_ptr<DownloadEntry>& e) { return e.get() == entry; });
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
        Answer(entry, new MwFileReady({}, 0));
}

} // namespace orbisk
