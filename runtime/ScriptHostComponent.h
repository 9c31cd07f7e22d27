#pragma once

#include "runtime/MwComponent.h"

namespace orbisk {

// Runs the scripts that need a thread of their own (system slot 5). Script host thread.
class ScriptHostComponent : public MwComponent {
public:
    ScriptHostComponent() = default;
    ~ScriptHostComponent() override = default;
};

} // namespace orbisk
