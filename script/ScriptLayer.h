#pragma once

#include "runtime/EngineAssembly.h"

namespace orbisk {

// The script layer's install function: Script nodes run their scripts, and each browser keeps
// its scripts' global object.
void InstallScript(EngineAssembly& engine);

} // namespace orbisk
