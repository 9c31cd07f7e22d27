#pragma once

#include <cstdint>

class QKeyEvent;

namespace orbisk::control {

// What the 3-D view window needs of the UI window that created it: the mode buttons, the
// dashboard's visibility, the commands it does not handle itself and the windows the UI window
// owns (console, About box, printing). UI thread.
class UIViewOwner {
public:
    // Checks the mode button of the view window's current navigation mode, unchecks the others.
    virtual void UpdateModeButtons() = 0;
    virtual bool IsDashboardVisible() const = 0;
    // A command the view window does not handle (the dashboard switch, world properties); answers
    // whether it was handled.
    virtual bool OnViewCommand(int32_t id) = 0;
    // A left double click in the view: nothing in this system.
    virtual void OnViewDoubleClick() { }
    // The Delete key and the print command, queued for the UI window.
    virtual void PostDeleteKey() { }
    virtual void PostPrint() = 0;
    // The console: shown or hidden, toggled; a key the view window received while the console is
    // in front goes there (answers whether it did).
    virtual void ShowConsole(bool show) = 0;
    virtual void ToggleConsole() = 0;
    virtual bool ForwardKeyToConsole(QKeyEvent* event) { return false; }
    // The About box, modal.
    virtual void ShowAbout() = 0;

protected:
    ~UIViewOwner() = default;
};

} // namespace orbisk::control
