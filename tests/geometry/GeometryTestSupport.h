#pragma once

#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/SFNode.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/sys/RefPtr.h"
#include "render/D3drm.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// A retained-mode object that draws nothing, as the process object: mesh builders are made and
// filled without a GL context.
class MeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_context = RmContext::Create(false);
        D3drmSetProcessObject(m_context.Get());
    }
    void TearDown() override { D3drmSetProcessObject(nullptr); }

    // The first root node of a world of VRML 2.0 text (the header is added), kept alive by the
    // test.
    Node* Read(std::string_view nodes)
    {
        std::string text = "#VRML V2.0 utf8\n";
        text += nodes;
        m_scene = ReadText(text);
        EXPECT_TRUE(m_scene) << text;
        std::vector<Node*> roots = RootNodes(m_scene.Get());
        EXPECT_FALSE(roots.empty());
        return roots.empty() ? nullptr : roots[0];
    }

    RefPtr<RmContext> m_context;
    RefPtr<ProtoInstance> m_scene;
};

// The node held in an SFNode field.
inline Node* FieldNode(Node* node, const char* field)
{
    auto* value = node ? static_cast<SFNode*>(node->GetFieldByName(field)) : nullptr;
    return value ? value->GetNode() : nullptr;
}

// The builder's faces, each as the scene points of its corners (positions are stored with z
// negated), in the builder's own order.
inline std::vector<std::vector<std::array<float, 3>>> FacePoints(const RmMeshBuilder& builder)
{
    std::vector<std::vector<std::array<float, 3>>> faces;
    for (const auto& face : builder.GetFaceRecords()) {
        auto& corners = faces.emplace_back();
        for (uint32_t c = 0; c < face.cornerCount; ++c) {
            const RmVector& p
                = builder.GetPositions()[builder.GetCorners()[face.firstCorner + c].vertex];
            corners.push_back({ p.x, p.y, -p.z });
        }
    }
    return faces;
}

// Triangles of an index list, each turned so that its smallest index comes first; the order of
// the list is kept.
inline std::vector<std::array<int32_t, 3>> Triangles(std::span<const int32_t> list)
{
    std::vector<std::array<int32_t, 3>> triangles;
    for (size_t i = 0; i + 3 < list.size() + 1; i += 4) {
        std::array<int32_t, 3> t = { list[i], list[i + 1], list[i + 2] };
        while (t[0] > t[1] || t[0] > t[2])
            t = { t[1], t[2], t[0] };
        triangles.push_back(t);
    }
    return triangles;
}

} // namespace orbisk::test
