#include "tests/support/AllocationBound.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace orbisk::test {

namespace {

std::atomic<std::size_t> g_largestBlock { std::numeric_limits<std::size_t>::max() };
std::atomic<std::size_t> g_refused { 0 };
std::atomic<int> g_refusedAfter { 0 };
// Which bound lives, counted from the first: what a thread was still to refuse under one bound
// is nothing to the next.
std::atomic<unsigned> g_bound { 0 };
// The blocks still to be refused on this thread after one that was, and under which bound.
thread_local int t_refusing = 0;
thread_local unsigned t_refusingUnder = 0;

void* Allocate(std::size_t size) noexcept
{
    const int refusedAfter = g_refusedAfter.load(std::memory_order_relaxed);
    const unsigned bound = g_bound.load(std::memory_order_relaxed);
    if (refusedAfter > 0 && t_refusing > 0 && t_refusingUnder == bound) {
        --t_refusing;
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (size > g_largestBlock.load(std::memory_order_relaxed)) {
        t_refusing = refusedAfter;
        t_refusingUnder = bound;
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

} // namespace

AllocationBound::AllocationBound(std::size_t largestBlock, int refusedAfter)
{
    g_bound.fetch_add(1);
    g_refusedAfter.store(refusedAfter);
    g_largestBlock.store(largestBlock);
}

AllocationBound::~AllocationBound()
{
    g_largestBlock.store(std::numeric_limits<std::size_t>::max());
    g_refusedAfter.store(0);
}

std::size_t AllocationBound::Refused()
{
    return g_refused.load();
}

} // namespace orbisk::test

// Every form that the aligned ones leave out: blocks from malloc, given back with free.
void* operator new(std::size_t size)
{
    if (void* block = orbisk::test::Allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return orbisk::test::Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return orbisk::test::Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
