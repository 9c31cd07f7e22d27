/*
 * Exercises the mesh builder: the ways to add faces and what they refuse, how normals, colours,
 * textures and materials are found for a corner, face or vertex, when clones share their lists,
 * and how meshes divide render buffers. Faces come in two encodings: a count before each face with
 * a zero at the end, or plain indices with -1 between faces. Indices count from the vertices of
 * their own call, so the expected values in later steps are shifted by what was added before.
 * Sharing is seen by comparing data() pointers, and letting go by reference counts.
 */
#include "platform/rm/RmMeshBuilder.h"

#include "RmTestScene.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace orbisk {

namespace {

// The tolerance is absolute and applies to each component by itself. A NaN result fails, since no
// comparison with it holds.
void ExpectNear(RmVector actual, RmVector expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A unit square at z = 0 facing -z, as two triangles.
const RmVector kSquare[4] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0 } };

} // namespace

class RmMeshBuilderTest : public ::testing::Test {
protected:
    RefPtr<RmContext> m_context = RmContext::Create(false);
    // Made from m_context, so it must stay declared after it: members are initialised in the order
    // of their declaration and destroyed in reverse.
    RefPtr<RmMeshBuilder> m_builder = m_context->CreateMeshBuilder();
};

TEST_F(RmMeshBuilderTest, AddsFacesWithAndWithoutNormals)
{
    // Two triangles, each a count of 3 and its vertex indices, then the closing 0. Without normals
    // each corner is a single number.
    const uint32_t plain[] = { 3, 0, 1, 2, 3, 0, 2, 3, 0 };
    RefPtr<RmFaceArray> faces;
    // The array handed back holds the faces of this call alone; the second call below yields one
    // face although the builder then has three.
    ASSERT_EQ(m_builder->AddFaces(4, kSquare, 0, nullptr, plain, std::size(plain), &faces), kRmOk);
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->GetSize(), 2u);
    EXPECT_EQ(m_builder->GetVertexCount(), 4u);
    // Each vertex gets a normal slot of its own, zero until set: the face normal stands in.
    EXPECT_EQ(m_builder->GetNormalCount(), 4u);
    // The normal follows from the corner order: (0, 1, 0) cross (1, 1, 0) is (0, 0, -1).
    ExpectNear(m_builder->GetCornerNormal(0, 1), { 0, 0, -1 });

    // A second call appends: its indices are its own.
    const RmVector normals[] = { { 0, 0, 1 } };
    // With normals each corner is a pair of vertex and normal index. The order 0, 2, 1 turns the
    // face towards +z, as its normal says.
    const uint32_t withNormals[] = { 3, 0, 0, 2, 0, 1, 0, 0 };
    ASSERT_EQ(
        m_builder->AddFaces(4, kSquare, 1, normals, withNormals, std::size(withNormals), &faces),
        kRmOk);
    // Equal positions are not merged: the same four corners added again make eight vertices.
    EXPECT_EQ(m_builder->GetVertexCount(), 8u);
    EXPECT_EQ(m_builder->GetFaceCount(), 3u);
    ASSERT_EQ(faces->GetSize(), 1u);
    RmFace* face = faces->GetElement(0);
    // The index counts over the whole builder, not within the array.
    EXPECT_EQ(face->GetIndex(), 2u);
    EXPECT_EQ(face->GetVertexCount(), 3u);
    RmVector position, normal;
    // Corner 1 of the face is vertex 2 of the call, at (1, 1, 0).
    ASSERT_EQ(face->GetVertex(1, position, normal), kRmOk);
    ExpectNear(position, { 1, 1, 0 });
    ExpectNear(normal, { 0, 0, 1 });
    EXPECT_EQ(faces->GetElement(1), nullptr);

    // The list read back has pairs for every corner, also for faces added without normals. The
    // third face is shifted by the four vertices and four normals before it: 0/0, 2/0, 1/0 become
    // 4/4, 6/4, 5/4.
    const std::vector<uint32_t> data = m_builder->GetFaceData();
    const std::vector<uint32_t> expected
        = { 3, 0, 0, 1, 1, 2, 2, 3, 0, 0, 2, 2, 3, 3, 3, 4, 4, 6, 4, 5, 4, 0 };
    EXPECT_EQ(data, expected);
}

TEST_F(RmMeshBuilderTest, AddsFacesFromAnIndexListEndedByMinusOne)
{
    // Empty faces are skipped and the last face needs no -1; reversed, each face's corners run
    // the other way.
    const int32_t list[] = { 0, 1, 2, -1, -1, 0, 2, 3 };
    ASSERT_EQ(m_builder->AddIndexedFaces(4, kSquare, list, true), kRmOk);
    ASSERT_EQ(m_builder->GetFaceCount(), 2u);
    // The runs 0 1 2 and 0 2 3 come out as 2 1 0 and 3 2 0, each corner still paired with the
    // normal slot of its own vertex.
    EXPECT_EQ(m_builder->GetFaceData(),
        (std::vector<uint32_t> { 3, 2, 2, 1, 1, 0, 0, 3, 3, 3, 2, 2, 0, 0, 0 }));
    // Turning the corners round turns the face normal as well, from -z to +z.
    ExpectNear(m_builder->GetCornerNormal(0, 0), { 0, 0, 1 });

    // After faces with normals of their own, new corners still name their own vertex's normal.
    const RmVector normals[] = { { 1, 0, 0 } };
    const uint32_t withNormals[] = { 3, 0, 0, 1, 0, 2, 0, 0 };
    ASSERT_EQ(
        m_builder->AddFaces(4, kSquare, 1, normals, withNormals, std::size(withNormals)), kRmOk);
    const int32_t more[] = { 0, 1, 2, -1 };
    // There are 8 vertices but just 5 normals by now, so vertex and normal numbers part: the new
    // vertices 8 to 11 get the normals 5 to 8.
    ASSERT_EQ(m_builder->AddIndexedFaces(4, kSquare, more, false), kRmOk);
    ASSERT_EQ(m_builder->GetFaceCount(), 4u);
    // Normal 5 is the one of vertex 8, the first corner of face 3. Its second corner keeps an
    // unset slot and so falls back to the face normal.
    ASSERT_EQ(m_builder->SetNormal(5, 0, 1, 0), kRmOk);
    ExpectNear(m_builder->GetCornerNormal(2, 1), { 1, 0, 0 });
    ExpectNear(m_builder->GetCornerNormal(3, 0), { 0, 1, 0 });
    ExpectNear(m_builder->GetCornerNormal(3, 1), { 0, 0, -1 });
    // Four triangles of one count and three pairs each, and the closing 0: 4 * 7 + 1 = 29.
    EXPECT_EQ(m_builder->GetFaceData().size(), 4u * 7 + 1);

    // A bad index adds nothing.
    const int32_t bad[] = { 0, 1, 4, -1 };
    const int32_t negative[] = { 0, -2, 1, -1 };
    // Index 4 is one past the four vertices of this call, though the builder itself has more. Nor
    // does -2 end a face: that is left to -1.
    EXPECT_EQ(m_builder->AddIndexedFaces(4, kSquare, bad, false), kRmErrBadValue);
    EXPECT_EQ(m_builder->AddIndexedFaces(4, kSquare, negative, false), kRmErrBadValue);
    EXPECT_EQ(m_builder->GetFaceCount(), 4u);
    EXPECT_EQ(m_builder->GetVertexCount(), 12u);
}

TEST_F(RmMeshBuilderTest, TakesCornersInItsOwnOrderAndAddsTurnedBackFaces)
{
    using Corners = std::vector<RmMeshBuilder::Corner>;
    // The shape's runs give the corner counts; its own entries are not read.
    const int32_t shape[] = { 7, 7, 7, -1, -1, 7, 7, 7, 7 };
    // Makes a new list on each call, because AddFaces takes over the one it is given.
    auto square = [] { return std::vector<RmVector>(std::begin(kSquare), std::end(kSquare)); };

    // Into an empty builder the lists are taken, not copied.
    std::vector<RmVector> vertices = square();
    // The shape has runs of 3, 0 and 4 entries, so the first three corners form a triangle and the
    // other four a square.
    Corners corners = { { 0 }, { 1 }, { 2 }, { 3 }, { 2 }, { 1 }, { 0 } };
    const RmVector* vertexData = vertices.data();
    const RmMeshBuilder::Corner* cornerData = corners.data();
    // Both vectors are given up here. The pointers were noted beforehand, since the builder's
    // data() can only match them if it kept the very same storage.
    ASSERT_EQ(m_builder->AddFaces(std::move(vertices), std::move(corners), shape), kRmOk);
    EXPECT_EQ(m_builder->GetPositions().data(), vertexData);
    EXPECT_EQ(m_builder->GetCorners().data(), cornerData);
    EXPECT_EQ(m_builder->GetFaceData(),
        (std::vector<uint32_t> { 3, 0, 0, 1, 1, 2, 2, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0 }));

    // Appended, corners name the new vertices; after faces with normals of their own, new
    // corners name their own vertex's normal.
    const RmVector normals[] = { { 1, 0, 0 } };
    const uint32_t withNormals[] = { 3, 0, 0, 1, 0, 2, 0, 0 };
    ASSERT_EQ(
        m_builder->AddFaces(4, kSquare, 1, normals, withNormals, std::size(withNormals)), kRmOk);
    const int32_t triangle[] = { 0, 0, 0, -1 };
    ASSERT_EQ(m_builder->AddFaces(square(), Corners { { 3 }, { 2 }, { 0 } }, triangle), kRmOk);
    ASSERT_EQ(m_builder->GetFaceCount(), 4u);
    // Face 3 starts after 3 + 4 + 3 corners, at corner 10, and its vertex 3 lies behind the 8
    // vertices already there: 3 + 8 = 11.
    EXPECT_EQ(m_builder->GetCorners()[10].vertex, 11u);
    // Normals number 4 + 1 before the last call, so vertices 8 to 11 own normals 5 to 8, and
    // normal 8 belongs to vertex 11.
    ASSERT_EQ(m_builder->SetNormal(8, 0, 1, 0), kRmOk);
    ExpectNear(m_builder->GetCornerNormal(3, 0), { 0, 1, 0 });
    ExpectNear(m_builder->GetCornerNormal(2, 0), { 1, 0, 0 });

    // Anything wrong adds nothing.
    struct Case {
        // Lists are stored by value because the loop below moves them into the builder; a case can
        // be used once.
        const char* what;
        std::vector<RmVector> vertices;
        Corners corners;
    };
    std::vector<Case> cases;
    cases.push_back({ "more corners than the shape", square(), { { 0 }, { 1 }, { 2 }, { 3 } } });
    cases.push_back({ "fewer corners than the shape", square(), { { 0 }, { 1 } } });
    cases.push_back({ "a vertex out of range", square(), { { 0 }, { 1 }, { 4 } } });
    // The indices and the corner count are right here, so nothing but the NaN can cause the
    // refusal.
    cases.push_back(
        { "a position not a number", { { 0, 0, NAN }, {}, {} }, { { 0 }, { 1 }, { 2 } } });
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_builder->AddFaces(std::move(c.vertices), std::move(c.corners), triangle),
            kRmErrBadValue);
        // Counting after each case shows a refused call that left part of its vertices or faces
        // behind.
        EXPECT_EQ(m_builder->GetFaceCount(), 4u);
        EXPECT_EQ(m_builder->GetVertexCount(), 12u);
    }

    // Back faces: each face turned round on copies of the vertices, which start plain.
    RefPtr<RmMeshBuilder> two = m_context->CreateMeshBuilder();
    // The first seven corners of m_builder name its vertices 0 to 3, so they fit a fresh square
    // with the same shape.
    ASSERT_EQ(
        two->AddFaces(square(),
            Corners(std::begin(m_builder->GetCorners()), std::begin(m_builder->GetCorners()) + 7),
            shape),
        kRmOk);
    // Set on vertex 1 before the copies are made, so that its copy, vertex 5, would show it if
    // texture coordinates were carried over.
    ASSERT_EQ(two->SetTextureCoordinates(1, 0.5f, 0.5f), kRmOk);
    ASSERT_EQ(two->AddBackFaces(), kRmOk);
    // Each face is repeated with its corners reversed and moved up by 4: 0 1 2 gives 6 5 4, and 3
    // 2 1 0 gives 4 5 6 7.
    EXPECT_EQ(two->GetFaceData(),
        (std::vector<uint32_t> { 3, 0, 0, 1, 1, 2, 2, 4, 3, 3, 2, 2, 1, 1, 0, 0, 3, 6, 6, 5, 5, 4,
            4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 0 }));
    ASSERT_EQ(two->GetVertexCount(), 8u);
    for (uint32_t v = 0; v < 4; ++v)
        ExpectNear(two->GetPositions()[v + 4], kSquare[v]);
    float u = 1, t = 1;
    ASSERT_EQ(two->GetTextureCoordinates(5, u, t), kRmOk);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(t, 0);
    // The copied vertices start with unset normals, so their corners take the normal of the turned
    // face, which is +z where the front has -z.
    ExpectNear(two->GetCornerNormal(2, 0), two->GetFaceNormal(2));
    ExpectNear(two->GetFaceNormal(2), { 0, 0, 1 });
    ExpectNear(two->GetFaceNormal(0), { 0, 0, -1 });
}

TEST_F(RmMeshBuilderTest, RefusesBadFaceDataAndAddsNothing)
{
    const RmVector normals[] = { { 0, 0, 1 } };
    struct Case {
        const char* what;
        std::vector<uint32_t> data;
        uint32_t normalCount;
    };
    // Each case breaks one rule. One normal leaves 0 as its sole index; the short list promises
    // three corners and holds two; the huge count must not wrap round when compared with what is
    // left; and in the last case the first face is good, yet must not stay.
    const Case cases[] = {
        { "vertex out of range", { 3, 0, 1, 4, 0 }, 0 },
        { "normal out of range", { 3, 0, 0, 1, 1, 2, 0, 0 }, 1 },
        { "list shorter than its count", { 3, 0, 1 }, 0 },
        { "huge count", { 0xFFFFFFFFu, 0, 1, 2, 0 }, 0 },
        { "second face bad", { 3, 0, 1, 2, 3, 0, 1, 9, 0 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_builder->AddFaces(4, kSquare, c.normalCount, c.normalCount ? normals : nullptr,
                      c.data.data(), c.data.size()),
            kRmErrBadValue);
        // The builder is the same for all cases, so anything a refused call left behind would also
        // show in the next one.
        EXPECT_EQ(m_builder->GetVertexCount(), 0u);
        EXPECT_EQ(m_builder->GetFaceCount(), 0u);
    }
    const RmVector notFinite[] = { { 0, 0, 0 }, { NAN, 0, 0 }, { 1, 0, 0 } };
    const uint32_t triangle[] = { 3, 0, 1, 2, 0 };
    EXPECT_EQ(m_builder->AddFaces(3, notFinite, 0, nullptr, triangle, 5), kRmErrBadValue);
    // Three vertices are announced without a list to read them from.
    EXPECT_EQ(m_builder->AddFaces(3, nullptr, 0, nullptr, triangle, 5), kRmErrBadValue);
}

TEST_F(RmMeshBuilderTest, SmoothNormalsAverageTheFacesAroundEachVertex)
{
    // Two faces folded along the edge from (0, 0, 0) to (0, 1, 0).
    const RmVector vertices[]
        = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0 }, { -1, 1, -1 }, { -1, 0, -1 } };
    // The second face runs 5 4 1 0 and meets the first along vertices 0 and 1. It leans back by 45
    // degrees.
    const uint32_t data[] = { 4, 0, 1, 2, 3, 4, 5, 4, 1, 0, 0 };
    ASSERT_EQ(m_builder->AddFaces(6, vertices, 0, nullptr, data, std::size(data)), kRmOk);
    ExpectNear(m_builder->GetFaceNormal(0), { 0, 0, -1 });
    ASSERT_EQ(m_builder->GenerateNormals(), kRmOk);
    RmVector shared = m_builder->GetNormals()[0];
    // With unit normals (0, 0, -1) and (0.707, 0, -0.707) the sum comes to about (0.383, 0,
    // -0.924) once normalised.
    RmVector expected = m_builder->GetFaceNormal(0) + m_builder->GetFaceNormal(1);
    RmNormalize(expected);
    ExpectNear(shared, expected);
    // Vertex 2 belongs to the first face alone, so nothing is averaged in.
    ExpectNear(m_builder->GetNormals()[2], { 0, 0, -1 });
}

TEST_F(RmMeshBuilderTest, ScalesPositionsAndKeepsNormalsPerpendicular)
{
    // The triangle is slanted on purpose: its normal runs along (0, 1, -1), which an uneven scale
    // bends. A face square to the axes would keep its normal whatever was done.
    const RmVector vertices[] = { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 0, 0 } };
    const uint32_t data[] = { 3, 0, 1, 2, 0 };
    ASSERT_EQ(m_builder->AddFaces(3, vertices, 0, nullptr, data, std::size(data)), kRmOk);
    m_builder->GenerateNormals();
    ASSERT_EQ(m_builder->Scale(1, 2, 0.5f), kRmOk);
    RmBox box;
    ASSERT_TRUE(m_builder->GetBox(box));
    ExpectNear(box.min, { 0, 0, 0 });
    ExpectNear(box.max, { 1, 2, 0.5f });
    // Normals scale by the inverse factors: (0, 1, -1) goes to (0, 0.5, -2), which is
    // perpendicular to the scaled edge (0, 2, 0.5). Using the factors themselves would give (0, 2,
    // -0.5), which is not.
    ExpectNear(m_builder->GetNormals()[0], m_builder->GetFaceNormal(0));

    auto empty = m_context->CreateMeshBuilder();
    // Without vertices the call reports false and still writes the box, clearing what the earlier
    // call left in it.
    EXPECT_FALSE(empty->GetBox(box));
    ExpectNear(box.max, { 0, 0, 0 });
}

TEST_F(RmMeshBuilderTest, FacesCarryColoursTexturesCoordinatesAndCloneApart)
{
    const uint32_t data[] = { 4, 0, 1, 2, 3, 0 };
    ASSERT_EQ(m_builder->AddFaces(4, kSquare, 0, nullptr, data, std::size(data)), kRmOk);
    // Colours the vertices along with the faces, as the two checks below show.
    m_builder->SetColorRGB(1, 0, 0);
    RefPtr<RmFace> face = m_builder->GetFace(0);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(m_builder->GetVertexColor(3), 0xFFFF0000u);
    face->SetColor(0x800000FF);
    // The face takes a corner number and the builder a vertex number; here corner 2 is vertex 2.
    // The square's corners end at 3, so 4 is refused.
    ASSERT_EQ(face->SetTextureCoordinates(2, 0.25f, 0.75f), kRmOk);
    EXPECT_NE(face->SetTextureCoordinates(4, 0, 0), kRmOk);
    float u = 0, v = 0;
    m_builder->GetTextureCoordinates(2, u, v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.75f);
    EXPECT_FALSE(m_builder->GetFace(1));

    // Clone hands over a reference as a plain object pointer; Adopt takes charge of it.
    auto clone = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(m_builder->Clone()));
    clone->SetVertex(0, 5, 5, 5);
    clone->SetFaceColor(0, 0xFF00FF00);
    ExpectNear(m_builder->GetPositions()[0], { 0, 0, 0 });
    // The face handle still speaks for the builder it came from, not for the clone.
    EXPECT_EQ(face->GetColor(), 0x800000FFu);
    EXPECT_EQ(clone->GetFaceColor(0), 0xFF00FF00u);
    EXPECT_EQ(clone->GetQuality(), m_builder->GetQuality());
}

TEST_F(RmMeshBuilderTest, CopiesShareTheirListsUntilOneChangesThem)
{
    // Normals of their own per corner, so that every list is in use.
    const RmVector normals[] = { { 0, 0, -1 }, { 0, 0.6f, -0.8f } };
    // Pairs of vertex and normal: 0/0 1/1 2/0 and 0/0 2/1 3/1. Vertex 2 has a different normal in
    // each face.
    const uint32_t data[] = { 3, 0, 0, 1, 1, 2, 0, 3, 0, 0, 2, 1, 3, 1, 0 };
    ASSERT_EQ(m_builder->AddFaces(4, kSquare, 2, normals, data, std::size(data)), kRmOk);
    m_builder->SetTextureCoordinates(2, 0.5f, 0.25f);
    m_builder->SetVertexColor(1, 0xFF102030);
    m_builder->SetFaceColor(1, 0xFF405060);
    auto material = m_context->CreateMaterial(5);
    const int32_t square[] = { 0, 1, 2, 3, -1 };

    // A snapshot of all that a change below can touch, read through the getters. Floats are
    // compared exactly and materials by address, so even a slight change counts.
    struct State {
        std::vector<float> numbers;
        std::vector<uint32_t> faceData;
        std::vector<const void*> materials;
        bool operator==(const State&) const = default;
    };
    auto state = [](const RmMeshBuilder& mesh) {
        State out;
        for (const RmVector& v : mesh.GetPositions())
            out.numbers.insert(out.numbers.end(), { v.x, v.y, v.z });
        for (const RmVector& n : mesh.GetNormals())
            out.numbers.insert(out.numbers.end(), { n.x, n.y, n.z });
        const auto& uvs = mesh.GetTextureCoordinateList();
        out.numbers.insert(out.numbers.end(), uvs.begin(), uvs.end());
        out.faceData = mesh.GetFaceData();
        for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
            out.faceData.push_back(mesh.GetVertexColor(v));
        for (uint32_t f = 0; f < mesh.GetFaceCount(); ++f) {
            out.faceData.push_back(mesh.GetFaceColor(f));
            out.materials.push_back(mesh.GetFaceMaterial(f));
        }
        return out;
    };
    struct Change {
        const char* name;
        std::function<void(RmMeshBuilder&)> apply;
    };
    // Each entry must really alter the mesh, or the check for a difference fails. The one named
    // "faces" passes the first four numbers of data without normals: they read as a triangle 0 0
    // 1, ended by the length instead of a zero.
    const Change changes[] = {
        { "vertex", [](RmMeshBuilder& m) { m.SetVertex(1, 0, 2, 0); } },
        { "normal", [](RmMeshBuilder& m) { m.SetNormal(1, 1, 0, 0); } },
        { "texture coordinates", [](RmMeshBuilder& m) { m.SetTextureCoordinates(3, 1, 1); } },
        { "vertex colour", [](RmMeshBuilder& m) { m.SetVertexColor(0, 0xFF0000FF); } },
        { "colour", [](RmMeshBuilder& m) { m.SetColor(0xFF00FF00); } },
        { "face colour", [](RmMeshBuilder& m) { m.SetFaceColor(0, 0xFF00FF00); } },
        { "face material", [&](RmMeshBuilder& m) { m.SetFaceMaterial(0, material.Get()); } },
        { "material", [&](RmMeshBuilder& m) { m.SetMaterial(material.Get()); } },
        { "scale", [](RmMeshBuilder& m) { m.Scale(2, 3, 4); } },
        { "smooth normals", [](RmMeshBuilder& m) { m.GenerateNormals(); } },
        { "faces", [&](RmMeshBuilder& m) { m.AddFaces(4, kSquare, 0, nullptr, data, 4); } },
        { "indexed faces", [&](RmMeshBuilder& m) { m.AddIndexedFaces(4, kSquare, square, true); } },
        { "faces taken",
            [&](RmMeshBuilder& m) {
                m.AddFaces(std::vector<RmVector>(kSquare, kSquare + 4),
                    { { 0 }, { 1 }, { 2 }, { 3 } }, square);
            } },
        { "back faces", [](RmMeshBuilder& m) { m.AddBackFaces(); } },
    };
    const State original = state(*m_builder);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Whichever of the two changes first, the other keeps what it had.
        for (bool changeCopy : { true, false }) {
            // The source is a clone too, so m_builder itself is not changed and serves as the
            // starting point of every pass.
            auto source
                = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(m_builder->Clone()));
            auto copy = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(source->Clone()));
            // Right after cloning both must point at the same storage; otherwise the checks below
            // would pass without any sharing to undo.
            EXPECT_EQ(copy->GetPositions().data(), source->GetPositions().data());
            EXPECT_EQ(copy->GetFaceRecords().data(), source->GetFaceRecords().data());
            RmMeshBuilder& changed = changeCopy ? *copy : *source;
            RmMeshBuilder& kept = changeCopy ? *source : *copy;
            change.apply(changed);
            EXPECT_EQ(state(kept), original);
            EXPECT_NE(state(changed), original);
            // The kept one is now alone with its lists and changes them in place.
            change.apply(kept);
            EXPECT_EQ(state(kept), state(changed));
        }
    }
    EXPECT_EQ(state(*m_builder), original);
}

// Colours, textures and materials are held once while every face (or vertex) agrees: checked
// step by step against a plain list per face and per vertex, through changes that make them
// differ and agree again and through faces and vertices added in between.
TEST_F(RmMeshBuilderTest, FacesAndVerticesAgreeWithAListOfTheirOwnThroughEveryChange)
{
    auto shiny = m_context->CreateMaterial(20);
    auto dull = m_context->CreateMaterial(1);
    uint8_t pixels[3] = { 255, 255, 255 };
    RmImage image = RgbImage(1, 1, pixels);
    RefPtr<RmTexture> texture = m_context->CreateTexture(&image);
    ASSERT_TRUE(texture);
    static constexpr RmColor kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

    // The plain counterpart of the builder: one entry per face and per vertex, with nothing
    // shared. Each step changes both, and they must then agree.
    struct Model {
        std::vector<RmColor> faceColors;
        std::vector<const RmTexture*> textures;
        std::vector<const RmMaterial*> materials;
        std::vector<RmColor> vertexColors;
        // New faces and vertices start white, without texture or material, whatever the ones
        // before them look like.
        void AddFaces(size_t faces, size_t vertices)
        {
            faceColors.resize(faceColors.size() + faces, kWhite);
            textures.resize(textures.size() + faces, nullptr);
            materials.resize(materials.size() + faces, nullptr);
            vertexColors.resize(vertexColors.size() + vertices, kWhite);
        }
    };
    const uint32_t twoTriangles[] = { 3, 0, 1, 2, 3, 0, 2, 3, 0 };
    const int32_t square[] = { 0, 1, 2, 3, -1 };
    struct Step {
        const char* name;
        std::function<void(RmMeshBuilder&, Model&)> apply;
    };
    // The steps run in this order on one builder, and their indices rely on it. Faces and vertices
    // go from 2 and 4 to 3 and 8, then 6 and 16 with the back faces, and end at 7 and 20. A step
    // put in between may need the later indices changed. The first step leaves the model alone: a
    // colour given to an empty builder is not remembered for faces added later.
    const Step steps[] = {
        { "colour before any face", [](RmMeshBuilder& b, Model&) { b.SetColor(kRed); } },
        { "faces",
            [&](RmMeshBuilder& b, Model& m) {
                b.AddFaces(4, kSquare, 0, nullptr, twoTriangles, std::size(twoTriangles));
                m.AddFaces(2, 4);
            } },
        { "colour",
            [](RmMeshBuilder& b, Model& m) {
                b.SetColor(kRed);
                m.faceColors.assign(m.faceColors.size(), kRed);
                m.vertexColors.assign(m.vertexColors.size(), kRed);
            } },
        { "material",
            [&](RmMeshBuilder& b, Model& m) {
                b.SetMaterial(dull.Get());
                m.materials.assign(m.materials.size(), dull.Get());
            } },
        { "white faces added to red ones",
            [&](RmMeshBuilder& b, Model& m) {
                // Red and dull were agreed on by all until now; the new face must come in white
                // and plain without changing the others.
                b.AddIndexedFaces(4, kSquare, square, false);
                m.AddFaces(1, 4);
            } },
        { "a run of faces' look",
            [&](RmMeshBuilder& b, Model& m) {
                // The arguments are a first face and a count, so this covers faces 1 and 2. Vertex
                // colours are left alone, unlike with SetColor.
                b.SetFaceRangeLook(1, 2, kBlue, texture.Get(), shiny.Get());
                for (size_t f = 1; f < 3; ++f) {
                    m.faceColors[f] = kBlue;
                    m.textures[f] = texture.Get();
                    m.materials[f] = shiny.Get();
                }
            } },
        { "colour again",
            [](RmMeshBuilder& b, Model& m) {
                b.SetColor(kBlue);
                m.faceColors.assign(m.faceColors.size(), kBlue);
                m.vertexColors.assign(m.vertexColors.size(), kBlue);
            } },
        { "one face's colour",
            [](RmMeshBuilder& b, Model& m) {
                b.SetFaceColor(1, kRed);
                m.faceColors[1] = kRed;
            } },
        { "the same colour as all have",
            [](RmMeshBuilder& b, Model& m) {
                // Face 0 is blue already, so nothing may change while face 1 differs.
                b.SetFaceColor(0, kBlue);
                m.faceColors[0] = kBlue;
            } },
        { "one vertex's colour",
            [](RmMeshBuilder& b, Model& m) {
                // Vertex 5 is one of the four that came with the later face.
                b.SetVertexColor(5, kWhite);
                m.vertexColors[5] = kWhite;
            } },
        { "one face's material",
            [&](RmMeshBuilder& b, Model& m) {
                b.SetFaceMaterial(2, shiny.Get());
                m.materials[2] = shiny.Get();
            } },
        { "texture",
            [&](RmMeshBuilder& b, Model& m) {
                b.SetTexture(texture.Get());
                m.textures.assign(m.textures.size(), texture.Get());
            } },
        { "back faces",
            [](RmMeshBuilder& b, Model& m) {
                const size_t faces = m.faceColors.size();
                b.AddBackFaces();
                // Back faces double both counts but not the look: they come in white and plain,
                // not as copies of their fronts.
                m.AddFaces(faces, m.vertexColors.size());
            } },
        { "every face's look",
            [&](RmMeshBuilder& b, Model& m) {
                // Covers every face, so they all agree again after having differed. The vertex
                // colours still stay as they were.
                b.SetFaceRangeLook(0, b.GetFaceCount(), kRed, nullptr, dull.Get());
                m.faceColors.assign(m.faceColors.size(), kRed);
                m.textures.assign(m.textures.size(), nullptr);
                m.materials.assign(m.materials.size(), dull.Get());
            } },
        { "faces taken",
            [&](RmMeshBuilder& b, Model& m) {
                b.AddFaces(std::vector<RmVector>(kSquare, kSquare + 4),
                    { { 0 }, { 1 }, { 2 }, { 3 } }, square);
                m.AddFaces(1, 4);
            } },
        { "one face's texture",
            [](RmMeshBuilder& b, Model& m) {
                // The step before last cleared all textures, so this sets what is already there.
                b.SetFaceTexture(0, nullptr);
                m.textures[0] = nullptr;
            } },
        { "material over differing ones",
            [&](RmMeshBuilder& b, Model& m) {
                // Six faces are dull here and the one added last has no material.
                b.SetMaterial(shiny.Get());
                m.materials.assign(m.materials.size(), shiny.Get());
            } },
        { "colour over differing ones",
            [](RmMeshBuilder& b, Model& m) {
                b.SetColor(kWhite);
                m.faceColors.assign(m.faceColors.size(), kWhite);
                m.vertexColors.assign(m.vertexColors.size(), kWhite);
            } },
    };
    Model model;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply(*m_builder, model);
        // The counts have to match before the loops run, since the loops index the model by the
        // builder's numbers.
        ASSERT_EQ(m_builder->GetFaceCount(), model.faceColors.size());
        ASSERT_EQ(m_builder->GetVertexCount(), model.vertexColors.size());
        for (uint32_t f = 0; f < m_builder->GetFaceCount(); ++f) {
            EXPECT_EQ(m_builder->GetFaceColor(f), model.faceColors[f]) << "face " << f;
            EXPECT_EQ(m_builder->GetFaceTexture(f), model.textures[f]) << "face " << f;
            EXPECT_EQ(m_builder->GetFaceMaterial(f), model.materials[f]) << "face " << f;
        }
        for (uint32_t v = 0; v < m_builder->GetVertexCount(); ++v)
            EXPECT_EQ(m_builder->GetVertexColor(v), model.vertexColors[v]) << "vertex " << v;
    }
    // An index equal to the count is one past the end and gives 0 rather than the colour all
    // share.
    EXPECT_EQ(m_builder->GetFaceColor(m_builder->GetFaceCount()), 0u);
    EXPECT_EQ(m_builder->GetVertexColor(m_builder->GetVertexCount()), 0u);
}

// Copies of one mesh that each take a colour, a material and the texture coordinates it already
// has keep drawing from the one face list, corner list and vertex lists.
TEST_F(RmMeshBuilderTest, CopiesTakingTheirOwnColourAndMaterialStillShareTheirLists)
{
    const uint32_t data[] = { 3, 0, 1, 2, 3, 0, 2, 3, 0 };
    ASSERT_EQ(m_builder->AddFaces(4, kSquare, 0, nullptr, data, std::size(data)), kRmOk);
    // Gives the texture coordinates something other than zero, so that writing the same pair to
    // the copy below is a real test of equal values.
    ASSERT_EQ(m_builder->SetTextureCoordinates(2, 0.5f, 0.25f), kRmOk);
    auto material = m_context->CreateMaterial(5);
    auto copy = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(m_builder->Clone()));
    copy->SetColor(0xFF336699);
    copy->SetMaterial(material.Get());
    copy->SetTextureCoordinates(2, 0.5f, 0.25f);
    // The colour and material of the whole copy are kept apart from the face records, so setting
    // them costs no copy of the lists.
    EXPECT_EQ(copy->GetFaceRecords().data(), m_builder->GetFaceRecords().data());
    EXPECT_EQ(
        copy->GetTextureCoordinateList().data(), m_builder->GetTextureCoordinateList().data());
    EXPECT_EQ(copy->GetFaceColor(1), 0xFF336699u);
    EXPECT_EQ(copy->GetFaceMaterial(1), material.Get());
    // The original still shows white and no material, although both read the same face records.
    EXPECT_EQ(m_builder->GetFaceColor(1), 0xFFFFFFFFu);
    EXPECT_EQ(m_builder->GetFaceMaterial(1), nullptr);
    // A zero of the other sign is a change: a shader may tell the two apart.
    copy->SetTextureCoordinates(0, -0.0f, 0);
    // -0.0f == 0.0f is true, so a plain comparison would take the new value for the old one and
    // drop it. Here the copy must part from the shared list.
    EXPECT_NE(
        copy->GetTextureCoordinateList().data(), m_builder->GetTextureCoordinateList().data());
    EXPECT_TRUE(std::signbit(copy->GetTextureCoordinateList()[0]));
}

// Faces share their texture and material pairs; a change to one face leaves the others as they
// were, and a texture no face uses any more is let go at once.
TEST_F(RmMeshBuilderTest, FacesKeepTheirOwnTexturesAndMaterials)
{
    const uint32_t data[] = { 3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 1, 3, 0 };
    ASSERT_EQ(m_builder->AddFaces(4, kSquare, 0, nullptr, data, std::size(data)), kRmOk);
    RefPtr<RmMaterial> shiny = m_context->CreateMaterial(20);
    RefPtr<RmMaterial> dull = m_context->CreateMaterial(1);
    uint8_t pixels[3] = { 255, 255, 255 };
    RmImage image = RgbImage(1, 1, pixels);
    RefPtr<RmTexture> first = m_context->CreateTexture(&image);
    RefPtr<RmTexture> second = m_context->CreateTexture(&image);
    ASSERT_TRUE(first && second);
    // Measured first because other holders may count too; from here on just the difference
    // matters.
    const uint32_t held = first->GetRefCount();

    // The faces pass through these pairs: all start with no texture and dull, faces 0 and 1 go to
    // first and dull, then face 1 moves on to first and shiny.
    m_builder->SetMaterial(dull.Get());
    m_builder->SetFaceTexture(0, first.Get());
    m_builder->SetFaceTexture(1, first.Get());
    m_builder->SetFaceMaterial(1, shiny.Get());
    // First is now in two pairs, with dull for face 0 and with shiny for face 1, and each pair
    // holds it once.
    EXPECT_EQ(first->GetRefCount(), held + 2) << "one pair per texture and material";
    struct Case {
        uint32_t face;
        RmTexture* texture;
        RmMaterial* material;
    };
    for (const Case& c : { Case { 0, first.Get(), dull.Get() }, { 1, first.Get(), shiny.Get() },
             { 2, nullptr, dull.Get() } }) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(m_builder->GetFaceTexture(c.face), c.texture);
        EXPECT_EQ(m_builder->GetFaceMaterial(c.face), c.material);
    }

    // Takes the last face away from the pair of first and dull; the next line does the same for
    // first and shiny. Both references must be gone without waiting for a later cleanup.
    m_builder->SetFaceTexture(0, second.Get());
    m_builder->SetFaceTexture(1, nullptr);
    EXPECT_EQ(first->GetRefCount(), held);
    EXPECT_EQ(m_builder->GetFaceTexture(0), second.Get());
    EXPECT_EQ(m_builder->GetFaceMaterial(1), shiny.Get());

    auto clone = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(m_builder->Clone()));
    // Replaces the texture of every face and leaves the materials, so face 1 stays shiny. The
    // clone was taken before and keeps its own textures.
    m_builder->SetTexture(first.Get());
    for (uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(m_builder->GetFaceTexture(f), first.Get());
    EXPECT_EQ(m_builder->GetFaceMaterial(1), shiny.Get());
    EXPECT_EQ(clone->GetFaceTexture(0), second.Get());
    EXPECT_EQ(clone->GetFaceTexture(2), nullptr);
    EXPECT_EQ(m_builder->GetFaceTexture(3), nullptr);

    // A look given to every face at once lets go of the pairs before it.
    m_builder->SetFaceRangeLook(0, m_builder->GetFaceCount(), 0xFFFFFFFF, nullptr, dull.Get());
    // The clone does not use first, so nothing besides the dropped pairs could still hold it.
    EXPECT_EQ(first->GetRefCount(), held);
    EXPECT_EQ(m_builder->GetFaceMaterial(2), dull.Get());
}

TEST_F(RmMeshBuilderTest, SettersRefuseIndicesOutOfRange)
{
    const uint32_t data[] = { 3, 0, 1, 2, 0 };
    // Takes three of the square's four points, so 3 is the first vertex index out of range and 1
    // the first face index.
    ASSERT_EQ(m_builder->AddFaces(3, kSquare, 0, nullptr, data, std::size(data)), kRmOk);
    EXPECT_EQ(m_builder->SetVertex(3, 0, 0, 0), kRmErrBadValue);
    EXPECT_EQ(m_builder->SetNormal(3, 0, 0, 1), kRmErrBadValue);
    EXPECT_EQ(m_builder->SetTextureCoordinates(3, 0, 0), kRmErrBadValue);
    EXPECT_EQ(m_builder->SetVertexColor(3, 0), kRmErrBadValue);
    EXPECT_EQ(m_builder->SetFaceColor(1, 0), kRmErrBadValue);
    // Starts inside the single face but runs one past it.
    EXPECT_EQ(m_builder->SetFaceRangeLook(0, 2, 0, nullptr, nullptr), kRmErrBadValue);
    // Covers no face at all, yet is refused because it starts beyond the end.
    EXPECT_EQ(m_builder->SetFaceRangeLook(2, 0, 0, nullptr, nullptr), kRmErrBadValue);
    // The index is good here; it is the infinite coordinate that is refused.
    EXPECT_EQ(m_builder->SetVertex(2, INFINITY, 0, 0), kRmErrBadValue);
    EXPECT_EQ(m_builder->SetVertex(2, 1, 2, 3), kRmOk);
}

} // namespace orbisk

namespace orbisk {

namespace {

// Adds n squares side by side.
void AddSquares(RmMeshBuilder& builder, uint32_t n)
{
    std::vector<RmVector> points;
    std::vector<int32_t> list;
    for (uint32_t i = 0; i < n; ++i) {
        for (const RmVector& p : kSquare)
            points.push_back({ p.x + float(i), p.y, p.z });
        // Squares share no vertices, even where they touch: square 2 uses 8 9 10 11.
        const auto v = static_cast<int32_t>(i * 4);
        list.insert(list.end(), { v, v + 1, v + 2, v + 3, -1 });
    }
    // A failure here ends this helper, not the test that called it. The indices count from the
    // points of this call, so squares can be added to a mesh that already has some.
    ASSERT_EQ(builder.AddIndexedFaces(uint32_t(points.size()), points.data(), list, false), kRmOk);
}

// No two caches in one block share a vertex or an index, and each cache's indices and index
// ranges stay within its own.
void ExpectApart(const std::vector<RefPtr<RmMeshBuilder>>& builders)
{
    // For each block, the start of every range claimed so far and its length. They are kept across
    // all builders, since it is between meshes that an overlap would arise.
    std::map<RmMeshBlock*, std::map<uint32_t, uint32_t>> vertexRanges, indexRanges;
    // Compares a new range with its neighbours: it must end before the next one starts, and the
    // one before must end by its start. With 0 to 4 and 8 to 12 taken, start 4 and count 4 just
    // fits.
    auto claim = [](std::map<uint32_t, uint32_t>& ranges, uint32_t start, uint32_t count) {
        auto next = ranges.lower_bound(start);
        EXPECT_TRUE(next == ranges.end() || start + count <= next->first);
        if (next != ranges.begin()) {
            EXPECT_LE(std::prev(next)->first + std::prev(next)->second, start);
        }
        ranges.emplace(start, count);
    };
    for (const auto& builder : builders) {
        // The caller leaves empty handles where it dropped a mesh.
        if (!builder)
            continue;
        // For a mesh that has grown since the last call, the counts below hold only if this brings
        // its cache up to date.
        RmMeshCache& cache = builder->GetCache();
        ASSERT_TRUE(cache.block);
        // All meshes here are made of squares, and each square brings four vertices of its own.
        EXPECT_EQ(cache.blockVertexCount, builder->GetFaceCount() * 4);
        claim(vertexRanges[cache.block], cache.blockVertex, cache.blockVertexCount);
        claim(indexRanges[cache.block], cache.blockIndex, cache.blockIndexCount);
        // Indices count from the start of the block, not of the mesh, so one that strayed would
        // draw a neighbour's vertices.
        for (uint32_t index : cache.indices) {
            EXPECT_GE(index, cache.blockVertex);
            EXPECT_LT(index, cache.blockVertex + cache.blockVertexCount);
        }
        for (const RmMeshBatch& batch : cache.batches) {
            // Batch positions count within the block as well. The triangle indices must not start
            // before the cache's range, and the point indices must not run past its end.
            EXPECT_GE(batch.firstTriangleIndex, cache.blockIndex);
            EXPECT_LE(batch.firstPointIndex + batch.pointIndexCount,
                cache.blockIndex + cache.blockIndexCount);
            // A square is two triangles, so six indices. The faces all look alike, so one batch
            // covers the whole mesh.
            EXPECT_EQ(batch.triangleIndexCount, builder->GetFaceCount() * 6);
        }
    }
}

} // namespace

TEST_F(RmMeshBuilderTest, MeshesSharingRenderBuffersKeepRangesOfTheirOwn)
{
    // Small meshes share blocks; one of 6,000 squares has its own.
    std::vector<RefPtr<RmMeshBuilder>> builders;
    for (uint32_t i = 0; i < 300; ++i) {
        builders.push_back(m_context->CreateMeshBuilder());
        // The sizes vary from 1 to 40 squares, so ranges of many lengths lie side by side. Number
        // 7 has 24,000 vertices.
        AddSquares(*builders.back(), i == 7 ? 6000 : 1 + i % 40);
    }
    // Also builds every cache for the first time, so that the changes below free and outgrow
    // ranges that are really in use.
    ExpectApart(builders);
    // Every third goes, every other grows and is drawn again, and new ones fill the gaps.
    for (size_t i = 0; i < builders.size(); ++i) {
        // Of the 300, 100 go and 100 grow by 25 squares, such as number 2 from 3 to 28, too many
        // for its old range. The other 100, number 7 among them, must keep their ranges
        // undisturbed.
        if (i % 3 == 0)
            builders[i] = nullptr;
        else if (i % 2 == 0)
            AddSquares(*builders[i], 25);
    }
    for (uint32_t i = 0; i < 100; ++i) {
        builders.push_back(m_context->CreateMeshBuilder());
        // Small meshes of 1 to 7 squares, which can fit into ranges given up by larger ones.
        AddSquares(*builders.back(), 1 + i % 7);
    }
    // Checks the 200 old meshes and the 100 new ones together, so a freed range handed out twice
    // would show as an overlap.
    ExpectApart(builders);
}

} // namespace orbisk
