#pragma once

#include "core/FieldValue.h"

#include <cstdint>
#include <memory>

namespace orbisk {

// One event for one eventIn of one node; the event owns its value.
struct Event {
    int32_t eventIn = -1;
    std::unique_ptr<FieldValue> value;
    // Seconds of scene time.
    double timeStamp = 0.0;
};

} // namespace orbisk
