#include "render/RenderLayer.h"

#include "platform/rm/RmContext.h"
#include "render/D3drm.h"
#include "runtime/EngineAssembly.h"

#include <filesystem>
#include <string>

namespace orbisk {

namespace {

// Direct3DRMCreate reports a device that cannot draw itself; the engine then runs without
// drawing.
bool StartRenderer()
{
    if (!D3drmProcessObject()) {
        RmContext* object = nullptr;
        Direct3DRMCreate(&object);
        D3drmSetProcessObject(object);
        if (object)
            object->Release();
    }
    std::error_code error;
    const std::string directory = std::filesystem::current_path(error).string();
    D3drmSetSearchPath(error ? "" : directory.c_str());
    RmContext* object = D3drmProcessObject();
    return object && object->HasGl();
}

void EndRenderer()
{
    D3drmSetProcessObject(nullptr);
}

} // namespace

void InstallRender(EngineAssembly& engine)
{
    RuntimeHooks::Renderer renderer;
    renderer.start = &StartRenderer;
    renderer.end = &EndRenderer;
    engine.runtime->SetRenderer(renderer);
}

} // namespace orbisk
