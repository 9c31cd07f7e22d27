/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware's
 * count and then to 1.
 */
#include "platform/sys/Processors.h"

#include <sched.h>

#include <thread>

namespace orbisk {

uint32_t UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0)
            return static_cast<uint32_t>(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the number is unknown.
    return count > 0 ? count : 1;
}

} // namespace orbisk
