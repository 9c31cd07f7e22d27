#include "core/Random15.h"

namespace orbisk {

namespace {

thread_local uint32_t t_state = 1;

} // namespace

int32_t Random15()
{
    // A linear congruential step; the high bits are the better ones.
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int32_t>((t_state >> 16) & 0x7FFF);
}

void SeedRandom15(uint32_t seed)
{
    t_state = seed;
}

} // namespace orbisk
