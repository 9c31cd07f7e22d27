#pragma once

#include "runtime/EngineAssembly.h"

namespace orbisk {

// The script bridge's install function: every browser gets its browser proxy and the room for
// the requests posted to it.
void InstallBridge(EngineAssembly& engine);

} // namespace orbisk
