#pragma once

#include "core/SceneHooks.h"
#include "runtime/RuntimeHooks.h"

#include <memory>

namespace orbisk {

// The hooks being filled while the engine is assembled: the scene graph's and the runtime's.
// Every layer above the runtime offers one install function that takes it.
struct EngineAssembly {
    std::unique_ptr<SceneHooks> scene = std::make_unique<SceneHooks>();
    std::unique_ptr<RuntimeHooks> runtime = std::make_unique<RuntimeHooks>();
};

using LayerInstall = void (*)(EngineAssembly& engine);

// The runtime's install function: reports go to the console (the standard error stream while no
// engine system runs), and the script host's slot has its plain component until the script
// bridge installs its own.
void InstallRuntime(EngineAssembly& engine);

// The assembly's last step: checks both sets of hooks and publishes them.
void PublishEngine(EngineAssembly& engine);

} // namespace orbisk
