/*
 * Chooses, by the scheme of a Script node's url entry, which implementation is to run it, and
 * gives the engine that choice together with the maker of the script host component. InstallHosts
 * only registers the two makers; nothing is made until the engine calls them.
 */
#include "hosts/HostsLayer.h"

#include "hosts/ActiveScriptImplementation.h"
#include "hosts/ComScriptImplementation.h"
#include "hosts/JavaScriptImplementation.h"
#include "hosts/ScriptHostComponent.h"
#include "script/ScriptHooks.h"

namespace orbisk {

namespace {

std::unique_ptr<ScriptImplementation> MakeHostedImplementation(
    ScriptNode& node, const HostedScriptEntry& entry, BrowserKey browser)
{
    if (entry.scheme == "jscript:" || entry.scheme == "vbscript:") {
        const ActiveScriptLanguage language = entry.scheme == "jscript:"
            ? ActiveScriptLanguage::JScript
            : ActiveScriptLanguage::VBScript;
        return std::make_unique<ActiveScriptImplementation>(node, entry.code, language, browser);
    }
    if (entry.scheme == "clsid:")
        return std::make_unique<ComScriptImplementation>(node, entry.code, browser);
    // An entry without a scheme is taken for Java as well. The whole entry is passed on, since
    // this implementation also reads its code base and class bytes.
    if (entry.scheme == "java:" || entry.scheme == "javabc:" || entry.scheme.empty())
        return std::make_unique<JavaScriptImplementation>(node, entry, browser);
    return nullptr;
}

} // namespace

void InstallHosts(EngineAssembly& engine)
{
    engine.Hooks<ScriptHooks>().SetHostedFactory(&MakeHostedImplementation);
    engine.Hooks<RuntimeHooks>().SetComponentFactory(MwSystem::kScriptHostSlot,
        [] { return std::unique_ptr<MwComponent>(new ScriptHostComponent); });
}

} // namespace orbisk
