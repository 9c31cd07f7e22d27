#include "geometry/ExtrusionMesh.h"

#include "tests/geometry/GeometryTestSupport.h"

#include <cmath>
#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

using Point = std::array<float, 3>;

class ExtrusionMeshTest : public test::MeshTest {
protected:
    std::unique_ptr<ExtrusionMesh> Build(const std::string& fields)
    {
        Node* node = FieldNode(Read("Shape { geometry Extrusion { " + fields + " } }"), "geometry");
        EXPECT_TRUE(node);
        auto mesh = std::make_unique<ExtrusionMesh>(node);
        mesh->Apply();
        return mesh;
    }
};

Point PointAt(FloatList points, int32_t index)
{
    return { points[size_t(index) * 3], points[size_t(index) * 3 + 1],
        points[size_t(index) * 3 + 2] };
}

void ExpectNear(Point actual, Point expected)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[axis], expected[axis], 1e-5) << "axis " << axis;
}

// The faces of a list: entries between -1s.
std::vector<std::vector<int32_t>> Faces(IndexList list)
{
    std::vector<std::vector<int32_t>> faces(1);
    for (int32_t entry : list) {
        if (entry == -1)
            faces.emplace_back();
        else
            faces.back().push_back(entry);
    }
    faces.pop_back();
    return faces;
}

} // namespace

TEST_F(ExtrusionMeshTest, TheDefaultExtrusionIsAClosedBox)
{
    Reports reports;
    auto mesh = Build("");
    EXPECT_TRUE(reports.List().empty());
    EXPECT_TRUE(mesh->IsCrossSectionClosed());
    EXPECT_FALSE(mesh->IsSpineClosed());
    EXPECT_EQ(mesh->GetRingSize(), 4);
    auto faces = Faces(mesh->GetSweepCoordIndex());
    ASSERT_EQ(faces.size(), 10u);
    for (size_t f = 0; f < 8; ++f)
        EXPECT_EQ(faces[f].size(), 3u);
    EXPECT_EQ(faces[8].size(), 4u);
    EXPECT_EQ(faces[9].size(), 4u);
    EXPECT_EQ(mesh->GetSweepPoints().size(), 16u * 3);
    EXPECT_EQ(mesh->GetSweepTexCoords().size(), 18u * 2);
    // Y0 = +y and Z0 = +z: the cross-section's (x, z) is the scene's (x, z).
    ExpectNear(PointAt(mesh->GetSweepPoints(), 0), { 1, 0, 1 });
    ExpectNear(PointAt(mesh->GetSweepPoints(), 5), { 1, 1, -1 });
    ASSERT_TRUE(mesh->GetBuilder());
    EXPECT_EQ(mesh->GetBuilder()->GetFaceCount(), 10u);
}

TEST_F(ExtrusionMeshTest, StraightSpinesTurnTheCrossSectionPlaneOntoThemselves)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* spine;
        Point first;
    };
    // The cross-section point (1, 1) of ring 0: x along X = Y x Z, z along Z.
    const Case cases[] = {
        { "0 0 0, 0 1 1", { 1, -h, h } },
        { "0 0 0, 1 0 0", { 0, -1, 1 } },
        { "0 0 0, 0 -2 0", { -1, 0, 1 } },
        { "0 0 0, 0 0 0, 0 3 0", { 1, 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spine);
        auto mesh = Build(std::string("spine [ ") + c.spine + " ]");
        ExpectNear(PointAt(mesh->GetSweepPoints(), 0), c.first);
    }
}

TEST_F(ExtrusionMeshTest, ScaleAndOrientationTakeOneValueOrOnePerSpinePoint)
{
    const std::string spine = "spine [ 0 0 0, 0 1 0, 0 2 0 ] ";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<int32_t> ids;
        Point ring1First;
    };
    const Case cases[] = {
        { "one scale", "scale 2 3", {}, { 2, 1, 3 } },
        { "a scale per point", "scale [ 1 1, 2 3, 1 1 ]", {}, { 2, 1, 3 } },
        { "two scales for three points", "scale [ 2 2, 3 3 ]", { 20008 }, { 1, 1, 1 } },
        { "one orientation", "orientation 0 1 0 1.5707964", {}, { 1, 1, -1 } },
        { "an orientation per point", "orientation [ 0 1 0 0, 0 1 0 1.5707964, 0 1 0 0 ]", {},
            { 1, 1, -1 } },
        { "no orientation", "orientation [ ]", { 20009 }, { 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        auto mesh = Build(spine + c.fields);
        EXPECT_EQ(reports.Ids(), c.ids);
        ExpectNear(PointAt(mesh->GetSweepPoints(), 4), c.ring1First);
    }
}

TEST_F(ExtrusionMeshTest, AClosedSpineClosesOnItsFirstRingWithoutCaps)
{
    // A square loop, its first point repeated last.
    auto mesh = Build("spine [ 0 0 0, 2 0 0, 2 0 2, 0 0 2, 0 0 0 ] "
                      "crossSection [ 0.2 0.2, 0.2 -0.2, -0.2 -0.2, -0.2 0.2, 0.2 0.2 ]");
    EXPECT_TRUE(mesh->IsSpineClosed());
    auto faces = Faces(mesh->GetSweepCoordIndex());
    // Four bands of four quads, no caps.
    ASSERT_EQ(faces.size(), 32u);
    auto texFaces = Faces(mesh->GetSweepTexCoordIndex());
    // The last band uses ring 0's points and ring 4's texture coordinates, t = 1.
    FloatList tex = mesh->GetSweepTexCoords();
    for (size_t f = 24; f < 32; ++f) {
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_LT(faces[f][k], 16);
            float t = tex[size_t(texFaces[f][k]) * 2 + 1];
            EXPECT_TRUE(std::abs(t - 0.75f) < 1e-6 || std::abs(t - 1) < 1e-6) << t;
        }
    }
    EXPECT_EQ(mesh->GetSweepPoints().size(), 20u * 3);
}

TEST_F(ExtrusionMeshTest, CapsOfAnOpenCrossSectionRepeatTheirFirstCorner)
{
    auto mesh = Build("crossSection [ 1 0, 0 1, -1 0 ]");
    EXPECT_FALSE(mesh->IsCrossSectionClosed());
    auto faces = Faces(mesh->GetSweepCoordIndex());
    // Two quads of two triangles, two caps.
    ASSERT_EQ(faces.size(), 6u);
    for (size_t cap = 4; cap < 6; ++cap) {
        ASSERT_EQ(faces[cap].size(), 4u);
        EXPECT_EQ(faces[cap].front(), faces[cap].back());
    }
    // Begin cap reversed, end cap forward (ccw TRUE).
    EXPECT_EQ(faces[4], (std::vector<int32_t> { 8, 7, 6, 8 }));
    EXPECT_EQ(faces[5], (std::vector<int32_t> { 9, 10, 11, 9 }));
}

TEST_F(ExtrusionMeshTest, CcwFalseReversesEveryTriangleAndCap)
{
    auto front = Build("");
    auto back = Build("ccw FALSE");
    auto frontFaces = Faces(front->GetSweepCoordIndex());
    auto backFaces = Faces(back->GetSweepCoordIndex());
    ASSERT_EQ(frontFaces.size(), backFaces.size());
    for (size_t f = 0; f < frontFaces.size(); ++f) {
        std::reverse(backFaces[f].begin(), backFaces[f].end());
        if (f < 8)
            EXPECT_EQ(frontFaces[f], backFaces[f]);
        else
            // A cap's corner list starts elsewhere, but it is the same cycle reversed.
            EXPECT_TRUE(std::is_permutation(
                frontFaces[f].begin(), frontFaces[f].end(), backFaces[f].begin()));
    }
}

TEST_F(ExtrusionMeshTest, DegenerateInputBuildsNothing)
{
    const char* const cases[] = {
        "spine [ 0 0 0 ]",
        "crossSection [ ]",
        "crossSection [ 1 1 ]",
        "crossSection [ 1 1, 1 1 ]",
        "spine [ 0 0 0, 0 0 0 ]",
    };
    for (const char* fields : cases) {
        SCOPED_TRACE(fields);
        Reports reports;
        auto mesh = Build(fields);
        mesh->ResetTextureCoordinates(nullptr);
        EXPECT_TRUE(reports.List().empty());
        if (std::string(fields) != "spine [ 0 0 0, 0 0 0 ]") {
            EXPECT_FALSE(mesh->GetBuilder());
        }
    }
}

TEST_F(ExtrusionMeshTest, SideTextureCoordinatesRunAlongCrossSectionAndSpine)
{
    auto mesh = Build("spine [ 0 0 0, 0 1 0, 0 3 0 ]");
    FloatList tex = mesh->GetSweepTexCoords();
    // Ring 1 of the default cross-section: s at quarters, t at a third of the spine.
    for (int j = 0; j < 5; ++j) {
        EXPECT_NEAR(tex[size_t(5 + j) * 2], j * 0.25f, 1e-6);
        EXPECT_NEAR(tex[size_t(5 + j) * 2 + 1], 1 / 3.0f, 1e-6);
    }
    // A spine without length gives t = 0 everywhere rather than a division by zero.
    auto still = Build("spine [ 0 0 0, 0 0 0 ] crossSection [ 0 0, 1 0, 1 1 ]");
    for (size_t i = 1; i < still->GetSweepTexCoords().size(); i += 2)
        EXPECT_EQ(still->GetSweepTexCoords()[i], 0);
}

// A spine whose points all coincide has no length and no direction: it counts as closed (its
// first and last points are the same), so it has no caps; the cross-section lies flat in the
// y = 0 plane at that point, every band joins ring 0 to itself, and every texture coordinate is
// a number: s along the cross-section and t = 0.
TEST_F(ExtrusionMeshTest, ASpineWithoutLengthMakesFlatBandsWithoutCaps)
{
    struct Case {
        const char* spine;
        Point at;
    };
    for (const Case& c :
        { Case { "0 0 0, 0 0 0", { 0, 0, 0 } }, { "1 2 3, 1 2 3, 1 2 3", { 1, 2, 3 } } }) {
        SCOPED_TRACE(c.spine);
        Reports reports;
        auto mesh = Build(std::string("spine [ ") + c.spine + " ] beginCap TRUE endCap TRUE");
        EXPECT_TRUE(reports.List().empty());
        EXPECT_TRUE(mesh->IsSpineClosed());
        ASSERT_EQ(mesh->GetRingSize(), 4);
        const FloatList points = mesh->GetSweepPoints();
        ASSERT_EQ(points.size() % 12, 0u) << "whole rings only: no cap points";
        // The default cross-section 1 1, 1 -1, -1 -1, -1 1 in every ring.
        const Point section[] = { { 1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 }, { -1, 0, 1 } };
        for (size_t i = 0; i < points.size() / 3; ++i)
            ExpectNear(PointAt(points, int32_t(i)),
                { c.at[0] + section[i % 4][0], c.at[1], c.at[2] + section[i % 4][2] });
        const auto faces = Faces(mesh->GetSweepCoordIndex());
        EXPECT_EQ(faces.size(), 8u * (points.size() / 12 - 1));
        for (const std::vector<int32_t>& face : faces) {
            EXPECT_EQ(face.size(), 3u);
            for (int32_t index : face)
                EXPECT_LT(index, 4 * int32_t(points.size() / 12 - 1)) << "the last ring is unused";
        }
        const FloatList tex = mesh->GetSweepTexCoords();
        ASSERT_EQ(tex.size(), 5u * 2 * (points.size() / 12));
        for (size_t i = 0; i < tex.size() / 2; ++i) {
            EXPECT_NEAR(tex[2 * i], (i % 5) * 0.25f, 1e-6) << "s of " << i;
            EXPECT_EQ(tex[2 * i + 1], 0.0f) << "t of " << i;
        }
    }
}

TEST_F(ExtrusionMeshTest, CreaseAngleMakesNormalsAcrossTheSweep)
{
    // A 16-sided tube: smooth around at creaseAngle 0.5, creased against its caps.
    std::string section = "crossSection [ ";
    for (int k = 0; k <= 16; ++k)
        section += std::to_string(std::cos(k * 0.3926991)) + " "
            + std::to_string(std::sin(k * 0.3926991)) + ", ";
    section += "] creaseAngle 0.5";
    auto mesh = Build(section);
    ASSERT_TRUE(mesh->GetBuilder());
    // One normal per ring point around the tube, one per cap point on each cap.
    EXPECT_EQ(mesh->GetCreaseNormals().size(), (16u * 2 + 16u * 2) * 3);
}

} // namespace orbisk
