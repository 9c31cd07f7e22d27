#pragma once

#include "platform/rm/RmXFileWalk.h"

#include <cstddef>

namespace orbisk {

// What a whole .x file (text, binary or compressed) holds for the importer, found before it
// parses the file. Files the importer would refuse anyway may be answered either way.
struct XFileScan {
    // The file is compressed and its blocks do not inflate as the importer inflates them, or
    // inflate to more than the scan takes: nothing was read.
    bool badBlocks = false;
    // The file read as the importer's parser reads it, with the counts it would make room for
    // up to the limits asked. The importer parses frames recursively: the walk stops at the first
    // frame nested deeper than the depth asked, so that importing the file cannot exhaust the
    // stack.
    XFileWalk walk;
};

XFileScan ScanXFile(const void* data, size_t size, int frameDepth, const XFileCounts& limits);

} // namespace orbisk
