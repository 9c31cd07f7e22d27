#pragma once

#include "script/VsObject.h"

#include <cstdint>

namespace orbisk {

// The "Math" object of one global object: the constants and functions as properties, and the
// random generator that every script of its browser draws from. Browser thread only.
class VsMath : public VsObject {
public:
    VsMath();

    // Restarts the random sequence; the same seed gives the same numbers.
    void Seed(uint64_t seed) { m_state = seed; }
    // A number in [0, 1).
    double NextRandom();

private:
    uint64_t m_state;
};

} // namespace orbisk
