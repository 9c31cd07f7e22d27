#pragma once

#include "runtime/AnchorNavigation.h"
#include "runtime/FieldTargets.h"
#include "runtime/MwCall.h"
#include "runtime/ReportArguments.h"
#include "runtime/UIComponent.h"
#include "runtime/UIFilters.h"
#include "runtime/UIShellWindow.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

// What the UI-side component does for the engine and the host, one declaration per operation:
// its name, how it travels, and the handler whose parameters and result are its arguments and
// answer. Post<Op> and Call<Op> of UIComponent send them, from any thread:
//
//     ui.Post<UINotice::WorldTitle>(browserKey, "Title");
//
// Texts are copied and counted objects held until the UI thread has handled the request.

// Forwards an operation to the UI window of the browser it names; a request for a browser
// without a window (or for none) goes nowhere.
template <auto Method> struct UIWindowHandler;

template <typename... P, void (UIShellWindow::*Method)(P...)> struct UIWindowHandler<Method> {
    static constexpr auto kHandler = &UIComponent::ToWindow<Method, P...>;
};

} // namespace orbisk

// Declares the operation Name of the UI-side component that calls the UIShellWindow member Method
// of the named browser's window with the arguments after the browser key.
#define ORBISK_UI_WINDOW_OP(Name, Method)                                                          \
    struct Name : ::orbisk::MwOp<::orbisk::UIComponent, ::orbisk::MwPosted,                        \
                      ::orbisk::UIWindowHandler<&::orbisk::UIShellWindow::Method>::kHandler> {     \
        static constexpr const char* kName = "Mw" #Name "Message";                                 \
    }

namespace orbisk {

// The engine's notices about a browser's world and view, for its UI window.
struct UINotice {
    ORBISK_UI_WINDOW_OP(ViewpointsCleared, OnViewpointsCleared);
    ORBISK_UI_WINDOW_OP(ViewpointAdded, OnViewpointAdded);
    ORBISK_UI_WINDOW_OP(CurrentViewpointChanged, OnCurrentViewpointChanged);
    ORBISK_UI_WINDOW_OP(WorldTitle, OnWorldTitle);
    ORBISK_UI_WINDOW_OP(SplashReset, OnSplashReset);
    // The window has seen the world loaded: from then on the browser draws it.
    ORBISK_OP(UIComponent, WorldLoaded, MwPosted, OnWorldLoaded);
    // The world a link led to (from the first URL) could not be read: the world shown stays, the
    // one loaded from the second URL.
    ORBISK_OP(UIComponent, WorldKept, MwPosted, OnWorldKept);
    ORBISK_UI_WINDOW_OP(Description, OnDescription);
    // The pointer entered an Anchor (its description and URL) or left it.
    ORBISK_UI_WINDOW_OP(AnchorStatus, ShowStatusText);
    ORBISK_UI_WINDOW_OP(ClearAnchorStatus, ClearStatusText);
    // The view's and the bound NavigationInfo's notices about navigation, for the window's mode
    // buttons, commands and cursor.
    ORBISK_UI_WINDOW_OP(NavigationTypesChanged, OnNavigationTypes);
    ORBISK_UI_WINDOW_OP(NavigationModeChanged, OnNavigationMode);
    ORBISK_UI_WINDOW_OP(HeadlightEnabledChanged, OnHeadlightEnabled);
    ORBISK_UI_WINDOW_OP(HeadlightChanged, OnWorldHeadlight);
    ORBISK_UI_WINDOW_OP(InvalidateControl, OnInvalidateControl);
    ORBISK_UI_WINDOW_OP(CursorChanged, OnCursorChanged);
    ORBISK_UI_WINDOW_OP(AnchorHoverChanged, OnAnchorHover);
    ORBISK_UI_WINDOW_OP(SensorHoverChanged, OnSensorHover);
    // The URL loader's notice that a browser's downloads began (on) or have all ended (off).
    ORBISK_UI_WINDOW_OP(LogoAnimation, AnimateLogo);
    // A display option of the world's #BrowserSettings (its right-button menu switch comes as
    // UISwitch::EnablePopupMenu).
    ORBISK_UI_WINDOW_OP(BrowserSettingChanged, OnBrowserSetting);
};

// The host's switches of a control's user interface, for its UI window.
struct UISwitch {
    ORBISK_UI_WINDOW_OP(ShowConsole, ShowConsole);
    ORBISK_UI_WINDOW_OP(EnableSplashScreen, EnableSplashScreen);
    // Shows or hides the navigation dashboard.
    ORBISK_UI_WINDOW_OP(EnableToolbar, ShowDashboard);
    ORBISK_UI_WINDOW_OP(EnablePopupMenu, EnablePopupMenu);
    ORBISK_UI_WINDOW_OP(EnableNavigation, EnableNavigation);
    // The filter (null for none) stays the caller's; it must outlive its use by the window.
    ORBISK_UI_WINDOW_OP(RegisterInputFilter, RegisterInputFilter);
    ORBISK_UI_WINDOW_OP(RegisterCursorFilter, RegisterCursorFilter);
};

// Lines for the console: the host's when it has one, the standard error stream otherwise. A
// report for a browser without a window (a null key: the first window) is dropped.
struct UIConsole {
    // A finished line; no browser involved.
    ORBISK_OP(UIComponent, ConsoleLine, MwPosted, OnConsoleLine);
    // A finished text for the console line of one browser.
    ORBISK_OP(UIComponent, ErrorText, MwPosted, OnErrorText);
    // A line a script printed: one that brings the console up as ConsoleLine, any other as
    // ErrorText. The bytes it holds against the script's bound go back once it is written.
    ORBISK_OP(UIComponent, ScriptLine, MwPosted, OnScriptLine);
    // A string-table id with its argument texts, reported by one browser; with the source line
    // for the "at or near line" form; a script error with the line in the script and the line
    // where its Script node starts.
    ORBISK_OP(UIComponent, ErrorReport, MwPosted, OnErrorReport);
    ORBISK_OP(UIComponent, ErrorReportAtLine, MwPosted, OnErrorReportAtLine);
    ORBISK_OP(UIComponent, ScriptErrorReport, MwPosted, OnScriptErrorReport);
    // A line for the Java console's log, whatever the browser.
    ORBISK_OP(UIComponent, JavaLogLine, MwPosted, OnJavaLogLine);
    // Messages were dropped on their way to the console (runtime/ConsoleReports.h): a line says
    // how many, whatever the browser.
    ORBISK_OP(UIComponent, MessagesDropped, MwPosted, OnConsoleMessagesDropped);
};

// What the engine asks of the UI side and its host.
struct UIRequest {
    // The URL loader asks the host for a download; a refusal goes back to the loader.
    ORBISK_OP(UIComponent, FetchUrl, MwPosted, OnFetchUrl);
    // The URL loader lets go of a download that nobody wants any more.
    ORBISK_OP(UIComponent, CancelFetch, MwPosted, OnCancelFetch);
    // Goes to a URL (already resolved against the world's URL): a VRML world replaces the
    // browser's own, anything else goes to the host as a hyperlink or a form submission when the
    // source may send it there.
    ORBISK_OP(UIComponent, NavigateUrl, MwPosted, OnNavigateUrl);
    // What a link probe found out about a navigation's URL (named by the serial it was asked
    // under), from the probe's thread: the navigation goes on, unless a newer one replaced it.
    ORBISK_OP(UIComponent, LinkAnswered, MwPosted, OnLinkAnswered);
    // Calls an observer of an eventOut on the UI thread, then acknowledges to the browser
    // component, whose thread waits for it meanwhile (whatever the observer did). The observer
    // and the eventOut stay alive until the observer has been called, even when the browser
    // thread's wait removed their registration meanwhile. Posted from the browser thread.
    ORBISK_OP(UIComponent, EventOutCallback, MwPosted, OnEventOutCallback);
    // Whether the control's NavigationMode property forces the browser's navigation mode (false
    // when the browser has no UI window); asked through UIComponent::PostGetForcedNavigationMode.
    ORBISK_OP(UIComponent, GetForcedNavigationMode, MwCalled, OnGetForcedNavigationMode);
};

static_assert(std::is_same_v<std::tuple_element_t<0, UIRequest::EventOutCallback::Stored>,
                  RefPtr<EventOutObserver>>,
    "the callback holds its observer until the UI thread has called it");

} // namespace orbisk

#undef ORBISK_UI_WINDOW_OP
