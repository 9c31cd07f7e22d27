#pragma once

#include <cstddef>

namespace orbisk {

// The importer parses nested .x blocks recursively. Answers whether a whole .x file (text,
// binary or compressed) provably nests no deeper than `limit`, so that importing it cannot
// exhaust the stack. Files the importer would refuse anyway may be answered either way.
bool XFileNestingWithin(const void* data, size_t size, int limit);

} // namespace orbisk
