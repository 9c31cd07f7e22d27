#include "render/RenderLayer.h"

#include "platform/rm/RmContext.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "runtime/EngineAssembly.h"

namespace orbisk {

namespace {

// Direct3DRMCreate reports a device that cannot draw itself; the engine then runs without
// drawing.
bool StartRenderer()
{
    CreateD3drmObject();
    RmContext* object = D3drmProcessObject();
    return object && object->HasGl();
}

void EndRenderer()
{
    D3drmSetProcessObject(nullptr);
}

// The view of one browser with the render-scene context it owns. Until view windows present
// frames, every view draws into a window-less device of the window's size.
class BrowserRenderView final : public NavigationView {
public:
    BrowserRenderView(int32_t width, int32_t height, const RenderSettings* settings)
        : NavigationView(nullptr, width, height, settings)
    {
        SetSceneContext(&m_context);
        ResetScene();
    }
    ~BrowserRenderView() override
    {
        ReleaseWorld();
        m_context.Clear();
    }

private:
    RenderSceneContext m_context;
};

std::unique_ptr<BrowserView> CreateView(WindowHandle window, int32_t width, int32_t height,
    std::shared_ptr<const RenderSettings> settings)
{
    return std::make_unique<BrowserRenderView>(width, height, settings.get());
}

} // namespace

void InstallRender(EngineAssembly& engine)
{
    RuntimeHooks::Renderer renderer;
    renderer.start = &StartRenderer;
    renderer.end = &EndRenderer;
    renderer.createView = &CreateView;
    engine.runtime->SetRenderer(renderer);
}

} // namespace orbisk
