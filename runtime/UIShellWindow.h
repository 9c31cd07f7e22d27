#pragma once

#include "core/ErrorReporter.h"
#include "runtime/UIFilters.h"
#include "runtime/UIHost.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

// A display option that a world sets for its browser (the #BrowserSettings node), with the values
// the user interface takes: quality 2 smooth, 1 flat, 0 wireframe, and while moving also 3, no
// change; the others 1 on, 0 off.
enum class BrowserSetting : int32_t {
    kQuality,
    kQualityWhenMoving,
    kShowDashboard,
    kFullColor,
    kDithering,
    kPopupMenu,
    kAutoRotate,
    kHighQualityText,
    kPreventCollisions,
};

// The shell window of one control instance, as the UI-side component sees it. The control
// registers it with UIComponent::RegisterUIWindow when its windows exist and unregisters it before
// it goes. UI thread.
class UIShellWindow {
public:
    virtual ~UIShellWindow() = default;

    // The control object: the browser key of the instance.
    virtual BrowserKey GetHost() const = 0;
    virtual WindowHandle GetWindowHandle() const = 0;

    // A report of this instance reached the console: the dashboard's console button shows it.
    virtual void ShowConsoleSeverity(int severity) = 0;
    // The same report as the console lists it, without its severity's prefix; a window-less
    // host keeps the reason its world did not load.
    virtual void OnConsoleReport(int severity, std::string_view line) { }

    // What the engine tells the window about its world. The control shows them in its viewpoint
    // menu, title and splash screen; nothing here.
    virtual void OnViewpointsCleared() { }
    virtual void OnViewpointAdded(std::string_view description) { }
    virtual void OnCurrentViewpointChanged(std::string_view next, std::string_view previous) { }
    virtual void OnWorldTitle(std::string_view title) { }
    virtual void OnSplashReset() { }
    // A new world is shown (or none, when it could not be read). The UI side then lets the
    // browser draw it.
    virtual void OnWorldLoaded() { }
    // Whether the control's NavigationMode property forces the navigation mode, so that a
    // world's NavigationInfo leaves the mode alone and the user may pick any.
    virtual bool IsNavigationModeForced() const { return false; }
    // The browser's description, from the world's scripts or the host.
    virtual void OnDescription(std::string_view text) { }
    // The browser's first download began (on) or its last one ended (off): the control's
    // loading animation runs in between.
    virtual void AnimateLogo(bool on) { }

    // What the view and the bound NavigationInfo tell the window about navigation: the types
    // the world offers, the mode it starts in, whether the user may switch the headlight and the
    // world's own headlight; the cursor's state and a redraw of the control.
    virtual void OnNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any) { }
    virtual void OnNavigationMode(int32_t mode) { }
    virtual void OnHeadlightEnabled(bool enabled) { }
    virtual void OnWorldHeadlight(bool on) { }
    virtual void OnInvalidateControl() { }
    virtual void OnCursorChanged() { }
    virtual void OnAnchorHover(bool over) { }
    virtual void OnSensorHover(bool over) { }
    // A display option the world sets (but its right-button menu switch, which comes as
    // EnablePopupMenu).
    virtual void OnBrowserSetting(BrowserSetting setting, int32_t value) { }
    // The status line while the pointer is over an Anchor: its description and URL.
    virtual void ShowStatusText(std::string_view text) { }
    virtual void ClearStatusText() { }

    // The switches of the control's user interface that its host sets through the engine: the
    // console, the splash screen, the navigation dashboard (shown only where the world allows
    // it), the right-button menu (also a world's #BrowserSettings asks for it) and the user's
    // navigation.
    virtual void ShowConsole(bool show) { }
    virtual void EnableSplashScreen(bool on) { }
    virtual void ShowDashboard(bool on) { }
    virtual void EnablePopupMenu(bool on) { }
    virtual void EnableNavigation(bool on) { }
    // The host's filters, which the view window calls before it handles an input or a cursor
    // change; null removes the filter. The window does not own them.
    virtual void RegisterInputFilter(InputFilter* filter) { }
    virtual void RegisterCursorFilter(CursorFilter* filter) { }
};

} // namespace orbisk
