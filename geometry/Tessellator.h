#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct GLUtesselator;

namespace orbisk {

// Cuts polygons into triangles with GLU's polygon tessellator. A polygon is an index list over an
// array of vertices: one or more contours separated by -1. The answer is a plain list of index
// triples over the same vertices: no vertex is ever made, so where edges cross GLU's new vertex is
// represented by one of the existing vertices it was combined from. GLU's defaults hold: the odd
// winding rule, filled triangles, the polygon's plane worked out by GLU.
//
// One object serves a run of calls on one thread (a mesh build, one glyph); GLU calls back
// synchronously from inside Tessellate.
class Tessellator {
public:
    // How the contours of one call are taken: all together as one polygon (inner contours are
    // holes), or each as a polygon of its own.
    enum class Contours { OnePolygon, EachAPolygon };

    Tessellator();
    ~Tessellator();
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;

    // False when GLU could not make its tessellator; every call then fails.
    bool IsReady() const { return m_tess != nullptr; }

    // vertices holds x, y, z per vertex; every entry of indices is -1 or a vertex number, which
    // the caller guarantees. On success triangles holds three vertex numbers per triangle. It is
    // cleared and false answered when GLU reports an error, when the triangles would need more
    // than maxIndices entries, or when a vertex of the polygon is not a finite number.
    bool Tessellate(std::span<const double> vertices, std::span<const int32_t> indices,
        Contours contours, std::vector<int32_t>& triangles, size_t maxIndices);

private:
    static void OnBegin(unsigned int kind, void* self);
    static void OnVertex(void* vertexData, void* self);
    static void OnCombine(
        double coordinates[3], void* vertexData[4], float weights[4], void** out, void* self);
    static void OnError(unsigned int error, void* self);

    void Write(const int32_t* indices, size_t count);

    GLUtesselator* m_tess = nullptr;
    // The caller's vertices moved and scaled into a unit box: GLU keeps pointers into them until
    // the polygon ends, and large or tiny coordinates stay clear of its tolerances.
    std::vector<double> m_vertices;
    std::vector<int32_t>* m_out = nullptr;
    size_t m_maxIndices = 0;
    unsigned int m_kind = 0;
    size_t m_primitiveStart = 0;
    bool m_ok = true;
    int32_t m_older = 0;
    int32_t m_newer = 0;
};

} // namespace orbisk
