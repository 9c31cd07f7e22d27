#pragma once

#include "core/ErrorReporter.h"
#include "runtime/UIHost.h"

namespace orbisk {

// The shell window of one control instance, as the UI-side component sees it. The control
// registers it with UIComponent::RegisterUIWindow when its windows exist and unregisters it before
// it goes. UI thread.
class UIWindow {
public:
    virtual ~UIWindow() = default;

    // The control object: the browser key of the instance.
    virtual BrowserKey GetHost() const = 0;
    virtual WindowHandle GetWindowHandle() const = 0;

    // A report of this instance reached the console: the dashboard's console button shows it.
    virtual void ShowConsoleSeverity(int severity) = 0;
};

} // namespace orbisk
