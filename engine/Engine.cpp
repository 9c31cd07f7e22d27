#include "engine/Engine.h"

#include "bridge/BridgeLayer.h"
#include "eai/VrmlBrowserHost.h"
#include "hosts/HostsLayer.h"
#include "loading/LoadingLayer.h"
#include "nodes/NodesLayer.h"
#include "render/RenderLayer.h"
#include "script/ScriptHooks.h"
#include "script/ScriptLayer.h"

namespace orbisk {

void AssembleEngine(std::span<const LayerInstall> standIns)
{
    EngineAssembly engine;
    // The hook set of every layer that the layers above it fill; each is declared in its own
    // layer's folder.
    engine.Declare<SceneHooks>();
    engine.Declare<RuntimeHooks>();
    engine.Declare<ScriptHooks>();
    InstallSceneGraph(engine.Hooks<SceneHooks>());
    InstallRuntime(engine);
    InstallLoading(engine);
    InstallRender(engine);
    InstallNodes(engine);
    InstallScript(engine);
    InstallBridge(engine);
    InstallAuthoring(engine);
    InstallHosts(engine);
    for (LayerInstall standIn : standIns)
        standIn(engine);
    engine.Publish();
}

} // namespace orbisk
