#pragma once

namespace orbisk {

class EngineAssembly;

// The loaders' install function: the bytecode machine runs scene code, and the URL loader, compile
// and decode components fill system slots 2 to 4.
void InstallLoading(EngineAssembly& engine);

} // namespace orbisk
