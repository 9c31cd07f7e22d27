#pragma once

#include <cstdint>

namespace orbisk {

// The heap bytes that operator new hands out in a benchmark's program that links HeapCount.cpp,
// which replaces operator new and delete there. Every block carries its size in front, so that
// the totals are exact while counting is on, as it is from the start; counting slows every
// allocation.
struct HeapCounts {
    int64_t live = 0;
    int64_t peak = 0;
    int64_t allocated = 0;
};

HeapCounts GetHeapCounts();
// The peak starts again from the bytes live now.
void ResetHeapPeak();
// Blocks handed out or given back while counting is off leave the totals as they are.
void SetHeapCounting(bool on);

} // namespace orbisk
