/*
 * Replaces global operator new and delete to keep process-wide byte totals. Allocation stores the
 * size ahead of the block, and deletion reads it back to subtract the same amount. Callers reset
 * the peak, run the work, then read the totals.
 */
#include "benchmarks/HeapCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace orbisk {

namespace {

std::atomic<bool> g_counting { true };
std::atomic<int64_t> g_live { 0 };
std::atomic<int64_t> g_peak { 0 };
std::atomic<int64_t> g_allocated { 0 };

void Count(int64_t bytes)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    int64_t live = g_live.fetch_add(bytes) + bytes;
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once another thread has recorded a higher
    // one.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) { }
    if (bytes > 0)
        g_allocated.fetch_add(bytes);
}

} // namespace

HeapCounts GetHeapCounts()
{
    return { g_live.load(), g_peak.load(), g_allocated.load() };
}

void ResetHeapPeak()
{
    g_peak.store(g_live.load());
}

void SetHeapCounting(bool on)
{
    g_counting.store(on);
}

} // namespace orbisk

void* operator new(std::size_t size)
{
    // A 16-byte header keeps the returned pointer at malloc's 16-byte alignment: a request for 100
    // bytes takes 116.
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (!block)
        throw std::bad_alloc();
    *block = size;
    orbisk::Count(int64_t(size));
    return reinterpret_cast<char*>(block) + 16;
}

void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - 16);
    orbisk::Count(-int64_t(*block));
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}
