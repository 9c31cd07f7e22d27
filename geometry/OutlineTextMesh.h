#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class GlyphOutline;
class OutlineText;
class Tessellator;

// Cuts the glyph's flattened contours into triangles as one polygon, so inner contours are
// holes. Room for the triangles starts at 20 indices per point and doubles on each of up to
// five runs; a glyph that fails all five keeps no triangles. False then.
bool TessellateOutline(GlyphOutline& glyph, Tessellator& tessellator);

// Laid-out outline text as flat two-sided geometry in the plane z = 0, ready for a mesh
// builder: every triangle once facing -z (the front, towards the default viewer in the
// renderer's coordinates) with normal 0, once facing +z with normal 1.
struct OutlineTextMesh {
    // Glyphs past these limits are left out: a mesh builder takes no more.
    static constexpr uint32_t kMaxVertices = 1u << 22;
    static constexpr uint32_t kMaxFaces = 1u << 22;

    std::vector<RmVector> vertices;
    std::vector<RmVector> normals;
    // Per face: 3, then three (vertex, normal) pairs; ends with 0.
    std::vector<uint32_t> faceData;
    uint32_t faceCount = 0;
    // Some glyphs did not fit.
    bool truncated = false;
};

// Tessellates every glyph of the text once and places its triangles wherever the glyph is used.
void BuildOutlineTextMesh(OutlineText& text, OutlineTextMesh& mesh);

} // namespace orbisk
