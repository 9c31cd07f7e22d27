#pragma once

#include "platform/rm/RmXFileWalk.h"

#include <cstddef>

namespace orbisk {

// What a whole .x file (text, binary or compressed) holds for the importer, found before it
// parses the file. Files the importer would refuse anyway may be answered either way.
struct XFileScan {
    // The file is compressed and its blocks do not inflate as the importer inflates them, or one
    // ends before its deflate data's final block: nothing was read. Blocks for which the importer
    // would make room past the limit of bytes pass that count in the walk, nothing read either.
    bool badBlocks = false;
    // The file read as the importer's parser reads it, with what it would make up to the limits
    // asked. The importer parses frames recursively: the walk stops at the first frame nested
    // deeper than the depth asked, so that importing the file cannot exhaust the stack.
    XFileWalk walk;
};

XFileScan ScanXFile(const void* data, size_t size, int frameDepth, const XFileCounts& limits);

} // namespace orbisk
