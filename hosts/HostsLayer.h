#pragma once

#include "runtime/EngineAssembly.h"

namespace orbisk {

// The script hosts' install function: Script nodes get their JScript, Java and COM-object
// implementations, and system slot 5 its script host component.
void InstallHosts(EngineAssembly& engine);

} // namespace orbisk
