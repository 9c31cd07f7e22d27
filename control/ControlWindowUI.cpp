/*
 * Carries the control's window calls over to the real UI classes. Create builds a UIControlWindow
 * inside the control's own window, the other calls forward to it, and Destroy takes it down again.
 * The window pointer is used without a check, so it must come from Create and not have been
 * destroyed. Console lines take a separate way, through a sink that needs no window.
 */
#include "control/COrbiskCtrl.h"
#include "control/ControlWindowCalls.h"
#include "control/HostServices.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIControlWindow.h"
#include "control/view/UIViewWindow.h"

namespace orbisk::control::window {

ConsoleSink& Console()
{
    class ConsoleWindowSink final : public ConsoleSink {
    public:
        void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override
        {
            UIConsoleDialog::AddMessage(severity, text, bringUp);
        }
    };
    // One sink serves the whole process, so the reference returned stays good while windows come
    // and go.
    static ConsoleWindowSink sink;
    return sink;
}

// The control must already hold its browser port, because GetPort dereferences it. The size of 100
// by 100 lasts only until the first Resize. The options are set before the contents are created,
// so that they are there for the contents to use.
UIControlWindow* Create(COrbiskCtrl& control, QWidget* parent, UIOptions& options)
{
    UIWindowServices services;
    services.port = &control.GetPort();
    auto* window = new UIControlWindow(&control, parent, services);
    window->setGeometry(0, 0, 100, 100);
    window->setWindowTitle(QStringLiteral("Orbisk"));
    window->show();
    window->SetOptions(&options);
    window->CreateContents();
    return window;
}

// The contents go first, while the window object is still whole. Deleting a child widget also
// takes it off its parent's list, so Qt does not delete it a second time.
void Destroy(UIControlWindow* window)
{
    window->DestroyContents();
    delete window;
}

void Resize(UIControlWindow* window, int32_t width, int32_t height)
{
    window->resize(width, height);
}

void SetUserMode(UIControlWindow* window, bool userMode)
{
    window->SetUserMode(userMode);
}

std::string GetViewpointName(UIControlWindow* window)
{
    return window->GetViewpointName();
}

void SetViewpointByName(UIControlWindow* window, std::string_view name)
{
    window->SetViewpointByName(name);
}

bool IsConsoleVisible(UIControlWindow* window)
{
    return window->IsConsoleVisible();
}

void ShowConsole(UIControlWindow* window, bool show)
{
    window->ShowConsole(show);
}

void NextViewpoint(UIControlWindow* window)
{
    window->NextViewpoint();
}

void PreviousViewpoint(UIControlWindow* window)
{
    window->PreviousViewpoint();
}

void ShowAbout(UIControlWindow* window)
{
    window->ShowAbout();
}

void RestoreView(UIControlWindow* window)
{
    window->RestoreView();
}

void StraightenUp(UIControlWindow* window)
{
    window->StraightenUp();
}

void ViewAll(UIControlWindow* window)
{
    window->ViewAll();
}

bool Command(UIControlWindow* window, int32_t id)
{
    // The view window's own commands first, then the UI window's, as the menu routes them.
    if (UIViewWindow* view = window->GetViewWindow())
        return view->OnCommand(id);
    // Reached only while there is no view window.
    return window->OnCommand(id);
}

void ClearReady(UIControlWindow* window)
{
    window->ClearReady();
}

void KeepShownWorld(UIControlWindow* window)
{
    window->KeepShownWorld();
}

// False means that the limit ran out first; without a limit the wait has no time bound.
bool PumpUntilReady(UIControlWindow* window, std::optional<std::chrono::milliseconds> limit)
{
    return window->PumpUntilReady(limit);
}

bool IsReady(UIControlWindow* window)
{
    return window->IsWorldReady();
}

} // namespace orbisk::control::window
