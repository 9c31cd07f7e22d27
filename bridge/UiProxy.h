#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/BridgeRequests.h"
#include "core/ErrorReporter.h"

namespace orbisk {

class CursorFilter;
class InputFilter;

// The host's switches of one browser's user interface, posted to the UI-side component; each
// returns before the UI changes. kNoEngine (nothing posted) when the engine does not run,
// kNoAnswer when the caller is refused (bridge/BridgeRequests.h). Any thread; lives as long as its
// browser proxy.
class UiProxy final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kUiProxy;
    explicit UiProxy(BrowserPort* port)
        : BridgeObject(kBridgeKind)
        , m_port(port)
    {
    }

    BridgeStatus ShowConsole(bool show);
    BridgeStatus EnableSplashScreen(bool on);
    BridgeStatus EnableToolbar(bool on);
    BridgeStatus EnablePopupMenu(bool on);
    BridgeStatus EnableNavigation(bool on);
    // The filter (null: none) stays the caller's and must outlive its use by the view window.
    BridgeStatus RegisterInputFilter(InputFilter* filter);
    BridgeStatus RegisterCursorFilter(CursorFilter* filter);

private:
    template <typename Op, typename... A> BridgeStatus PostToUi(A&&... arguments);

    const RefPtr<BrowserPort> m_port;
};

} // namespace orbisk
