#pragma once

#include "core/ErrorReporter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace orbisk {

class ScriptImplementation;
class ScriptNode;

// One url entry of a Script node whose code runs outside the engine's own interpreter: inline
// text for another language ("jscript:", "vbscript:"), a class of a script host ("java:",
// "javabc:", "clsid:"), or a fetched class file (no scheme, the class bytes given).
struct HostedScriptEntry {
    // The whole entry as the url holds it.
    std::string_view text;
    // The scheme in lower case, with its colon; empty for a fetched class file.
    std::string_view scheme;
    // What follows the scheme (the whole entry for a fetched file).
    std::string_view code;
    // The class file's URL text and bytes when it was fetched.
    std::string_view codeBase;
    std::span<const uint8_t> classBytes;
};

// What the Script node needs of the script hosts above it. Filled by the hosts' install function
// during the engine's assembly, checked and published; read-only afterwards, from any thread.
class ScriptHooks {
public:
    // An implementation for the entry, or null when it does not load (the node tries its next
    // entry). Browser thread.
    using HostedFactory = std::unique_ptr<ScriptImplementation> (*)(
        ScriptNode& node, const HostedScriptEntry& entry, BrowserKey browser);

    ScriptHooks() = default;
    ScriptHooks(const ScriptHooks&) = delete;
    ScriptHooks& operator=(const ScriptHooks&) = delete;

    void SetHostedFactory(HostedFactory factory) { m_hostedFactory = factory; }
    // Asserts that the hosts are there.
    void CheckComplete() const;

    HostedFactory GetHostedFactory() const { return m_hostedFactory; }

    static const ScriptHooks& Get();
    static bool IsPublished();
    // Hooks published before stay alive.
    static void Publish(std::unique_ptr<ScriptHooks> hooks);

private:
    HostedFactory m_hostedFactory = nullptr;
};

} // namespace orbisk
