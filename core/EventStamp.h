#pragma once

#include <cstdint>

namespace orbisk {

// When a send happens. Inside a cascade each send belongs to a step of it: the frame's own, or the
// handling of one event that came from outside the cascade (a host's write, a pointer's press)
// with everything that event causes. An eventOut fires once per step, and never for an earlier
// step after a later one: that ends route loops, and still lets a field written several times
// between two frames send every value. Steps count up over every world, so that a node moved to
// another world compares them too.
struct EventStamp {
    // Seconds of scene time.
    double time = 0.0;
    // 0 for a send outside a cascade.
    uint64_t step = 0;
};

// The step of a queued event (Event::step) that joins the step of the frame handling it.
inline constexpr uint64_t kFrameStep = 0;
// The step of an event from outside the cascade: it begins a step of its own when handled.
inline constexpr uint64_t kOwnStep = UINT64_MAX;

} // namespace orbisk
