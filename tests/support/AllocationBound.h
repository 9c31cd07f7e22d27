#pragma once

#include <cstddef>
#include <limits>

namespace orbisk::test {

// While one lives, operator new throws std::bad_alloc for any block larger than its bound, as it
// does when the system has no memory left: a worker's large blocks fail, while the engine's
// small ones, and the test's, go on. For the test programs that link AllocationBound.cpp, which
// replaces operator new and delete there. One at a time; any thread.
class AllocationBound {
public:
    // Every block a thread asks for after one that was refused, while the bound lives.
    static constexpr int kEveryBlockAfter = std::numeric_limits<int>::max();

    // With refusedAfter, a thread whose block was just refused also finds no memory for the next
    // refusedAfter blocks it asks for, however small: as when the memory has run out, the work
    // that follows a failure (the report that says so) finds none either.
    explicit AllocationBound(std::size_t largestBlock, int refusedAfter = 0);
    ~AllocationBound();
    AllocationBound(const AllocationBound&) = delete;
    AllocationBound& operator=(const AllocationBound&) = delete;

    // The blocks refused so far.
    static std::size_t Refused();
};

} // namespace orbisk::test
