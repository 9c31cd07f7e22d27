#pragma once

#include "core/EventStamp.h"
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
    // Whose step of the cascade the handler's sends join: the frame's, a new one of its own, or
    // that of the event from outside the cascade that caused this one (EventStamp).
    uint64_t step = kFrameStep;
};

// What a queued event holds beside its value: itself and its place in the node's queue.
inline constexpr int64_t kQueuedEventBytes = 96;

} // namespace orbisk
