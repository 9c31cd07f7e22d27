#pragma once

#include "core/ErrorReporter.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/EngineAssembly.h"

#include <chrono>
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
    // is loading, and once it has waited as long as the budget: the calls are then answered from
    // the world as it stands, and no call waits for that load any more (a host that gave up
    // waiting for a world from a server that never answers keeps its calls' times). On the
    // instance's UI thread it runs the UI-side queue and the host's events while it waits; on
    // any other thread it blocks. E_PENDING without waiting when called from inside the UI-side
    // queue's own run while a load is pending. May still be called (by a call in flight) after
    // the host was unregistered: it then answers at once.
    virtual HRESULT WaitForWorld(std::chrono::milliseconds budget) = 0;
};

// The authoring interface's install function: every browser instance gets the place of its host
// and of the filters its browser objects hand to its UI side.
void InstallAuthoring(EngineAssembly& engine);

// The host of a registered browser instance, kept with the instance and found by every browser
// object of it (also those made by a node object's GetBrowser). Registering again replaces the
// host; unregistering also takes the filters of its browser objects from the UI side. Nothing
// is kept for a port of no registered browser. Any thread.
void RegisterVrmlBrowserHost(BrowserPort& port, std::shared_ptr<VrmlBrowserHost> host);
void UnregisterVrmlBrowserHost(BrowserPort& port);
// The instance's host's wait, within the budget of a call's wait for its browser
// (bridge/RequestRoom.h); S_OK at once when it has none.
HRESULT HostWaitForWorld(BrowserPort& port);

class NodeProxy;

// A new browser object bound to the instance's browser proxy, as the control makes one the first
// time its GetBrowser is called (it keeps it and hands out the same object afterwards). The
// caller is the Script node whose COM script object asks (its node object's GetBrowser): the
// object's createVrmlFrom methods are then that script's, relative URLs resolving against the
// world the node belongs to; none for a host. Null when memory is short. Any thread.
[[nodiscard]] RefPtr<IVrmlBrowser> CreateVrmlBrowser(
    BrowserPort& port, NodeProxy* caller = nullptr);

} // namespace orbisk
