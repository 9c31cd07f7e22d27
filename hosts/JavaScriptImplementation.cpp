#include "hosts/JavaScriptImplementation.h"

#include "core/Url.h"
#include "hosts/ScriptHostComponent.h"
#include "runtime/BrowserContext.h"
#include "script/ScriptNode.h"

#include <string>

namespace orbisk {

JavaScriptImplementation::JavaScriptImplementation(
    ScriptNode& node, const HostedScriptEntry& entry, BrowserKey browser)
    : ScriptImplementation(node)
{
    // Script nodes are made on the browser thread with their browser selected.
    BrowserContext* context = BrowserContext::Current();
    BrowserPort* port = context ? context->GetPort() : nullptr;
    if (!port || !port->Post<ScriptHostRequests::StartJava>()) {
        ReportJavaMissing();
        return;
    }
    const Url* source = node.GetSourceUrl();
    const std::string sourceText = source && source->GetText() ? source->GetText() : "";
    // "javabc:" classes come from the world's own place; "java:" and fetched ones name theirs.
    const std::string codeBase = entry.scheme == "javabc:" ? sourceText
        : entry.codeBase.empty()                           ? std::string(entry.text)
                                                           : std::string(entry.codeBase);
    m_loaded = port->Call<ScriptHostRequests::LoadJavaScript>(browser,
                       std::string(entry.codeBase.empty() ? entry.text : entry.codeBase), codeBase,
                       sourceText,
                       std::vector<uint8_t>(entry.classBytes.begin(), entry.classBytes.end()))
                   .value_or(false);
}

} // namespace orbisk
