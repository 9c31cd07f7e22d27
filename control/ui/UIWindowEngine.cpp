/*
 * Passes a UI window's calls on by two routes. Window registration, focus and queue runs go
 * straight to the UI component, which is looked up again at each call, so no pointer to it is kept
 * between calls. View and option requests are posted through m_port and are dropped when that is
 * null.
 */
#include "control/ui/UIWindowEngine.h"

#include "runtime/BrowserApi.h"
#include "runtime/UIComponent.h"

namespace orbisk::control {

void UIWindowEngineLink::RegisterUIWindow(orbisk::UIShellWindow* window, WindowHandle topLevelWindow)
{
    if (UIComponent* ui = UIComponent::Running())
        ui->RegisterUIWindow(window, topLevelWindow);
}

void UIWindowEngineLink::UnregisterUIWindow(orbisk::UIShellWindow* window)
{
    if (UIComponent* ui = UIComponent::Running())
        ui->UnregisterUIWindow(window);
}

void UIWindowEngineLink::SetLastFocusedWindow(orbisk::UIShellWindow* window)
{
    if (UIComponent* ui = UIComponent::Running())
        ui->SetLastFocusedWindow(window);
}

void UIWindowEngineLink::RunUIQueue()
{
    if (UIComponent* ui = UIComponent::Running())
        ui->Run();
}

// Speaks for the UI component alone: it can be true while a null m_port still drops the posted
// requests.
bool UIWindowEngineLink::IsRunning() const
{
    return UIComponent::Running() != nullptr;
}

// The key goes unused, as the request goes out through m_port whatever the key; the settings
// pointer is moved along, not copied.
void UIWindowEngineLink::AttachView(BrowserKey, RmPresentTarget* target, int width, int height,
    std::shared_ptr<const RenderSettings> settings)
{
    PostToBrowser<BrowserControl::AttachView>(
        target, int32_t(width), int32_t(height), std::move(settings));
}

void UIWindowEngineLink::SetRenderSettings(
    BrowserKey, std::shared_ptr<const RenderSettings> settings)
{
    PostToBrowser<ViewOptions::SetRenderSettings>(std::move(settings));
}

void UIWindowEngineLink::SetUseAcceleration(BrowserKey, bool on)
{
    PostToBrowser<ViewOptions::SetUseAcceleration>(on);
}

void UIWindowEngineLink::ReapplyNavigationInfo(BrowserKey)
{
    PostToBrowser<BrowserControl::ReapplyNavigationInfo>();
}

void UIWindowEngineLink::SetAutoRotateAll(bool on)
{
    PostToBrowser<ViewOptions::SetAutoRotateAll>(on);
}

void UIWindowEngineLink::SetUseAccelerationAll(bool on)
{
    PostToBrowser<ViewOptions::SetUseAccelerationAll>(on);
}

void UIWindowEngineLink::SetJoystickAll(bool on)
{
    PostToBrowser<ViewOptions::SetJoystickAll>(on);
}

} // namespace orbisk::control
