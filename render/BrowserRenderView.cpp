/*
 * Joins the navigation view of one browser to its world, user interface and textures. The
 * constructor gives the scene context its image source and the view its context before it resets
 * the scene. SetWorldState then supplies what depends on the world: the account, the browser key
 * for the notices, the clock and the viewpoint rebinder. Navigation callbacks go through Notices
 * to the browser's UI component.
 */
#include "render/BrowserRenderView.h"

#include "core/EventManager.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <functional>

namespace orbisk {

// What the navigation tells the user interface, posted to the UI side for the browser.
class BrowserRenderView::Notices final : public NavigationUi {
public:
    void SetBrowser(BrowserKey browserKey, MwSystem* system)
    {
        m_browserKey = browserKey;
        m_system = system;
    }

    void NavigationTypesChanged(
        int32_t walk, int32_t fly, int32_t examine, int32_t none, int32_t any) override
    {
        Post([&](UIComponent& ui) {
            ui.Post<UINotice::NavigationTypesChanged>(m_browserKey, walk, fly, examine, none, any);
        });
    }
    void HeadlightEnabledChanged(bool enabled) override
    {
        Post([&](UIComponent& ui) {
            ui.Post<UINotice::HeadlightEnabledChanged>(m_browserKey, enabled);
        });
    }
    void AnchorHoverChanged(bool over) override
    {
        Post([&](UIComponent& ui) { ui.Post<UINotice::AnchorHoverChanged>(m_browserKey, over); });
    }
    void SensorHoverChanged(bool over) override
    {
        Post([&](UIComponent& ui) { ui.Post<UINotice::SensorHoverChanged>(m_browserKey, over); });
    }
    void CursorChanged() override
    {
        Post([&](UIComponent& ui) { ui.Post<UINotice::CursorChanged>(m_browserKey); });
    }
    void NavigationModeChanged(int32_t mode) override
    {
        Post(
            [&](UIComponent& ui) { ui.Post<UINotice::NavigationModeChanged>(m_browserKey, mode); });
    }
    void InvalidateControl() override
    {
        Post([&](UIComponent& ui) { ui.Post<UINotice::InvalidateControl>(m_browserKey); });
    }

private:
    // Nothing before the view belongs to a browser of an engine.
    void Post(const std::function<void(UIComponent&)>& post) const
    {
        // A missing key, engine or UI component drops the notice. The callback runs before Post
        // returns, so the callers' lambdas can capture their arguments by reference.
        if (UIComponent* ui = m_browserKey && m_system ? m_system->GetUIComponent() : nullptr)
            post(*ui);
    }

    BrowserKey m_browserKey = nullptr;
    MwSystem* m_system = nullptr;
};

BrowserRenderView::BrowserRenderView(
    RmPresentTarget* window, int32_t width, int32_t height, const RenderSettings* settings)
    : NavigationView(window, width, height, settings)
    , m_notices(std::make_unique<Notices>())
{
    m_context.SetImageSource(&m_images);
    SetSceneContext(&m_context);
    ResetScene();
}

BrowserRenderView::~BrowserRenderView()
{
    // The members are destroyed before the base class, so the view has to let go of the notices
    // and the world here, while they still exist.
    SetUi(nullptr);
    ReleaseWorld();
    m_context.Clear();
}

void BrowserRenderView::SetWorldState(WorldState* worldState)
{
    NavigationView::SetWorldState(worldState);
    m_context.SetAccount(
        worldState ? BrowserContext::AccountOf(worldState->GetBrowserKey()) : nullptr);
    // The notices learn their browser before the view starts to use them. Without a world the key,
    // the engine and the view's UI all become null.
    m_notices->SetBrowser(worldState ? worldState->GetBrowserKey() : nullptr,
        worldState ? worldState->GetSystem() : nullptr);
    SetUi(worldState ? m_notices.get() : nullptr);
    // Both callbacks read m_worldState at each call instead of capturing the argument, so they
    // follow a later change of world. Without one the time is 0 and no viewpoint is rebound.
    SetSceneClock([this] { return m_worldState ? m_worldState->GetEventManager().GetNow() : 0.0; });
    SetFirstViewpointRebinder(
        [this] { return m_worldState && m_worldState->RebindFirstViewpoint(); });
}

} // namespace orbisk
