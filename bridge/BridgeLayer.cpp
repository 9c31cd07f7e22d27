#include "bridge/BridgeLayer.h"

#include "bridge/BrowserProxy.h"

namespace orbisk {

void InstallBridge(EngineAssembly& engine)
{
    engine.Hooks<RuntimeHooks>().DeclareBrowserSlot<BrowserProxySlot>();
}

} // namespace orbisk
