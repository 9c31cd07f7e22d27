#include "render/RenderLayer.h"

#include "render/BrowserRenderView.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "runtime/EngineAssembly.h"

namespace orbisk {

namespace {

// The GL context starts with the first view's device, which reports a process that cannot
// draw; the engine then runs without drawing. A process without views never starts it.
bool StartRenderer()
{
    CreateD3drmObject();
    return D3drmProcessObject() != nullptr;
}

void EndRenderer()
{
    D3drmSetProcessObject(nullptr);
}

std::unique_ptr<BrowserView> CreateView(RmPresentTarget* window, int32_t width, int32_t height,
    std::shared_ptr<const RenderSettings> settings)
{
    return std::make_unique<BrowserRenderView>(window, width, height, settings.get());
}

} // namespace

void InstallRender(EngineAssembly& engine)
{
    RuntimeHooks::Renderer renderer;
    renderer.start = &StartRenderer;
    renderer.end = &EndRenderer;
    renderer.createView = &CreateView;
    engine.Hooks<RuntimeHooks>().SetRenderer(renderer);
}

} // namespace orbisk
