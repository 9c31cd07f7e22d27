/*
 * Grids are written as scene text, built into a mesh and checked at two levels: the lists the grid
 * produces and the builder that is made from them. Most tests use a flat grid of three by two
 * points, two cells and four triangles, and vary one field at a time. Reports collects the
 * messages raised while it is in scope, so it is created before the build.
 */
#include "geometry/ElevationGridMesh.h"

#include "core/MFFloat.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

class ElevationGridMeshTest : public test::MeshTest {
protected:
    std::unique_ptr<ElevationGridMesh> Build(const std::string& fields)
    {
        m_node = FieldNode(Read("Shape { geometry ElevationGrid { " + fields + " } }"), "geometry");
        EXPECT_TRUE(m_node);
        auto mesh = std::make_unique<ElevationGridMesh>(m_node);
        mesh->Apply();
        // Called for every grid, including those that made no builder, so it has to cope with
        // that.
        mesh->ResetTextureCoordinates(nullptr);
        return mesh;
    }

    // The node of the last Build, kept so that a test can change its fields and apply them to the
    // same mesh.
    Node* m_node = nullptr;
};

std::vector<int32_t> Vector(IndexList list)
{
    return { list.begin(), list.end() };
}

// Ends in a space so that more fields can be appended directly.
const char* const kThreeByTwo = "xDimension 3 zDimension 2 xSpacing 1 zSpacing 1 ";

} // namespace

TEST_F(ElevationGridMeshTest, ACellIsTwoTrianglesFacingUpUnlessCcwIsFalse)
{
    struct Case {
        const char* fields;
        float up;
    };
    // Generated normals, the builder's or the crease generator's, point to the front side.
    const Case cases[] = {
        { "ccw TRUE", 1 },
        { "ccw TRUE creaseAngle 0.5", 1 },
        { "ccw FALSE", -1 },
        { "ccw FALSE creaseAngle 0.5", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Reports reports;
        auto mesh = Build(std::string(kThreeByTwo) + "height [ 0 0 0 0 0 0 ] " + c.fields);
        EXPECT_TRUE(reports.List().empty());
        // Points are numbered x + 3z, so the first cell has corners 0, 1, 3 and 4, split along the
        // diagonal from 0 to 4. The list is the same for either ccw; only the builder's normals
        // turn over.
        EXPECT_EQ(Vector(mesh->GetGridCoordIndex()),
            (std::vector<int32_t> { 4, 1, 0, -1, 3, 4, 0, -1, 5, 2, 1, -1, 4, 5, 1, -1 }));
        EXPECT_EQ(mesh->GetGridPoints().size(), 6u * 3);
        RmMeshBuilder* builder = mesh->GetBuilder();
        ASSERT_TRUE(builder);
        EXPECT_EQ(builder->GetFaceCount(), 4u);
        for (uint32_t f = 0; f < 4; ++f) {
            EXPECT_NEAR(builder->GetFaceNormal(f).y, c.up, 1e-6) << f;
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(builder->GetCornerNormal(f, k).y, c.up, 1e-6) << f;
        }
    }
}

TEST_F(ElevationGridMeshTest, AWrongHeightCountLeavesTheGridFlat)
{
    Reports reports;
    // Five heights for six points. They are 1 rather than 0, so that using any of them would show.
    auto mesh = Build(std::string(kThreeByTwo) + "height [ 1 1 1 1 1 ]");
    ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 20000 });
    EXPECT_EQ(reports.List()[0].arguments, (std::vector<std::string> { "3", "2" }));
    ASSERT_TRUE(mesh->GetBuilder());
    for (const RmVector& p : mesh->GetBuilder()->GetPositions())
        EXPECT_EQ(p.y, 0);
}

TEST_F(ElevationGridMeshTest, ColoursPerCellColourBothTrianglesOfTheCell)
{
    auto mesh = Build(std::string(kThreeByTwo)
        + "height [ 0 0 0 0 0 0 ] colorPerVertex FALSE color Color { color [ 1 0 0, 0 0 1 ] }");
    // One entry per triangle, not per cell: both triangles of cell 0 name colour 0.
    EXPECT_EQ(Vector(mesh->GetCellColorIndex()), (std::vector<int32_t> { 0, 0, 1, 1 }));
    ASSERT_TRUE(mesh->GetBuilder());
    std::vector<RmColor> colors;
    for (uint32_t f = 0; f < mesh->GetBuilder()->GetFaceCount(); ++f)
        colors.push_back(mesh->GetBuilder()->GetFaceColor(f));
    EXPECT_EQ(colors, (std::vector<RmColor> { 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF }));
}

TEST_F(ElevationGridMeshTest, TextureCoordinatesSpanTheGrid)
{
    auto mesh = Build(std::string(kThreeByTwo) + "height [ 0 0 0 0 0 0 ]");
    FloatList tex = mesh->GetGridTexCoords();
    // Point 5 is the far corner of the grid, where both coordinates reach 1.
    EXPECT_EQ(tex[5 * 2], 1);
    EXPECT_EQ(tex[5 * 2 + 1], 1);
    RmMeshBuilder* builder = mesh->GetBuilder();
    ASSERT_TRUE(builder);
    for (uint32_t v = 0; v < builder->GetVertexCount(); ++v) {
        const RmVector& p = builder->GetPositions()[v];
        float u, t;
        builder->GetTextureCoordinates(v, u, t);
        // The expected values come from each vertex's own position, so the test does not depend on
        // the builder's vertex order. With x up to 2, u is x / 2; t is 0 at z = -1 and 1 at z = 0.
        EXPECT_NEAR(u, p.x / 2, 1e-6);
        EXPECT_NEAR(t, 1 + p.z, 1e-6);
    }
}

TEST_F(ElevationGridMeshTest, NewHeightsMoveTheVerticesWithoutARebuild)
{
    auto mesh = Build(std::string(kThreeByTwo) + "height [ 0 0 0 0 0 0 ] creaseAngle 1");
    RmMeshBuilder* builder = mesh->GetBuilder();
    ASSERT_TRUE(builder);
    // A copy, since the builder's own list is read again after the heights change.
    std::vector<RmVector> normals = builder->GetNormals();
    auto* height = static_cast<MFFloat*>(m_node->GetFieldByName("height"));
    // Raises point 4 alone, the middle of the second row.
    const float raised[] = { 0, 0, 0, 0, 2, 0 };
    height->SetValues(raised, 6);
    mesh->ApplyHeights();
    // The same builder must still be in use, with its positions moved.
    EXPECT_EQ(mesh->GetBuilder(), builder);
    float highest = 0;
    for (const RmVector& p : builder->GetPositions())
        highest = std::max(highest, p.y);
    EXPECT_EQ(highest, 2);
    const auto& now = builder->GetNormals();
    ASSERT_EQ(now.size(), normals.size());
    // The normals stay those of the flat grid: ApplyHeights moves positions and does not work out
    // the creases again.
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i].y, normals[i].y);
}

TEST_F(ElevationGridMeshTest, GridsOfOneRowAndGridsTooLargeMakeNothing)
{
    struct Case {
        const char* fields;
        std::vector<int32_t> ids;
    };
    // Fewer than two points along a side make no cell and raise no message. Two negative sizes
    // have a positive product, 9, so each side must be tested by itself. The large grids are
    // reported instead; 100000 * 100000 points already exceed 32 bits.
    const Case cases[] = {
        { "xDimension 1 zDimension 5 height [ 0 0 0 0 0 ]", {} },
        { "xDimension 4 zDimension 0", {} },
        { "xDimension -3 zDimension -3", {} },
        { "xDimension 100000 zDimension 100000", { 20031 } },
        { "xDimension 2147483647 zDimension 2147483647", { 20031 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Reports reports;
        auto mesh = Build(c.fields);
        EXPECT_EQ(reports.Ids(), c.ids);
        EXPECT_FALSE(mesh->GetBuilder());
        EXPECT_TRUE(mesh->GetGridPoints().empty());
    }
}

} // namespace orbisk
