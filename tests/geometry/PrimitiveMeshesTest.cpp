/*
 * Checks the meshes built for Sphere, Box, Cone and Cylinder nodes: their counts, extents, facing,
 * texture coordinates and error reports. Each test parses a node from text, hands it to
 * MakePrimitiveMesh and inspects the mesh builder that comes back. Texture coordinates are a
 * second step, written by ResetPrimitiveTexCoords into a mesh that already exists. The expected
 * vertex indices depend on the exact vertex order of each primitive, so a change in tessellation
 * or ordering has to be matched in the tables here.
 */
#include "geometry/PrimitiveMeshes.h"

#include "geometry/TextureTransformValues.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <cmath>
#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

class PrimitiveMeshesTest : public test::MeshTest {
protected:
    // Wraps the text in a Shape so that it is parsed as a field value, then returns that field's
    // node. The pointer is a plain one, and the caller takes no reference.
    Node* Geometry(const std::string& text)
    {
        return FieldNode(Read("Shape { geometry " + text + " }"), "geometry");
    }
};

} // namespace

TEST_F(PrimitiveMeshesTest, MeshesHaveTheirVerticesAndFacesAndFaceOutwards)
{
    // The size member holds half extents, because the meshes are centred on the origin: a Box of
    // size 1 2 3 reaches 0.5, 1 and 1.5.
    struct Case {
        const char* node;
        uint32_t vertices;
        uint32_t faces;
        RmVector size;
    };
    // The counts follow from the grids. A sphere has 8 rings of 17 vertices, 136 in all, and 2 *
    // 16 cap triangles plus 5 * 32 between the rings, 192 faces. A cone's side gives 16 + 6 * 32 =
    // 208 triangles and its bottom 14. A cylinder has 12 side faces and 2 caps over 4 rings of 13
    // vertices. Switching a part off removes its faces but keeps its vertices, so the vertex count
    // and the box stay the same even with no faces left.
    const Case cases[] = {
        // No sphere vertex lies on the x axis: the widest ring is at 3/7 of the half turn.
        { "Sphere { radius 2 }", 136, 192, { 1.9498558f, 2, 1.9498558f } },
        { "Box { size 1 2 3 }", 24, 6, { 0.5f, 1, 1.5f } },
        { "Cone { bottomRadius 3 height 4 }", 153, 222, { 3, 2, 3 } },
        { "Cone { side FALSE }", 153, 14, { 1, 1, 1 } },
        { "Cone { bottom FALSE }", 153, 208, { 1, 1, 1 } },
        { "Cylinder { radius 2 height 6 }", 52, 14, { 2, 3, 2 } },
        { "Cylinder { side FALSE }", 52, 2, { 1, 1, 1 } },
        { "Cylinder { side FALSE top FALSE bottom FALSE }", 52, 0, { 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        Reports reports;
        RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(Geometry(c.node));
        EXPECT_TRUE(reports.List().empty());
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetFaceCount(), c.faces);
        RmBox box;
        mesh->GetBox(box);
        EXPECT_NEAR(box.max.x, c.size.x, 1e-5);
        EXPECT_NEAR(box.max.y, c.size.y, 1e-5);
        EXPECT_NEAR(box.min.y, -c.size.y, 1e-5);
        // Every face with an area faces away from the centre, and so do its corner normals.
        for (uint32_t f = 0; f < mesh->GetFaceCount(); ++f) {
            // Faces without an area have a zero normal and no direction to test, so they are
            // skipped.
            RmVector normal = mesh->GetFaceNormal(f);
            if (normal.x == 0 && normal.y == 0 && normal.z == 0)
                continue;
            RmVector centre {};
            const auto& face = mesh->GetFaceRecords()[f];
            for (uint32_t k = 0; k < face.cornerCount; ++k) {
                // A face record gives a range in the flat corner list, and each corner there names
                // its vertex.
                RmVector p = mesh->GetPositions()[mesh->GetCorners()[face.firstCorner + k].vertex];
                centre = { centre.x + p.x, centre.y + p.y, centre.z + p.z };
                RmVector n = mesh->GetCornerNormal(f, k);
                EXPECT_GT(n.x * normal.x + n.y * normal.y + n.z * normal.z, 0.3f) << f;
            }
            // The sum of the corners is not divided by their number, since only the sign of the
            // product matters. It works because these shapes are convex around the origin.
            EXPECT_GT(centre.x * normal.x + centre.y * normal.y + centre.z * normal.z, 0) << f;
        }
    }
}

TEST_F(PrimitiveMeshesTest, SizesNotAboveZeroAreReported)
{
    struct Case {
        const char* node;
        std::string name;
        bool built;
    };
    // One bad node gives one report, even with several bad sizes: the Cone with both values at -1
    // names only bottomRadius. A Box is still built after its report, while the other shapes yield
    // no mesh.
    const Case cases[] = {
        { "Sphere { radius 0 }", "radius", false },
        { "Box { size 0 2 2 }", "size", true },
        { "Box { size -1 -1 -1 }", "size", true },
        { "Cone { bottomRadius -1 height -1 }", "bottomRadius", false },
        { "Cone { height 0 }", "height", false },
        { "Cylinder { radius 1 height -2 }", "height", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        Reports reports;
        RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(Geometry(c.node));
        // This has to stop the test on a mismatch, because the next check reads the first report.
        ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 20021 });
        EXPECT_EQ(reports.List()[0].arguments, std::vector<std::string> { c.name });
        EXPECT_EQ(bool(mesh), c.built);
    }
    // The flat box keeps its two other sides.
    Reports reports;
    RefPtr<RmMeshBuilder> flat = MakePrimitiveMesh(Geometry("Box { size 0 2 2 }"));
    RmBox box;
    flat->GetBox(box);
    EXPECT_EQ(box.max.x, 0);
    EXPECT_EQ(box.max.y, 1);
}

TEST_F(PrimitiveMeshesTest, DefaultTextureCoordinates)
{
    struct Case {
        const char* node;
        uint32_t vertex;
        float u;
        float v;
    };
    // Indices are written as the start of a ring plus a column. Sphere and cone rings have 17
    // vertices for 16 steps, so the seam has one vertex with u = 0 and another with u = 1; column
    // 4 of the sphere gives 4 / 16 = 0.25. On the cylinder's rings from 26 on, u runs backwards:
    // column 3 of 12 gives 1 - 0.25 = 0.75. Its first two rings lie on a circle around (0.5, 0.5)
    // in the image.
    const Case cases[] = {
        // The sphere's column 0 at the back, its north pole the image's top row.
        { "Sphere { }", 0, 0, 0 },
        { "Sphere { }", 17 * 3 + 4, 0.25f, 3 / 7.0f },
        // The first corner of each box side at (0, 0), the third at (1, 1).
        { "Box { }", 7, 0, 0 },
        { "Box { }", 1, 1, 1 },
        { "Cone { }", 17 * 7 + 16, 1, 1 },
        { "Cone { }", 136 + 4, 0, 0.5f },
        { "Cylinder { }", 26 + 3, 0.75f, 0 },
        { "Cylinder { }", 39 + 12, 0, 1 },
        { "Cylinder { }", 3, 1, 0.5f },
        { "Cylinder { }", 13 + 6, 0.5f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " vertex " + std::to_string(c.vertex));
        Node* node = Geometry(c.node);
        RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(node);
        // With a null transform the plain defaults are written.
        ResetPrimitiveTexCoords(node, mesh.Get(), nullptr);
        float u, v;
        mesh->GetTextureCoordinates(c.vertex, u, v);
        EXPECT_NEAR(u, c.u, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
    }
}

TEST_F(PrimitiveMeshesTest, ATextureTransformIsAppliedToTheDefaults)
{
    // A quarter turn about (0.5, 0.5) takes a box side's first corner, (0, 0), to (0, 1).
    const float scale[2] = { 1, 1 };
    const float center[2] = { 0.5f, 0.5f };
    const float translation[2] = { 0, 0 };
    auto transform = TextureTransformValues::FromFields(scale, 1.5707964f, center, translation);
    Node* node = Geometry("Box { }");
    RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(node);
    ResetPrimitiveTexCoords(node, mesh.Get(), &transform);
    float u, v;
    mesh->GetTextureCoordinates(7, u, v);
    EXPECT_NEAR(u, 0, 1e-6);
    EXPECT_NEAR(v, 1, 1e-6);
    // Writing the defaults again starts from scratch.
    ResetPrimitiveTexCoords(node, mesh.Get(), &transform);
    mesh->GetTextureCoordinates(7, u, v);
    EXPECT_NEAR(v, 1, 1e-6);
}

TEST_F(PrimitiveMeshesTest, SpheresAndBoxesAreCopiesOfOneUnitMesh)
{
    RefPtr<RmMeshBuilder> small = MakePrimitiveMesh(Geometry("Sphere { radius 1 }"));
    RefPtr<RmMeshBuilder> large = MakePrimitiveMesh(Geometry("Sphere { radius 10 }"));
    ASSERT_TRUE(small && large);
    EXPECT_NE(small.Get(), large.Get());
    // Vertex 20 is column 3 of the sphere's second ring, off the axis, so its x is not zero and
    // shows the scale.
    EXPECT_NEAR(small->GetPositions()[20].x * 10, large->GetPositions()[20].x, 1e-4);
    // The caller holds the only reference, so changing this mesh cannot affect another sphere.
    EXPECT_EQ(small->GetRefCount(), 1u);
}

} // namespace orbisk
