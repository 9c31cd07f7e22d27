#pragma once

#include "core/FieldValue.h"
#include "core/HeldBytes.h"

#include <cstdint>
#include <memory>

namespace orbisk {

// One event for one eventIn of one node; the event owns its value.
struct Event {
    int32_t eventIn = -1;
    std::unique_ptr<FieldValue> value;
    // Seconds of scene time.
    double timeStamp = 0.0;
    // What the value counts against its sender's bound until the event has been handled.
    HeldBytes held {};
};

// What a queued event holds beside its value: itself and its place in the node's queue.
inline constexpr int64_t kQueuedEventBytes = 96;

} // namespace orbisk
