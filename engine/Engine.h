#pragma once

#include "runtime/EngineAssembly.h"

#include <initializer_list>
#include <span>

namespace orbisk {

// The one place where the engine is put together: every layer's install function in the order of
// the layers, then the stand-ins that a test gives (each may replace what the layers installed),
// then the checks that nothing needed is missing; the result is published for every thread.
// Tools, fuzz targets, benchmarks, test programs and the control call it before they use the
// engine. A later call replaces the hooks: make it only while no engine system runs and no scene
// is being built.
void AssembleEngine(std::span<const LayerInstall> standIns = {});
inline void AssembleEngine(std::initializer_list<LayerInstall> standIns)
{
    AssembleEngine(std::span(standIns.begin(), standIns.size()));
}

} // namespace orbisk
