/*
 * Stands in for the UI window where the control has none: calls do nothing or answer with an empty
 * value, and Create makes no window.
 */
#include "control/ControlWindowCalls.h"

// The control without a UI window: every call finds none.
namespace orbisk::control::window {

// Null here is the answer callers must expect: the control then has no window to pass on.
UIControlWindow* Create(COrbiskCtrl&, QWidget*, UIOptions&)
{
    return nullptr;
}
void Destroy(UIControlWindow*)
{
}
void Resize(UIControlWindow*, int32_t, int32_t)
{
}
void SetUserMode(UIControlWindow*, bool)
{
}
std::string GetViewpointName(UIControlWindow*)
{
    return {};
}
void SetViewpointByName(UIControlWindow*, std::string_view)
{
}
bool IsConsoleVisible(UIControlWindow*)
{
    return false;
}
void ShowConsole(UIControlWindow*, bool)
{
}
void NextViewpoint(UIControlWindow*)
{
}
void PreviousViewpoint(UIControlWindow*)
{
}
void ShowAbout(UIControlWindow*)
{
}
void RestoreView(UIControlWindow*)
{
}
void StraightenUp(UIControlWindow*)
{
}
void ViewAll(UIControlWindow*)
{
}
void ClearReady(UIControlWindow*)
{
}
void PumpUntilReady(UIControlWindow*)
{
}
// Nothing is loading into a window, so no caller is told to wait.
bool IsReady(UIControlWindow*)
{
    return true;
}

} // namespace orbisk::control::window
