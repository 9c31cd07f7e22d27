#pragma once

#include "render/DecodedImageSource.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"

#include <memory>

namespace orbisk {

class RmPresentTarget;

// The view of one browser, as the browser component drives it: the navigation view with the
// render-scene context it owns, presenting every frame it renders to its window (a view without
// one renders into memory). Its notices go to the browser's UI side, its clock is the world's and
// its textures come through the browser's context. Browser thread, with the instance lock held.
class BrowserRenderView final : public NavigationView {
public:
    BrowserRenderView(
        RmPresentTarget* window, int32_t width, int32_t height, const RenderSettings* settings);
    ~BrowserRenderView() override;

    // The view joins its browser: the navigation tells the browser's UI side, runs on the
    // world's clock and binds the world's first viewpoint again on restore.
    void SetWorldState(WorldState* worldState) override;

private:
    class Notices;

    std::unique_ptr<Notices> m_notices;
    RenderSceneContext m_context;
    DecodedImageSource m_images;
};

} // namespace orbisk
