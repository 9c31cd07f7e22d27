#pragma once

#include "core/ErrorReporter.h"
#include "script/ScriptHooks.h"
#include "script/ScriptImplementation.h"

namespace orbisk {

// A Java class for a Script node, run through the script host's Java host. This system has none:
// asking for one starts nothing and reports so once, and the class never loads, so the node tries
// its next url entry. Browser thread.
class JavaScriptImplementation final : public ScriptImplementation {
public:
    JavaScriptImplementation(ScriptNode& node, const HostedScriptEntry& entry, BrowserKey browser);

    // Never called: an implementation that did not load is dropped at once.
    void Initialize() override { }
    void ProcessEvent(const Event&) override { }
    void Shutdown() override { }
    bool IsLoaded() const override { return m_loaded; }

private:
    bool m_loaded = false;
};

} // namespace orbisk
