#pragma once

#include "runtime/MwComponent.h"

namespace orbisk {

// Compiles worlds and PROTO libraries into scenes (system slot 3). Compile thread.
class CompileComponent : public MwComponent {
public:
    CompileComponent() = default;
    ~CompileComponent() override = default;
};

} // namespace orbisk
