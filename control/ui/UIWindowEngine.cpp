#include "control/ui/UIWindowEngine.h"

#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"

namespace orbisk::control {

namespace {

template <typename Op, typename... A> void PostToBrowser(BrowserKey key, A&&... arguments)
{
    MwSystem* system = MwSystem::Instance();
    if (system && system->GetBrowserComponent())
        system->GetBrowserComponent()->Post<Op>(key, std::forward<A>(arguments)...);
}

UIComponent* RunningUIComponent()
{
    MwSystem* system = MwSystem::Instance();
    return system ? system->GetUIComponent() : nullptr;
}

} // namespace

void UIWindowEngineLink::RegisterUIWindow(orbisk::UIWindow* window, WindowHandle topLevelWindow)
{
    if (UIComponent* ui = RunningUIComponent())
        ui->RegisterUIWindow(window, topLevelWindow);
}

void UIWindowEngineLink::UnregisterUIWindow(orbisk::UIWindow* window)
{
    if (UIComponent* ui = RunningUIComponent())
        ui->UnregisterUIWindow(window);
}

void UIWindowEngineLink::SetLastFocusedWindow(orbisk::UIWindow* window)
{
    if (UIComponent* ui = RunningUIComponent())
        ui->SetLastFocusedWindow(window);
}

void UIWindowEngineLink::RunUIQueue()
{
    if (UIComponent* ui = RunningUIComponent())
        ui->Run();
}

bool UIWindowEngineLink::IsRunning() const { return MwSystem::Instance() != nullptr; }

void UIWindowEngineLink::AttachView(BrowserKey key, RmPresentTarget* target, int width, int height,
    std::shared_ptr<const RenderSettings> settings)
{
    PostToBrowser<BrowserControl::AttachView>(
        key, target, int32_t(width), int32_t(height), std::move(settings));
}

void UIWindowEngineLink::SetRenderSettings(
    BrowserKey key, std::shared_ptr<const RenderSettings> settings)
{
    PostToBrowser<ViewOptions::SetRenderSettings>(key, std::move(settings));
}

void UIWindowEngineLink::SetUseAcceleration(BrowserKey key, bool on)
{
    PostToBrowser<ViewOptions::SetUseAcceleration>(key, on);
}

void UIWindowEngineLink::ReapplyNavigationInfo(BrowserKey key)
{
    PostToBrowser<BrowserControl::ReapplyNavigationInfo>(key);
}

void UIWindowEngineLink::SetAutoRotateAll(bool on)
{
    PostToBrowser<ViewOptions::SetAutoRotateAll>(nullptr, on);
}

void UIWindowEngineLink::SetUseAccelerationAll(bool on)
{
    PostToBrowser<ViewOptions::SetUseAccelerationAll>(nullptr, on);
}

void UIWindowEngineLink::SetJoystickAll(bool on)
{
    PostToBrowser<ViewOptions::SetJoystickAll>(nullptr, on);
}

} // namespace orbisk::control
