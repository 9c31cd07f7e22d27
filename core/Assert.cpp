/*
 * Prints a failed assertion's place and text to stderr, then aborts the process.
 */
#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace orbisk {

void AssertionFailed(const char* expression, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, expression);
    std::abort();
}

} // namespace orbisk
