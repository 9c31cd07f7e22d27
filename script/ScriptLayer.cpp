/*
 * Adds Script nodes to the engine's scene hooks and a VsGlobalSlot to its runtime hooks.
 */
#include "script/ScriptLayer.h"

#include "script/ScriptNode.h"
#include "script/VsGlobal.h"

namespace orbisk {

void InstallScript(EngineAssembly& engine)
{
    engine.Hooks<SceneHooks>().RegisterNodeClass(ScriptNode::kClass);
    engine.Hooks<RuntimeHooks>().DeclareBrowserSlot<VsGlobalSlot>();
}

} // namespace orbisk
