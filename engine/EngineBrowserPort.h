#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"

namespace orbisk {

// A port to the running engine system for a browser key, registered or not (a test's unknown
// browser); null when no engine runs.
RefPtr<BrowserPort> MakeEnginePort(BrowserKey browserKey);
// Registers a browser with the running engine system and hands out its port, which the browser's
// context keeps too, with the browser's slots made; null when no engine runs. The caller's thread
// serves as the browser's UI thread as before.
RefPtr<BrowserPort> RegisterBrowser(BrowserKey browserKey);
// Unregisters the port's browser and returns once it is gone with its slots; the port reaches
// nothing from then on. Never on the browser thread.
void UnregisterBrowser(BrowserPort& port);

} // namespace orbisk
