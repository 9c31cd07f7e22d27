#pragma once

namespace orbisk {

class EngineAssembly;

// The renderer's install function: the process's retained-mode object is made when a browser
// thread starts and released when it ends. The views come with the renderer's view classes.
void InstallRender(EngineAssembly& engine);

} // namespace orbisk
