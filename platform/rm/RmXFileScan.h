#pragma once

#include "platform/rm/RmXFileWalk.h"

#include <cstddef>

namespace orbisk {

// What a whole .x file (text, binary or compressed) holds for the importer, found before it
// parses the file. Files the importer would refuse anyway may be answered either way.
struct XFileScan {
    // The importer parses nested blocks recursively: whether the file provably nests no deeper
    // than the limit asked, so that importing it cannot exhaust the stack.
    bool nestingWithin = true;
    // The file read as the importer's parser reads it, with the counts it would make room for
    // up to the limits asked; read only when the nesting is within its limit.
    XFileWalk walk;
};

XFileScan ScanXFile(const void* data, size_t size, int nestingLimit, const XFileCounts& limits);

} // namespace orbisk
