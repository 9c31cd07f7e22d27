#pragma once

#include "core/ErrorReporter.h"
#include "hosts/ActiveScriptHost.h"
#include "script/ScriptImplementation.h"

#include <string_view>

namespace orbisk {

// Runs "jscript:" text in the script engine through its host, on the browser thread. "vbscript:"
// has no engine on this system: it reports that and does not load. Browser thread.
class ActiveScriptImplementation final : public ScriptImplementation {
public:
    ActiveScriptImplementation(ScriptNode& node, std::string_view source,
        ActiveScriptLanguage language, BrowserKey browser, const ActiveScriptLimits& limits = {});
    ~ActiveScriptImplementation() override;

    void Initialize() override;
    void ProcessEvent(const Event& event) override;
    void Shutdown() override;
    bool IsLoaded() const override { return m_host != nullptr; }

    // Null when the language has no engine.
    IVrmlScriptHost* GetHost() const { return m_host; }

private:
    IVrmlScriptHost* m_host = nullptr;
};

} // namespace orbisk
