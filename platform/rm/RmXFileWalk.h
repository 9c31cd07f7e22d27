#pragma once

#include <cstddef>
#include <cstdint>

namespace orbisk {

// What the importer makes for a file, counted before it is imported. Its parser makes room for
// what a file's counts say before it reads what they count (the vertices and faces of every
// mesh, the corners of every face, the normals and bone weights); every frame, mesh, material,
// bone and animation costs it and the loader a kilobyte or more of objects; and some steps of its
// conversion go over one list once for each entry of another.
struct XFileCounts {
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t corners = 0;
    uint64_t normals = 0;
    uint64_t weights = 0;
    uint64_t frames = 0;
    // Meshes, each counted once for every material its faces may use: the importer makes a mesh
    // of each.
    uint64_t meshes = 0;
    // Materials and the references to them in the meshes' material lists.
    uint64_t materials = 0;
    // The texture file names of materials: each is a texture the loader asks for.
    uint64_t textures = 0;
    // Bones (the skin weights of a mesh), each counted once for every mesh the importer makes of
    // its mesh.
    uint64_t bones = 0;
    // Animation sets and the animations in them.
    uint64_t animations = 0;
    // Animation keys; a matrix key counts as the three keys the importer makes of it.
    uint64_t keys = 0;
    // Steps of the conversion that pair two lists of a mesh: its faces once for each of its
    // materials, its vertices and corners once for each bone in each mesh made of it.
    uint64_t pairs = 0;
    // The longest name the importer keeps (of a frame, material, texture, bone, animation set or
    // reference).
    uint64_t nameLength = 0;
    // The bytes of the file's body; for a compressed file, the room the importer makes for it
    // inflated, a block's most for each block.
    uint64_t bytes = 0;
};

struct XFileWalk {
    XFileCounts counts;
    // The count that passed its limit, where the walk stopped; null when none did.
    uint64_t XFileCounts::*passed = nullptr;
    // Frames nest deeper than the depth asked (the importer recurses into each); the walk stopped
    // at the first frame past it.
    bool tooDeep = false;
    // The parser would read outside the file, or the importer outside its own lists when it
    // converts what the parser read.
    bool faults = false;
    // The walk stopped before the end of the body: for one of the reasons above, or where the
    // parser fails on the file.
    bool stopped = false;
};

// Reads the body of a .x file (after the header, inflated when compressed) as the importer's
// parser reads it, making nothing: tokens, strings and numbers where it reads them, numbers of a
// binary file by what the object expects rather than by token, so that every count the parser
// meets is met here in the same place. Stops where the parser would stop, where a count passes
// its limit, or where frames nest deeper than frameDepth. The body's bytes are the caller's to
// count and bound.
XFileWalk WalkXFile(const uint8_t* body, size_t size, bool binary, uint32_t floatSize,
    const XFileCounts& limits, int frameDepth);

} // namespace orbisk
