#include "control/view/UIViewEngine.h"

#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <string>

namespace orbisk::control {

namespace {

// Posts an operation to the running system's browser component; nothing when none runs.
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

void UIViewEngineLink::MouseDown(BrowserKey key, int32_t x, int32_t y, uint32_t flags)
{
    PostToBrowser<ViewInput::MouseDown>(key, x, y, flags);
}

void UIViewEngineLink::MouseUp(BrowserKey key, int32_t x, int32_t y)
{
    PostToBrowser<ViewInput::MouseUp>(key, x, y);
}

void UIViewEngineLink::MouseMove(BrowserKey key, int32_t x, int32_t y, uint32_t flags)
{
    PostToBrowser<ViewInput::MouseMove>(key, x, y, flags);
}

void UIViewEngineLink::Resize(BrowserKey key, int32_t width, int32_t height)
{
    PostToBrowser<ViewInput::Resize>(key, width, height);
}

void UIViewEngineLink::Paint(BrowserKey key)
{
    PostToBrowser<ViewInput::Paint>(key);
}

void UIViewEngineLink::DisplayChanged(BrowserKey key)
{
    PostToBrowser<ViewInput::DisplayChanged>(key);
}

void UIViewEngineLink::NavigationInputStart(BrowserKey key, int32_t x, int32_t y, int32_t modifier)
{
    PostToBrowser<ViewInput::NavigationInputStart>(key, x, y, modifier);
}

void UIViewEngineLink::NavigationInputStep(BrowserKey key, int32_t x, int32_t y, int32_t modifier)
{
    PostToBrowser<ViewInput::NavigationInputStep>(key, x, y, modifier);
}

void UIViewEngineLink::NavigationInputEnd(BrowserKey key)
{
    PostToBrowser<ViewInput::NavigationInputEnd>(key);
}

void UIViewEngineLink::SetNavigationSpeed(BrowserKey key, float speed)
{
    PostToBrowser<ViewOptions::SetNavigationSpeed>(key, speed);
}

void UIViewEngineLink::SetGraphicsMode(BrowserKey key, int32_t mode)
{
    PostToBrowser<ViewOptions::SetGraphicsMode>(key, mode);
}

void UIViewEngineLink::SetGraphicsModeWhenMoving(BrowserKey key, int32_t mode)
{
    PostToBrowser<ViewOptions::SetGraphicsModeWhenMoving>(key, mode);
}

void UIViewEngineLink::SetFlag(BrowserKey key, Flag flag, bool on)
{
    switch (flag) {
    case Flag::Headlight:
        return PostToBrowser<ViewOptions::SetHeadlight>(key, on);
    case Flag::FullColor:
        return PostToBrowser<ViewOptions::SetFullColor>(key, on);
    case Flag::Dithering:
        return PostToBrowser<ViewOptions::SetDithering>(key, on);
    case Flag::HighQualityText:
        return PostToBrowser<ViewOptions::SetHighQualityText>(key, on);
    case Flag::PreventCollisions:
        return PostToBrowser<ViewOptions::SetPreventCollisions>(key, on);
    case Flag::LoadTextures:
        return PostToBrowser<ViewOptions::SetLoadTextures>(key, on);
    case Flag::AutoRotate:
        return PostToBrowser<ViewOptions::SetAutoRotate>(key, on);
    }
}

void UIViewEngineLink::SetNavigationMode(BrowserKey key, int32_t mode)
{
    PostToBrowser<ViewOptions::SetNavigationMode>(key, mode);
}

void UIViewEngineLink::View(BrowserKey key, ViewStep step)
{
    switch (step) {
    case ViewStep::Next:
        return PostToBrowser<ViewOptions::NextViewpoint>(key);
    case ViewStep::Previous:
        return PostToBrowser<ViewOptions::PreviousViewpoint>(key);
    case ViewStep::StraightenUp:
        return PostToBrowser<ViewOptions::StraightenUp>(key);
    case ViewStep::ViewAll:
        return PostToBrowser<ViewOptions::ViewAll>(key);
    case ViewStep::Restore:
        return PostToBrowser<ViewOptions::RestoreView>(key);
    }
}

void UIViewEngineLink::BindViewpointByDescription(BrowserKey key, std::string_view description)
{
    PostToBrowser<ViewOptions::BindViewpointByDescription>(key, std::string(description));
}

void UIViewEngineLink::NavigateUrl(BrowserKey key, std::string_view url)
{
    if (UIComponent* ui = RunningUIComponent())
        ui->Post<UIRequest::NavigateUrl>(
            key, url, NavigationParameters { "target=_blank" }, NavigationSource::Control);
}

void UIViewEngineLink::OpenHelpFile(BrowserKey key, std::string_view path)
{
    if (UIComponent* ui = RunningUIComponent())
        ui->Post<UIConsole::ConsoleLine>(kSeverityInfo,
            "There is no viewer for the help file " + std::string(path)
                + "; HTML help pages open in the web browser.");
}

void UIViewEngineLink::RunUIQueue()
{
    if (UIComponent* ui = RunningUIComponent())
        ui->Run();
}

} // namespace orbisk::control
