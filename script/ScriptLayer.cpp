#include "script/ScriptLayer.h"

#include "script/ScriptNode.h"

namespace orbisk {

void InstallScript(EngineAssembly& engine)
{
    engine.Hooks<SceneHooks>().RegisterNodeClass(ScriptNode::kClass);
}

} // namespace orbisk
