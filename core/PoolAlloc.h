#pragma once

#include <cstddef>

namespace orbisk {

// The process-wide small-object allocator: sizes 1 to 256 bytes come from per-size blocks of 32
// slots, larger ones from the general heap. Every pointer is aligned to at least 8 bytes (to
// alignof(std::max_align_t) for large allocations). Never null: exhaustion throws
// std::bad_alloc. Any thread.
void* PoolAlloc(std::size_t size);

// Returns memory from PoolAlloc; null is ignored. Any thread.
void PoolFree(void* pointer);

// The last step of the engine's stop. Size classes give every emptied block back at once, so
// there is nothing left to release and live slots stay untouched.
void FreeAllPools();

// For tests: the number of blocks the size class serving size holds (0 for large sizes).
int PoolBlockCount(std::size_t size);

} // namespace orbisk
