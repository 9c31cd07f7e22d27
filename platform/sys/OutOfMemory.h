#pragma once

#include <new>
#include <stdexcept>
#include <utility>

namespace orbisk {

// Runs work and answers whether it ran out of memory: std::bad_alloc, or std::length_error from a
// container asked to hold more than it can. For the boundary of one piece of a worker thread's
// work (a file's import, a resource's decoding, a compile), which is then refused with a console
// line naming it, while the thread goes on with its next piece: an exception that leaves a thread
// ends the process.
template <typename Work> [[nodiscard]] bool RanOutOfMemory(Work&& work)
{
    try {
        std::forward<Work>(work)();
        return false;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        return true;
    }
}

} // namespace orbisk
