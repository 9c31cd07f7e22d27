/*
 * Turns polygons given as index lists into a flat list of triangle indices by driving GLU's
 * tessellator. Tessellate checks the input, copies the vertices into a unit box and feeds the
 * contours to GLU, whose callbacks append the triangles. The callbacks find the object through the
 * polygon data pointer and share m_out and m_ok with it. Once m_ok is false it stays so until the
 * next call, and the partial result is dropped.
 */
#include "geometry/Tessellator.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace orbisk {

namespace {

constexpr unsigned int kTriangles = GL_TRIANGLES;
constexpr unsigned int kStrip = GL_TRIANGLE_STRIP;
constexpr unsigned int kFan = GL_TRIANGLE_FAN;

} // namespace

Tessellator::Tessellator()
    : m_tess(gluNewTess())
{
    if (!m_tess)
        return;
    // The _DATA forms hand each callback the pointer given to gluTessBeginPolygon. With no edge
    // flag callback set, GLU may emit strips and fans, which OnVertex has to unroll.
    gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&OnBegin));
    gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&OnVertex));
    gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&OnCombine));
    gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));
}

Tessellator::~Tessellator()
{
    if (m_tess)
        gluDeleteTess(m_tess);
}

bool Tessellator::Tessellate(std::span<const double> vertices, std::span<const int32_t> indices,
    Contours contours, std::vector<int32_t>& triangles, size_t maxIndices)
{
    triangles.clear();
    if (!m_tess)
        return false;
    const size_t vertexCount = vertices.size() / 3;

    // Move the polygon into a unit box: only the shape matters to GLU, and coordinates near the
    // float limits would overflow its arithmetic.
    double low[3] = { 0, 0, 0 };
    double high[3] = { 0, 0, 0 };
    // The first vertex used seeds both corners; starting from 0 would stretch the box to the
    // origin.
    bool first = true;
    for (int32_t index : indices) {
        if (index == -1)
            continue;
        if (index < 0 || static_cast<size_t>(index) >= vertexCount)
            return false;
        for (int axis = 0; axis < 3; ++axis) {
            double value = vertices[size_t(index) * 3 + axis];
            if (!std::isfinite(value))
                return false;
            low[axis] = first ? value : std::min(low[axis], value);
            high[axis] = first ? value : std::max(high[axis], value);
        }
        first = false;
    }
    // One factor for all axes keeps the shape: an extent of 4 x 2 x 0 gives 0.25 and a box of 1 x
    // 0.5 x 0. A zero extent, or one that overflows to infinity, keeps scale 1.
    double extent = std::max({ high[0] - low[0], high[1] - low[1], high[2] - low[2] });
    double scale = extent > 0 && std::isfinite(extent) ? 1.0 / extent : 1.0;
    try {
        m_vertices.resize(vertices.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Vertices that no index names are copied too, so a position in m_vertices is also the
    // caller's vertex number.
    for (size_t i = 0; i < vertexCount * 3; ++i)
        m_vertices[i] = (vertices[i] - low[i % 3]) * scale;

    m_out = &triangles;
    m_maxIndices = maxIndices;
    m_kind = kTriangles;
    m_primitiveStart = 0;
    m_ok = true;

    gluTessBeginPolygon(m_tess, this);
    gluTessBeginContour(m_tess);
    for (size_t i = 0; i < indices.size(); ++i) {
        int32_t index = indices[i];
        if (index != -1) {
            double* vertex = &m_vertices[size_t(index) * 3];
            // The address serves as position and as vertex data; OnVertex turns it back into a
            // vertex number.
            gluTessVertex(m_tess, vertex, vertex);
        } else if (i + 1 < indices.size()) {
            // A -1 at the very end opens no further contour: 0 1 2 -1 3 4 5 -1 gives two.
            gluTessEndContour(m_tess);
            if (contours == Contours::EachAPolygon) {
                gluTessEndPolygon(m_tess);
                gluTessBeginPolygon(m_tess, this);
            }
            gluTessBeginContour(m_tess);
        }
    }
    gluTessEndContour(m_tess);
    gluTessEndPolygon(m_tess);

    m_out = nullptr;
    if (!m_ok)
        triangles.clear();
    return m_ok;
}

void Tessellator::Write(const int32_t* indices, size_t count)
{
    if (!m_ok)
        return;
    if (m_out->size() + count > m_maxIndices) {
        m_ok = false;
        return;
    }
    // GLU is C: nothing may be thrown through it.
    try {
        m_out->insert(m_out->end(), indices, indices + count);
    } catch (const std::bad_alloc&) {
        m_ok = false;
    }
}

void Tessellator::OnBegin(unsigned int kind, void* self)
{
    auto* tessellator = static_cast<Tessellator*>(self);
    tessellator->m_kind = kind;
    tessellator->m_primitiveStart = tessellator->m_out->size();
}

void Tessellator::OnVertex(void* vertexData, void* self)
{
    auto* t = static_cast<Tessellator*>(self);
    if (!t->m_ok)
        return;
    auto* vertex = static_cast<double*>(vertexData);
    if (vertex < t->m_vertices.data() || vertex >= t->m_vertices.data() + t->m_vertices.size()) {
        t->m_ok = false;
        return;
    }
    auto v = static_cast<int32_t>((vertex - t->m_vertices.data()) / 3);
    size_t written = t->m_out->size() - t->m_primitiveStart;
    switch (t->m_kind) {
    case kStrip:
        if (written < 3) {
            t->Write(&v, 1);
        } else {
            // Every triangle keeps the winding of the strip's first one.
            int32_t triangle[3] = { t->m_older, t->m_newer, v };
            // For a strip a b c d e the first triple is a b c. At d three indices are written, an
            // odd count, so b c d becomes b d c; at e there are six, and c d e stays.
            if (written % 2 == 1)
                std::swap(triangle[1], triangle[2]);
            t->Write(triangle, 3);
        }
        t->m_older = t->m_newer;
        t->m_newer = v;
        break;
    case kFan:
        if (written < 3) {
            t->Write(&v, 1);
        } else {
            // Each triple ends with the newest vertex, so back() is the previous rim vertex: a b c
            // d gives a b c, then a c d.
            int32_t triangle[3] = { (*t->m_out)[t->m_primitiveStart], t->m_out->back(), v };
            t->Write(triangle, 3);
        }
        break;
    default:
        t->Write(&v, 1);
        break;
    }
}

void Tessellator::OnCombine(
    double coordinates[3], void* vertexData[4], float weights[4], void** out, void* self)
{
    // A crossing becomes the first vertex offered, so the output never needs a new vertex.
    *out = vertexData[0];
    for (int i = 0; i < 4 && !*out; ++i)
        *out = vertexData[i];
}

void Tessellator::OnError(unsigned int error, void* self)
{
    static_cast<Tessellator*>(self)->m_ok = false;
}

} // namespace orbisk
