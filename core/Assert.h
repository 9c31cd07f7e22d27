#pragma once

namespace orbisk {

[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

} // namespace orbisk

// Checks our own invariants, never outside input: write the reason into the expression,
// as in ORBISK_ASSERT(i < m_count && "slot out of range").
#define ORBISK_ASSERT(expression)                                                                  \
    ((expression) ? static_cast<void>(0)                                                           \
                  : ::orbisk::AssertionFailed(#expression, __FILE__, __LINE__))
