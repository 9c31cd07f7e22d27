#include "engine/Engine.h"

#include "loading/LoadingLayer.h"
#include "render/RenderLayer.h"

namespace orbisk {

void AssembleEngine(std::span<const LayerInstall> standIns)
{
    EngineAssembly engine;
    InstallSceneGraph(*engine.scene);
    InstallRuntime(engine);
    InstallLoading(engine);
    InstallRender(engine);
    for (LayerInstall standIn : standIns)
        standIn(engine);
    PublishEngine(engine);
}

} // namespace orbisk
