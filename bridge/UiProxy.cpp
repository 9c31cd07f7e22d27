/*
 * Sends the switches of a browser's user interface to its UI-side component: the public methods
 * only name an operation and pass their argument, and PostToUi adds the port and the browser's key
 * and returns the status of posting.
 */
#include "bridge/UiProxy.h"

#include "runtime/UIApi.h"

namespace orbisk {

template <typename Op, typename... A> BridgeStatus UiProxy::PostToUi(A&&... arguments)
{
    // The key is read through m_port, which therefore must not be null.
    return BridgePostToComponent<Op>(
        m_port.Get(), m_port->GetBrowserKey(), std::forward<A>(arguments)...);
}

BridgeStatus UiProxy::ShowConsole(bool show)
{
    return PostToUi<UISwitch::ShowConsole>(show);
}

BridgeStatus UiProxy::EnableSplashScreen(bool on)
{
    return PostToUi<UISwitch::EnableSplashScreen>(on);
}

BridgeStatus UiProxy::EnableToolbar(bool on)
{
    return PostToUi<UISwitch::EnableToolbar>(on);
}

BridgeStatus UiProxy::EnablePopupMenu(bool on)
{
    return PostToUi<UISwitch::EnablePopupMenu>(on);
}

BridgeStatus UiProxy::EnableNavigation(bool on)
{
    return PostToUi<UISwitch::EnableNavigation>(on);
}

BridgeStatus UiProxy::RegisterInputFilter(InputFilter* filter)
{
    return PostToUi<UISwitch::RegisterInputFilter>(filter);
}

BridgeStatus UiProxy::RegisterCursorFilter(CursorFilter* filter)
{
    return PostToUi<UISwitch::RegisterCursorFilter>(filter);
}

} // namespace orbisk
