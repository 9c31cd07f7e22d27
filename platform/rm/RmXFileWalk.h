#pragma once

#include <cstddef>
#include <cstdint>

namespace orbisk {

// What the importer's parser of .x files makes room for as it reads a file's counts, before it
// reads what they count: the vertices and faces of every mesh, the corners of every face, the
// normals and bone weights.
struct XFileCounts {
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t corners = 0;
    uint64_t normals = 0;
    uint64_t weights = 0;
};

struct XFileWalk {
    XFileCounts counts;
    // Some count passed its limit; the walk stopped there.
    bool overLimits = false;
    // Frames nest deeper than the depth asked (the importer recurses into each); the walk stopped
    // at the first frame past it.
    bool tooDeep = false;
    // The parser would read outside the file, or the importer outside its own lists when it
    // converts what the parser read.
    bool faults = false;
};

// Reads the body of a .x file (after the header, inflated when compressed) as the importer's
// parser reads it, making nothing: tokens, strings and numbers where it reads them, numbers of a
// binary file by what the object expects rather than by token, so that every count the parser
// meets is met here in the same place. Stops where the parser would stop, where a count passes
// its limit, or where frames nest deeper than frameDepth.
XFileWalk WalkXFile(const uint8_t* body, size_t size, bool binary, uint32_t floatSize,
    const XFileCounts& limits, int frameDepth);

} // namespace orbisk
