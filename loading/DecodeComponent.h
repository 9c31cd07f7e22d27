#pragma once

#include "runtime/MwComponent.h"

namespace orbisk {

// Decodes downloaded resources for their users (system slot 4). Decode thread.
class DecodeComponent : public MwComponent {
public:
    DecodeComponent() = default;
    ~DecodeComponent() override = default;
};

} // namespace orbisk
