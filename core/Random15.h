#pragma once

#include <cstdint>

namespace orbisk {

// The engine's random numbers in 0..32767, from a generator of the calling thread's own, so that
// threads never share or disturb each other's sequences. A thread starts from seed 1.
int32_t Random15();

// Restarts the calling thread's sequence; tests seed it to get the same numbers every run.
void SeedRandom15(uint32_t seed);

} // namespace orbisk
