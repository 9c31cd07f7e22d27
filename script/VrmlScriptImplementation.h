#pragma once

#include "core/ErrorReporter.h"
#include "script/ScriptImplementation.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

class VsException;
class VsProgram;

// Runs a Script node's VRMLScript or JavaScript text in the engine's own interpreter. The first
// script error (a compile error included) is reported and makes it failed for good: from then on
// it ignores initialize and events, but the script's shutdown still runs, unless the error was
// one of memory: then the program is dropped with its values. Browser thread.
class VrmlScriptImplementation final : public ScriptImplementation {
public:
    // browser: whose console hears the script's errors.
    VrmlScriptImplementation(ScriptNode& node, std::string_view source, BrowserKey browser);
    ~VrmlScriptImplementation() override;

    void Initialize() override;
    void ProcessEvent(const Event& event) override;
    void Shutdown() override;

    bool HasFailed() const { return m_failed; }
    // Null when the text did not compile or the script ran out of memory.
    VsProgram* GetProgram() const { return m_program.get(); }

private:
    void Fail(const VsException& error);
    // Runs a call of the program; a script error or a failed allocation fails the script.
    template <typename Call> void Guarded(Call call);

    struct EventIn {
        // The script's function of the eventIn's name; -1 when it has none.
        int32_t function;
        int32_t fieldType;
    };

    std::unique_ptr<VsProgram> m_program;
    BrowserKey m_browser;
    bool m_failed = false;
    // By eventIn index; built by Initialize.
    std::vector<EventIn> m_eventIns;
};

} // namespace orbisk
