/*
 * Declares two slots on the runtime hooks, one for the browser proxy and one for the request room.
 */
#include "bridge/BridgeLayer.h"

#include "bridge/BrowserProxy.h"
#include "bridge/RequestRoom.h"

namespace orbisk {

void InstallBridge(EngineAssembly& engine)
{
    engine.Hooks<RuntimeHooks>().DeclareBrowserSlot<BrowserProxySlot>();
    engine.Hooks<RuntimeHooks>().DeclareBrowserSlot<RequestRoom>();
}

} // namespace orbisk
