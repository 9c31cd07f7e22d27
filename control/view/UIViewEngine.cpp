/*
 * Turns calls about the 3-D view into typed messages. Input, display and option calls go to the
 * browser through PostToBrowser, one message type per action, with their values passed on
 * unchanged. Addresses and help messages are posted to the running UI component instead, and
 * RunUIQueue runs that component; without one, these calls do nothing. NavigateUrl is the only
 * method here that uses its BrowserKey.
 */
#include "control/view/UIViewEngine.h"

#include "runtime/BrowserApi.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <string>

namespace orbisk::control {

void UIViewEngineLink::MouseDown(BrowserKey, int32_t x, int32_t y, uint32_t flags)
{
    PostToBrowser<ViewInput::MouseDown>(x, y, flags);
}

void UIViewEngineLink::MouseUp(BrowserKey, int32_t x, int32_t y)
{
    PostToBrowser<ViewInput::MouseUp>(x, y);
}

void UIViewEngineLink::MouseMove(BrowserKey, int32_t x, int32_t y, uint32_t flags)
{
    PostToBrowser<ViewInput::MouseMove>(x, y, flags);
}

void UIViewEngineLink::Resize(BrowserKey, int32_t width, int32_t height)
{
    PostToBrowser<ViewInput::Resize>(width, height);
}

void UIViewEngineLink::Paint(BrowserKey)
{
    PostToBrowser<ViewInput::Paint>();
}

void UIViewEngineLink::DisplayChanged(BrowserKey)
{
    PostToBrowser<ViewInput::DisplayChanged>();
}

// A navigation gesture is sent as a start, its steps and an end. Start and step carry the pointer
// position and modifier, while the end carries no data.
void UIViewEngineLink::NavigationInputStart(BrowserKey, int32_t x, int32_t y, int32_t modifier)
{
    PostToBrowser<ViewInput::NavigationInputStart>(x, y, modifier);
}

void UIViewEngineLink::NavigationInputStep(BrowserKey, int32_t x, int32_t y, int32_t modifier)
{
    PostToBrowser<ViewInput::NavigationInputStep>(x, y, modifier);
}

void UIViewEngineLink::NavigationInputEnd(BrowserKey)
{
    PostToBrowser<ViewInput::NavigationInputEnd>();
}

void UIViewEngineLink::SetNavigationSpeed(BrowserKey, float speed)
{
    PostToBrowser<ViewOptions::SetNavigationSpeed>(speed);
}

void UIViewEngineLink::SetGraphicsMode(BrowserKey, int32_t mode)
{
    PostToBrowser<ViewOptions::SetGraphicsMode>(mode);
}

void UIViewEngineLink::SetGraphicsModeWhenMoving(BrowserKey, int32_t mode)
{
    PostToBrowser<ViewOptions::SetGraphicsModeWhenMoving>(mode);
}

// Each flag has its own message type, so the switch maps the run-time value to a compile-time one.
// There is no default: a new Flag needs its own case here, or it posts nothing.
void UIViewEngineLink::SetFlag(BrowserKey, Flag flag, bool on)
{
    switch (flag) {
    case Flag::Headlight:
        return PostToBrowser<ViewOptions::SetHeadlight>(on);
    case Flag::FullColor:
        return PostToBrowser<ViewOptions::SetFullColor>(on);
    case Flag::Dithering:
        return PostToBrowser<ViewOptions::SetDithering>(on);
    case Flag::HighQualityText:
        return PostToBrowser<ViewOptions::SetHighQualityText>(on);
    case Flag::PreventCollisions:
        return PostToBrowser<ViewOptions::SetPreventCollisions>(on);
    case Flag::LoadTextures:
        return PostToBrowser<ViewOptions::SetLoadTextures>(on);
    case Flag::AutoRotate:
        return PostToBrowser<ViewOptions::SetAutoRotate>(on);
    }
}

void UIViewEngineLink::SetNavigationMode(BrowserKey, int32_t mode)
{
    PostToBrowser<ViewOptions::SetNavigationMode>(mode);
}

// Like SetFlag, this picks a message type per value, but the messages carry no arguments. A new
// ViewStep needs a case of its own to have any effect.
void UIViewEngineLink::View(BrowserKey, ViewStep step)
{
    switch (step) {
    case ViewStep::Next:
        return PostToBrowser<ViewOptions::NextViewpoint>();
    case ViewStep::Previous:
        return PostToBrowser<ViewOptions::PreviousViewpoint>();
    case ViewStep::StraightenUp:
        return PostToBrowser<ViewOptions::StraightenUp>();
    case ViewStep::ViewAll:
        return PostToBrowser<ViewOptions::ViewAll>();
    case ViewStep::Restore:
        return PostToBrowser<ViewOptions::RestoreView>();
    }
}

void UIViewEngineLink::BindViewpointByDescription(BrowserKey, std::string_view description)
{
    // The text is copied into a string because a string_view does not own its characters, and the
    // caller's buffer may be gone when the message is handled.
    PostToBrowser<ViewOptions::BindViewpointByDescription>(std::string(description));
}

// The key goes along with the request, as do a target of _blank, which in HTML names a new window,
// and NavigationSource::Control as the origin.
void UIViewEngineLink::NavigateUrl(BrowserKey key, std::string_view url)
{
    if (UIComponent* ui = UIComponent::Running())
        ui->Post<UIRequest::NavigateUrl>(
            key, url, NavigationParameters { "target=_blank" }, NavigationSource::Control);
}

// Opens nothing: the path only appears in an information line for the console, so the user learns
// why no help came up.
void UIViewEngineLink::OpenHelpFile(BrowserKey, std::string_view path)
{
    if (UIComponent* ui = UIComponent::Running())
        ui->Post<UIConsole::ConsoleLine>(kSeverityInfo,
            "There is no viewer for the help file " + std::string(path)
                + "; HTML help pages open in the web browser.");
}

void UIViewEngineLink::RunUIQueue()
{
    // Running is asked again on each call and its result is not kept, so a component that has
    // stopped is simply skipped.
    if (UIComponent* ui = UIComponent::Running())
        ui->Run();
}

} // namespace orbisk::control
