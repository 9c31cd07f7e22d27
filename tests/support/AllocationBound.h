#pragma once

#include <cstddef>

namespace orbisk::test {

// While one lives, operator new throws std::bad_alloc for any block larger than its bound, as it
// does when the system has no memory left: a worker's large blocks fail, while the engine's
// small ones, and the test's, go on. For the test programs that link AllocationBound.cpp, which
// replaces operator new and delete there. One at a time; any thread.
class AllocationBound {
public:
    explicit AllocationBound(std::size_t largestBlock);
    ~AllocationBound();
    AllocationBound(const AllocationBound&) = delete;
    AllocationBound& operator=(const AllocationBound&) = delete;

    // The blocks refused so far.
    static std::size_t Refused();
};

} // namespace orbisk::test
