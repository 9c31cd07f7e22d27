/*
 * Passes a Script node's initialize, event and shutdown calls on to the host made in the
 * constructor, ignoring their results. When no host came back, each of these calls does nothing.
 */
#include "hosts/ActiveScriptImplementation.h"

#include "core/MessageIds.h"
#include "core/Url.h"
#include "runtime/ConsoleReports.h"
#include "script/ScriptNode.h"

namespace orbisk {

ActiveScriptImplementation::ActiveScriptImplementation(ScriptNode& node, std::string_view source,
    ActiveScriptLanguage language, BrowserKey browser, const ActiveScriptLimits& limits)
    : ScriptImplementation(node)
    , m_host(CreateActiveScriptHost(node, source, language, browser, limits))
{
    if (!m_host) {
        // A node without a source URL or file name is reported under an empty name.
        const Url* url = node.GetSourceUrl();
        PostErrorMessage(browser, url && url->GetFileName() ? url->GetFileName() : "",
            kSeverityWarning, kMsgScriptEngineMissing,
            { language == ActiveScriptLanguage::VBScript ? "VBScript" : "JScript" });
    }
}

ActiveScriptImplementation::~ActiveScriptImplementation()
{
    // End comes first because it closes the engine, whose references to the host could otherwise
    // outlast this Release.
    if (m_host) {
        m_host->End();
        m_host->Release();
    }
}

void ActiveScriptImplementation::Initialize()
{
    if (m_host)
        (void)m_host->Initialize();
}

void ActiveScriptImplementation::ProcessEvent(const Event& event)
{
    if (m_host)
        (void)m_host->ProcessEvent(event);
}

void ActiveScriptImplementation::Shutdown()
{
    if (m_host)
        (void)m_host->Shutdown();
}

} // namespace orbisk
