#pragma once

#include "runtime/EngineAssembly.h"

namespace orbisk {

// The node classes' install function: each built-in type with a class of its own replaces its
// generic class through the registry.
void InstallNodes(EngineAssembly& engine);

} // namespace orbisk
