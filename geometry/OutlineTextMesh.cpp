/*
 * Builds one two-sided triangle mesh from laid-out text. Each distinct glyph is triangulated in
 * font units, then the placements are walked twice, first to size the buffers and then to copy
 * scaled points and emit faces. Triangle indices count a glyph's points contour by contour, and
 * the vertices are copied in that same order, so adding the copy's first vertex number is enough
 * to place them.
 */
#include "geometry/OutlineTextMesh.h"

#include "geometry/GlyphOutline.h"
#include "geometry/OutlineText.h"
#include "geometry/Tessellator.h"

#include <algorithm>

namespace orbisk {

namespace {

// A glyph of 10 points is tried with room for 200, 400, 800, 1600 and 3200 indices.
constexpr int kTessellationRuns = 5;
constexpr size_t kIndicesPerPoint = 20;

} // namespace

bool TessellateOutline(GlyphOutline& glyph, Tessellator& tessellator)
{
    // Earlier triangles go first, so a failed run cannot leave stale ones behind. An empty glyph
    // counts as success.
    glyph.SetTriangles({});
    if (glyph.IsEmpty())
        return true;
    std::vector<double> vertices;
    std::vector<int32_t> indices;
    vertices.reserve(glyph.GetPointCount() * 3);
    indices.reserve(glyph.GetPointCount() + glyph.GetContours().size());
    for (const GlyphContour& contour : glyph.GetContours()) {
        for (const FontPoint& p : contour.points) {
            // Indices run on across contours, and -1 closes each contour.
            indices.push_back(int32_t(vertices.size() / 3));
            vertices.insert(vertices.end(), { double(p.x), double(p.y), 0.0 });
        }
        indices.push_back(-1);
    }
    size_t room = kIndicesPerPoint * glyph.GetPointCount();
    std::vector<int32_t> triangles;
    for (int run = 0; run < kTessellationRuns; ++run, room *= 2) {
        if (tessellator.Tessellate(
                vertices, indices, Tessellator::Contours::OnePolygon, triangles, room)) {
            glyph.SetTriangles(std::move(triangles));
            return true;
        }
    }
    return false;
}

void BuildOutlineTextMesh(OutlineText& text, OutlineTextMesh& mesh)
{
    mesh = OutlineTextMesh {};
    mesh.normals = { { 0, 0, -1 }, { 0, 0, 1 } };
    Tessellator tessellator;
    std::vector<GlyphOutline>& glyphs = text.GetGlyphs();
    // Each glyph is cut once, then the room for all its copies is taken at once.
    for (GlyphOutline& glyph : glyphs)
        TessellateOutline(glyph, tessellator);
    // Counts only glyphs that have triangles, as the placing loop does; a glyph that could not be
    // cut is skipped by both.
    size_t vertexCount = 0, triangleCount = 0;
    for (const GlyphPlacement& placement : text.GetPlacements()) {
        const GlyphOutline& glyph = glyphs[placement.glyph];
        if (!glyph.GetTriangles().empty()) {
            vertexCount += glyph.GetPointCount();
            triangleCount += glyph.GetTriangles().size() / 3;
        }
    }
    mesh.vertices.reserve(std::min<size_t>(vertexCount, OutlineTextMesh::kMaxVertices));
    // A triangle becomes two faces of 7 numbers each, a count and three index pairs, hence 14; the
    // extra 1 is the closing 0.
    mesh.faceData.reserve(std::min<size_t>(triangleCount, OutlineTextMesh::kMaxFaces / 2) * 14 + 1);
    size_t faces = 0;
    for (const GlyphPlacement& placement : text.GetPlacements()) {
        const GlyphOutline& glyph = glyphs[placement.glyph];
        const std::vector<int32_t>& triangles = glyph.GetTriangles();
        if (triangles.empty())
            continue;
        // Checked for the whole glyph before anything is added, so no glyph is cut off halfway.
        // The first one that does not fit ends the loop, even if a later one would be small
        // enough.
        if (mesh.vertices.size() + glyph.GetPointCount() > OutlineTextMesh::kMaxVertices
            || faces + triangles.size() / 3 * 2 > OutlineTextMesh::kMaxFaces) {
            mesh.truncated = true;
            break;
        }
        const auto first = uint32_t(mesh.vertices.size());
        for (const GlyphContour& contour : glyph.GetContours()) {
            for (const FontPoint& p : contour.points)
                mesh.vertices.push_back({ p.x * placement.scale + placement.x,
                    p.y * placement.scale + placement.y, 0 });
        }
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            uint32_t a = first + uint32_t(triangles[t]), b = first + uint32_t(triangles[t + 1]),
                     c = first + uint32_t(triangles[t + 2]);
            // The front face runs clockwise as seen from -z, whichever way the font winds
            // its contours.
            const RmVector& pa = mesh.vertices[a];
            const RmVector& pb = mesh.vertices[b];
            const RmVector& pc = mesh.vertices[c];
            // Positive when a, b, c turn counterclockwise with x to the right and y up: (0,0),
            // (1,0), (0,1) gives 1, so b and c change places.
            const float cross = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
            if (cross > 0)
                std::swap(b, c);
            // The second face lists the same corners in reverse order with the other normal, so
            // the triangle shows from both sides without extra vertices.
            mesh.faceData.insert(mesh.faceData.end(), { 3, a, 0, b, 0, c, 0, 3, a, 1, c, 1, b, 1 });
            faces += 2;
        }
    }
    mesh.faceData.push_back(0);
    mesh.faceCount = uint32_t(faces);
}

} // namespace orbisk
