#pragma once

#include <cstdint>

namespace orbisk {

// The processors that this process may run on (its affinity, as taskset or a container sets
// it); at least 1.
uint32_t UsableProcessorCount();

} // namespace orbisk
