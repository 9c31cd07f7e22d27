#include "engine/Engine.h"

#include "loading/LoadingLayer.h"
#include "nodes/NodesLayer.h"
#include "render/RenderLayer.h"

namespace orbisk {

void AssembleEngine(std::span<const LayerInstall> standIns)
{
    EngineAssembly engine;
    InstallSceneGraph(*engine.scene);
    InstallRuntime(engine);
    InstallLoading(engine);
    InstallRender(engine);
    InstallNodes(engine);
    for (LayerInstall standIn : standIns)
        standIn(engine);
    PublishEngine(engine);
}

} // namespace orbisk
