#include "platform/rm/RmMeshCache.h"

#include "platform/rm/RmGl.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>

namespace orbisk {

RmMeshCache::~RmMeshCache()
{
    if (RmGl* gl = RmGl::Instance()) {
        gl->DeleteVertexArray(vertexArray);
        gl->DeleteBuffer(vertexBuffer);
        gl->DeleteBuffer(indexBuffer);
    }
}

void RmMeshCache::Build(const RmMeshBuilder& builder)
{
    vertices.clear();
    indices.clear();
    batches.clear();
    uploaded = false;

    const auto& faces = builder.GetFaceRecords();
    const auto& corners = builder.GetCorners();
    const auto& positions = builder.GetPositions();
    const auto& normals = builder.GetNormals();
    const auto& uvs = builder.GetTextureCoordinateList();
    bool vertexColors = builder.GetColorSource() == RmColorSource::Vertex;

    struct Lists {
        std::vector<uint32_t> triangles, edges, points;
        RmVector sum;
        uint32_t sumCount = 0;
    };
    std::vector<Lists> lists;
    vertices.reserve(corners.size());

    for (uint32_t f = 0; f < faces.size(); ++f) {
        const RmMeshBuilder::Face& face = faces[f];
        RmVector faceNormal = builder.GetFaceNormal(f);
        auto first = static_cast<uint32_t>(vertices.size());
        bool transparent = false;
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            const RmMeshBuilder::Corner& corner = corners[face.firstCorner + c];
            RmMeshVertex v {};
            const RmVector& p = positions[corner.vertex];
            v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
            RmVector n = corner.normal < normals.size() ? normals[corner.normal] : RmVector {};
            v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
            v.faceNormal[0] = faceNormal.x, v.faceNormal[1] = faceNormal.y;
            v.faceNormal[2] = faceNormal.z;
            v.uv[0] = uvs[size_t(corner.vertex) * 2];
            v.uv[1] = uvs[size_t(corner.vertex) * 2 + 1];
            RmColor color = vertexColors ? builder.GetVertexColor(corner.vertex) : face.color;
            v.color[0] = (color >> 16) & 0xFF;
            v.color[1] = (color >> 8) & 0xFF;
            v.color[2] = color & 0xFF;
            v.color[3] = (color >> 24) & 0xFF;
            transparent = transparent || v.color[3] < 255;
            vertices.push_back(v);
        }

        const RmMeshBuilder::Look& look = builder.GetLook(face);
        size_t batch = 0;
        while (batch < batches.size()
            && (batches[batch].texture != look.texture.Get()
                || batches[batch].material != look.material.Get()
                || batches[batch].transparent != transparent))
            ++batch;
        if (batch == batches.size()) {
            RmMeshBatch added;
            added.texture = look.texture.Get();
            added.material = look.material.Get();
            added.transparent = transparent;
            batches.push_back(added);
            lists.emplace_back();
        }
        Lists& list = lists[batch];
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            list.points.push_back(first + c);
            list.edges.push_back(first + c);
            list.edges.push_back(first + (c + 1) % face.cornerCount);
            const RmVector& p = positions[corners[face.firstCorner + c].vertex];
            list.sum = list.sum + p;
            ++list.sumCount;
        }
        // Faces are convex polygons: a fan from the first corner.
        for (uint32_t c = 1; c + 1 < face.cornerCount; ++c) {
            list.triangles.push_back(first);
            list.triangles.push_back(first + c);
            list.triangles.push_back(first + c + 1);
        }
    }

    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstTriangleIndex = static_cast<uint32_t>(indices.size());
        batches[b].triangleIndexCount = static_cast<uint32_t>(lists[b].triangles.size());
        indices.insert(indices.end(), lists[b].triangles.begin(), lists[b].triangles.end());
        if (lists[b].sumCount)
            batches[b].centre = lists[b].sum * (1.0f / lists[b].sumCount);
    }
    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstEdgeIndex = static_cast<uint32_t>(indices.size());
        batches[b].edgeIndexCount = static_cast<uint32_t>(lists[b].edges.size());
        indices.insert(indices.end(), lists[b].edges.begin(), lists[b].edges.end());
    }
    for (size_t b = 0; b < batches.size(); ++b) {
        batches[b].firstPointIndex = static_cast<uint32_t>(indices.size());
        batches[b].pointIndexCount = static_cast<uint32_t>(lists[b].points.size());
        indices.insert(indices.end(), lists[b].points.begin(), lists[b].points.end());
    }

    hasBox = builder.GetBox(box);
    centre = (box.min + box.max) * 0.5f;
    radius = hasBox ? RmLength(box.max - box.min) * 0.5f : 0.0f;
}

void RmSetMeshVertexLayout()
{
    constexpr GLsizei stride = sizeof(RmMeshVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, faceNormal)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, uv)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
        reinterpret_cast<const void*>(offsetof(RmMeshVertex, color)));
}

bool RmMeshCache::Upload()
{
    RmGl* gl = RmGl::Instance();
    if (!gl || !gl->IsCurrent())
        return false;
    if (uploaded)
        return true;
    if (!vertexArray) {
        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &vertexBuffer);
        glGenBuffers(1, &indexBuffer);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        RmSetMeshVertexLayout();
    } else {
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    }
    glBufferData(
        GL_ARRAY_BUFFER, vertices.size() * sizeof(RmMeshVertex), vertices.data(), GL_STATIC_DRAW);
    glBufferData(
        GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(uint32_t), indices.data(), GL_STATIC_DRAW);
    // GL keeps its own copy: a world of many shapes would otherwise hold every mesh twice.
    std::vector<RmMeshVertex>().swap(vertices);
    std::vector<uint32_t>().swap(indices);
    uploaded = true;
    return true;
}

} // namespace orbisk
