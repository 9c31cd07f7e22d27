#include "loading/CompileJob.h"

#include "core/MessageIds.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "loading/CompileComponent.h"
#include "loading/CompiledSceneReader.h"
#include "loading/DecodeComponent.h"
#include "loading/TextSceneReader.h"
#include "loading/Vrml1World.h"
#include "loading/WorldHeader.h"
#include "loading/WorldInput.h"
#include "platform/sys/OutOfMemory.h"
#include "runtime/DataChunk.h"
#include "runtime/LoadMessages.h"

#include <string>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kLoadSeverity = kSeverityError | kSeverityBringUp;
// A header line is short; a first line longer than this is no header, and the rest of it stays
// unread.
constexpr std::size_t kMaxHeaderLength = 256;

// The reader of a job's stream: the EXTERNPROTO libraries it meets are asked of the component.
class JobTextReader : public TextSceneReader {
public:
    JobTextReader(CompileComponent& component, BrowserKey browser, const char* baseText)
        : TextSceneReader(browser, baseText, component.GetUniverse(), component.GetLibraryNames())
        , m_component(component)
    {
    }

protected:
    void RequestExternProtoLibraries(
        const std::vector<ExternProtoBinding::Candidate>& candidates) override
    {
        std::vector<String> urls;
        for (const ExternProtoBinding::Candidate& candidate : candidates)
            urls.push_back(candidate.url);
        m_component.Post<CompileRequests::RequestExternProto>(GetBrowserKey(), std::move(urls));
    }

private:
    CompileComponent& m_component;
};

const MwComponent::HandlerEntry kJobHandlers[] = {
    { &DataChunk::kTypeId, MwHandlerOf<&StreamJob::OnDataChunk> },
    { &CompileTask::kTypeId, MwHandlerOf<&CompileJob::OnTask> },
};

} // namespace

MwCompiled::MwCompiled(
    BrowserKey browserKey, std::string_view url, ProtoType* scope, TextReply reply)
    : m_browserKey(browserKey)
    , m_url(url)
    , m_scope(scope)
    , m_reply(std::move(reply))
{
}

MwCompiled::~MwCompiled() = default;

CompileTask::CompileTask(Mode mode, BrowserKey browserKey, std::string_view url)
    : m_mode(mode)
    , m_browserKey(browserKey)
    , m_url(url)
    , m_refusal(mode == Mode::Url
              ? static_cast<MwMessage*>(new MwCompiled(browserKey, url, nullptr))
              : new MwCompileResult(nullptr))
{
}

CompileTask::~CompileTask() = default;

RefPtr<CompileTask> CompileTask::ForUrl(BrowserKey browserKey, std::string_view url, Source source)
{
    RefPtr<CompileTask> task(new CompileTask(Mode::Url, browserKey, url));
    task->m_library = source == Source::Library;
    return task;
}

RefPtr<CompileTask> CompileTask::ForText(
    BrowserKey browserKey, std::string_view baseUrl, std::string_view text, TextReply reply)
{
    RefPtr<CompileTask> task(new CompileTask(Mode::Text, browserKey, baseUrl));
    task->m_text = String(text);
    task->m_reply = std::move(reply);
    return task;
}

RefPtr<CompileTask> CompileTask::ForScope(
    BrowserKey browserKey, std::string_view url, ProtoType* scope, TextReply reply)
{
    RefPtr<CompileTask> task(new CompileTask(Mode::Execute, browserKey, url));
    task->m_scope = RefPtr<ProtoType>(scope);
    task->m_reply = std::move(reply);
    return task;
}

RefPtr<ProtoType> CompileTask::TakeScope()
{
    return std::exchange(m_scope, nullptr);
}

CompileJob::CompileJob(CompileComponent& component, std::string_view firstUrl)
    : m_component(component)
    , m_firstUrl(firstUrl)
{
    SetHandlerTable(kJobHandlers);
}

CompileJob::~CompileJob() = default;

void CompileJob::Send(MwMessage* message)
{
    message->SetReplyTo(this);
    m_component.Post(message);
    m_answered = true;
}

void CompileJob::OnTask(CompileTask* task)
{
    // Chunks of the last task's stream that came after its reader stopped are no part of this one.
    RestartStream();
    m_answered = false;
    const bool outOfMemory = RanOutOfMemory([&] {
        switch (task->GetMode()) {
        case CompileTask::Mode::Execute:
            Execute(*task, task->TakeScope().Get());
            break;
        case CompileTask::Mode::Text:
            CompileText(*task);
            break;
        case CompileTask::Mode::Url:
            CompileStream(*task);
            break;
        }
    });
    if (!outOfMemory)
        return;
    // The task is answered as one whose world or text cannot be read, once, as every task is.
    const std::string_view url = task->GetUrl().View();
    if (task->GetMode() == CompileTask::Mode::Text || url.empty())
        ReportOutOfMemory(task->GetBrowserKey(), "the compile of a text");
    else
        ReportOutOfMemory(task->GetBrowserKey(), "the compile of", url);
    // Posting takes memory only where the queue must grow.
    if (!m_answered)
        (void)RanOutOfMemory([&] { Send(task->GetRefusal()); });
    if (task->GetTextReply().IsPending())
        task->GetTextReply().Complete(nullptr);
}

void CompileJob::CompileText(CompileTask& task)
{
    const std::string url(task.GetUrl().View());
    // The component asks for a text's libraries as it binds them, and for none the text's caller
    // may not wait for: a loop of texts naming new libraries leaves no downloads behind it.
    TextSceneReader reader(task.GetBrowserKey(), url.empty() ? nullptr : url.c_str(),
        m_component.GetUniverse(), m_component.GetLibraryNames());
    TextReply& reply = task.GetTextReply();
    reply.LendCount(reader);
    RefPtr<ProtoType> scope = reader.ParseString(task.GetText().View());
    reply.TakeCountBack(reader);
    // Only the component binds libraries; a scope that names none runs here.
    if (scope && !scope->GetExternProtoBindings().empty()) {
        Send(new MwCompiled(
            task.GetBrowserKey(), task.GetUrl().View(), scope.Get(), std::move(reply)));
        return;
    }
    Execute(task, scope.Get());
}

void CompileJob::Execute(CompileTask& task, ProtoType* scope)
{
    const std::string url(task.GetUrl().View());
    SceneBuilder builder(task.GetBrowserKey(), url.empty() ? nullptr : url.c_str(),
        m_component.GetUniverse(), m_component.GetLibraryNames());
    TextReply& reply = task.GetTextReply();
    reply.LendCount(builder);
    // A run that fails has reported which limit it reached, unless it was its caller's.
    RefPtr<ProtoInstance> root = builder.ExecuteScope(scope);
    if (!reply.IsPending()) {
        Send(new MwCompileResult(std::move(root)));
        return;
    }
    reply.TakeCountBack(builder);
    // The component hears first that the job is done, so that it has the job back for the next
    // request the caller makes when it is answered.
    Send(new MwCompileResult(nullptr));
    reply.Complete(std::move(root));
}

void CompileJob::CompileStream(const CompileTask& task)
{
    const BrowserKey browserKey = task.GetBrowserKey();
    const String& url = task.GetUrl();
    // The URL the job's problems name: empty for the world being loaded.
    const std::string_view reportUrl = task.IsLibrary() ? url.View() : std::string_view();
    if (task.IsLibrary() && DecodeComponent::IsLocalUrl(url.View()))
        BoundStream(CompileComponent::kMaxLocalLibraryBytes);
    std::string line;
    int terminator = GetChar();
    for (; terminator > 0 && terminator != '\r' && terminator != '\n'; terminator = GetChar()) {
        if (line.size() == kMaxHeaderLength)
            break;
        line += static_cast<char>(terminator);
    }
    RefPtr<ProtoType> scope;
    switch (RecognizeWorldHeader(line)) {
    case WorldFormat::Vrml1: {
        // A PROTO library must be VRML 2.0: this one counts as a library that cannot be read.
        if (task.IsLibrary()) {
            Send(new MwCompiled(browserKey, url.View(), nullptr));
            return;
        }
        if (terminator == '\r' || terminator == '\n')
            UngetChar(terminator);
        RefPtr<ProtoInstance> scene = ConvertVrml1(task);
        if (HasFailed())
            scene = nullptr;
        Send(new MwCompileResult(std::move(scene)));
        return;
    }
    case WorldFormat::Vrml2Draft:
        ReportError(browserKey, reportUrl, kLoadSeverity, kMsgDraftHeader);
        [[fallthrough]];
    case WorldFormat::Vrml2Text: {
        // The line break after the header goes to the reader, whose lines then count as the
        // file's.
        if (terminator == '\r' || terminator == '\n')
            UngetChar(terminator);
        JobTextReader reader(m_component, browserKey, url.CStr());
        reader.SetReportUrl(reportUrl);
        scope = reader.ParseStream(*this);
        break;
    }
    case WorldFormat::Vrml2Binary: {
        for (int i = 0; i < kBinaryHeaderSkip; ++i)
            GetChar();
        CompiledSceneReader reader(browserKey, url.CStr(), m_component.GetUniverse());
        reader.SetReportUrl(reportUrl);
        // Byte offsets in reports count from the file's start.
        scope = reader.Build(*this, static_cast<int64_t>(line.size()) + 1 + kBinaryHeaderSkip);
        break;
    }
    case WorldFormat::Unknown:
        // A download that failed has been reported by the loader.
        if (!HasFailed())
            ReportError(browserKey, reportUrl, kLoadSeverity, kMsgUnrecognizedHeader);
        break;
    }
    if (ReachedBound())
        ReportError(browserKey, reportUrl, kSeverityWarning, kMsgLibraryTooLarge,
            { url.View(), std::to_string(CompileComponent::kMaxLocalLibraryBytes) });
    // A download that failed half-way gives no world, whatever was read of it.
    if (HasFailed())
        scope = nullptr;
    Send(new MwCompiled(browserKey, url.View(), scope.Get()));
}

RefPtr<ProtoInstance> CompileJob::ConvertVrml1(const CompileTask& task)
{
    SceneBuilder builder(task.GetBrowserKey(), task.GetUrl().CStr(), m_component.GetUniverse(),
        m_component.GetLibraryNames());
    WorldInput input;
    input.SetStream(this);
    // One VRML 1.0 world is converted at a time in the whole process: the call waits its turn.
    return ConvertVrml1File(input, builder);
}

} // namespace orbisk
