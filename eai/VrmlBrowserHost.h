#pragma once

#include "core/ErrorReporter.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/RefPtr.h"

#include <memory>

namespace orbisk {

// The answer of a browser object's method that had to wait for the world but could not: it was
// called from inside the UI-side queue's own run (an observer's callback, a filter) while a load
// is pending, where waiting would never end because the load's notices queue behind the caller.
inline constexpr HRESULT E_PENDING = MakeHResult(0x8000000A);

class BrowserPort;

// What the control (or a headless host) does for the browser objects of its instance: it knows
// whether a world is loading and how the calling thread can wait for it.
class VrmlBrowserHost {
public:
    virtual ~VrmlBrowserHost() = default;

    // Returns S_OK once the world that the instance started loading is ready, at once when none
    // is loading. On the instance's UI thread it runs the UI-side queue and the host's events
    // while it waits; on any other thread it blocks. E_PENDING without waiting when called from
    // inside the UI-side queue's own run while a load is pending. May still be called (by a call
    // in flight) after the host was unregistered: it then answers at once.
    virtual HRESULT WaitForWorld() = 0;
};

// The host of a browser instance, looked up by every browser object of that instance (also
// those made by a node object's GetBrowser). Registering again replaces the host. Any thread.
void RegisterVrmlBrowserHost(BrowserKey browserKey, std::shared_ptr<VrmlBrowserHost> host);
void UnregisterVrmlBrowserHost(BrowserKey browserKey);
// The instance's host's wait; S_OK at once when it has none.
HRESULT HostWaitForWorld(BrowserKey browserKey);

// A new browser object bound to the instance's browser proxy, as the control makes one the first
// time its GetBrowser is called (it keeps it and hands out the same object afterwards). Null when
// memory is short. Any thread.
[[nodiscard]] RefPtr<IVrmlBrowser> CreateVrmlBrowser(BrowserPort& port);

} // namespace orbisk
