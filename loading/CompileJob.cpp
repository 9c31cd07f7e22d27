#include "loading/CompileJob.h"

#include "core/MessageIds.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "loading/CompileComponent.h"
#include "loading/CompiledSceneReader.h"
#include "loading/TextSceneReader.h"
#include "loading/Vrml1World.h"
#include "loading/WorldHeader.h"
#include "loading/WorldInput.h"
#include "runtime/LoadMessages.h"

#include <string>
#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kLoadSeverity = kSeverityError | kSeverityBringUp;
// A header line is short; a first line longer than this is no header, and the rest of it stays
// unread.
constexpr std::size_t kMaxHeaderLength = 256;

// The text reader of a job: the EXTERNPROTO libraries it meets are asked of the component.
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

} // namespace

MwCompiled::MwCompiled(BrowserKey browserKey, std::string_view url, ProtoType* scope)
    : m_browserKey(browserKey)
    , m_url(url)
    , m_scope(scope)
{
}

MwCompiled::~MwCompiled() = default;

CompileJob::CompileJob(
    CompileComponent& component, BrowserKey browserKey, std::string_view url, Source source)
    : m_component(component)
    , m_browserKey(browserKey)
    , m_url(url)
    , m_mode(Mode::Url)
    , m_library(source == Source::Library)
{
}

CompileJob::CompileJob(CompileComponent& component, BrowserKey browserKey, std::string_view baseUrl,
    std::string_view text)
    : m_component(component)
    , m_browserKey(browserKey)
    , m_url(baseUrl)
    , m_text(text)
    , m_mode(Mode::Text)
{
}

CompileJob::CompileJob(
    CompileComponent& component, BrowserKey browserKey, std::string_view url, ProtoType* scope)
    : m_component(component)
    , m_browserKey(browserKey)
    , m_url(url)
    , m_scope(scope)
    , m_mode(Mode::Execute)
{
}

CompileJob::~CompileJob() = default;

void CompileJob::Send(MwMessage* message)
{
    message->SetReplyTo(this);
    m_component.Post(message);
}

RefPtr<ProtoType> CompileJob::ReadText(CompileComponent& component, BrowserKey browserKey,
    std::string_view baseUrl, std::string_view text)
{
    const std::string url(baseUrl);
    JobTextReader reader(component, browserKey, url.empty() ? nullptr : url.c_str());
    return reader.ParseString(text);
}

RefPtr<ProtoInstance> CompileJob::RunScope(
    CompileComponent& component, BrowserKey browserKey, std::string_view url, ProtoType* scope)
{
    const std::string text(url);
    SceneBuilder builder(browserKey, text.empty() ? nullptr : text.c_str(), component.GetUniverse(),
        component.GetLibraryNames());
    // A run that fails has reported which limit it reached.
    return builder.ExecuteScope(scope);
}

void CompileJob::Run()
{
    switch (m_mode) {
    case Mode::Execute: {
        RefPtr<ProtoInstance> root
            = RunScope(m_component, m_browserKey, m_url.View(), m_scope.Get());
        m_scope = nullptr;
        Send(new MwCompileResult(std::move(root)));
        break;
    }
    case Mode::Text: {
        RefPtr<ProtoType> scope = ReadText(m_component, m_browserKey, m_url.View(), m_text.View());
        Send(new MwCompiled(m_browserKey, m_url.View(), scope.Get()));
        break;
    }
    case Mode::Url:
        CompileStream();
        break;
    }
    WaitForQuit();
}

void CompileJob::CompileStream()
{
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
        if (m_library) {
            Send(new MwCompiled(m_browserKey, m_url.View(), nullptr));
            return;
        }
        if (terminator == '\r' || terminator == '\n')
            UngetChar(terminator);
        RefPtr<ProtoInstance> scene = ConvertVrml1();
        if (HasFailed())
            scene = nullptr;
        Send(new MwCompileResult(std::move(scene)));
        return;
    }
    case WorldFormat::Vrml2Draft:
        ReportError(m_browserKey, ReportUrl(), kLoadSeverity, kMsgDraftHeader);
        [[fallthrough]];
    case WorldFormat::Vrml2Text: {
        // The line break after the header goes to the reader, whose lines then count as the
        // file's.
        if (terminator == '\r' || terminator == '\n')
            UngetChar(terminator);
        JobTextReader reader(m_component, m_browserKey, m_url.CStr());
        reader.SetReportUrl(ReportUrl());
        scope = reader.ParseStream(*this);
        break;
    }
    case WorldFormat::Vrml2Binary: {
        for (int i = 0; i < kBinaryHeaderSkip; ++i)
            GetChar();
        CompiledSceneReader reader(m_browserKey, m_url.CStr(), m_component.GetUniverse());
        reader.SetReportUrl(ReportUrl());
        // Byte offsets in reports count from the file's start.
        scope = reader.Build(*this, static_cast<int64_t>(line.size()) + 1 + kBinaryHeaderSkip);
        break;
    }
    case WorldFormat::Unknown:
        // A download that failed has been reported by the loader.
        if (!HasFailed())
            ReportError(m_browserKey, ReportUrl(), kLoadSeverity, kMsgUnrecognizedHeader);
        break;
    }
    // A download that failed half-way gives no world, whatever was read of it.
    if (HasFailed())
        scope = nullptr;
    Send(new MwCompiled(m_browserKey, m_url.View(), scope.Get()));
}

RefPtr<ProtoInstance> CompileJob::ConvertVrml1()
{
    SceneBuilder builder(
        m_browserKey, m_url.CStr(), m_component.GetUniverse(), m_component.GetLibraryNames());
    WorldInput input;
    input.SetStream(this);
    // One VRML 1.0 world is converted at a time in the whole process: the call waits its turn.
    return ConvertVrml1File(input, builder);
}

} // namespace orbisk
