/*
 * Checks the mesh that IndexedFaceSetMesh makes from an IndexedFaceSet node. The fixture reads
 * scene text, takes the geometry node out of it and applies the mesh once; the tests then inspect
 * the builder's faces, vertices, normals and colours, and the numbered messages gathered by a
 * Reports object. Two conventions shape the expected values: the builder holds z negated, and a
 * texture coordinate (s, t) is stored as (s, 1 - t). Texture coordinates are filled by a separate
 * ResetTextureCoordinates call, which must come before they are read. The nodes live in the scene
 * last read, so anything that needs a node has to happen before the next build.
 */
#include "geometry/IndexedFaceSetMesh.h"

#include "core/MFColor.h"
#include "core/MFVec3f.h"
#include "geometry/TextureTransformValues.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <array>
#include <cmath>
#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

// Pairs a mesh with the node it was made from. The mesh is owned here, while the node is a plain
// pointer into the scene the fixture read, so it goes stale once another scene is read.
struct Built {
    Node* node = nullptr;
    std::unique_ptr<IndexedFaceSetMesh> mesh;
    // Asks the mesh again on each call instead of keeping a pointer, which lets a test compare the
    // result with an earlier one to prove that an update kept the same builder. It is null when
    // the node held too little data.
    RmMeshBuilder* builder() const { return mesh->GetBuilder(); }
};

// Adds one helper to the shared mesh fixture, so that a test states just the fields it cares about
// and gets back a mesh already applied.
class IndexedFaceSetMeshTest : public test::MeshTest {
protected:
    // Builds the IndexedFaceSet with the given fields, as a Shape's geometry.
    Built Build(const std::string& fields)
    {
        Built built;
        built.node
            = FieldNode(Read("Shape { geometry IndexedFaceSet { " + fields + " } }"), "geometry");
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns Built.
        EXPECT_TRUE(built.node);
        built.mesh = std::make_unique<IndexedFaceSetMesh>(built.node);
        // Apply alone fills faces, vertices, normals and colours. Texture coordinates are left to
        // the tests that need them.
        built.mesh->Apply();
        return built;
    }
};

// A unit square in the z = 0 plane, listed counter-clockwise as seen from +z. The trailing space
// matters: tests append further fields straight after it.
const char* const kSquare = "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] } ";

} // namespace

// Faces are cut into triangles when convex is FALSE or when a crease angle calls for generated
// normals. A crease angle near pi smooths without cutting, and given normals leave the crease
// angle without effect, so both keep the quad whole.
TEST_F(IndexedFaceSetMeshTest, ConvexFacesStayWholeAndOthersAreTessellated)
{
    struct Case {
        const char* name;
        std::string fields;
        size_t faces;
        // Stays empty when no face was cut. Otherwise it holds running triangle offsets: for one
        // face cut in two, { 0, 2 } says that face 0 owns triangles 0 up to but not including 2.
        std::vector<int32_t> triangleTable;
        bool faceted;
    };
    const Case cases[] = {
        { "convex quad", std::string(kSquare) + "coordIndex [ 0 1 2 3 -1 ]", 1, {}, true },
        { "non-convex quad", std::string(kSquare) + "coordIndex [ 0 1 2 3 -1 ] convex FALSE", 2,
            { 0, 2 }, true },
        { "crease angle 0.5", std::string(kSquare) + "coordIndex [ 0 1 2 3 ] creaseAngle 0.5", 2,
            { 0, 2 }, false },
        { "crease angle pi", std::string(kSquare) + "coordIndex [ 0 1 2 3 ] creaseAngle 3.14159", 1,
            {}, false },
        { "crease angle 0.5 with normals",
            std::string(kSquare)
                + "coordIndex [ 0 1 2 3 ] creaseAngle 0.5 "
                  "normal Normal { vector [ 0 0 1 ] } normalIndex [ 0 0 0 0 ]",
            1, {}, false },
    };
    for (const Case& c : cases) {
        // Adds the case name to the output of a failing check, since the checks in a loop share
        // their line numbers.
        SCOPED_TRACE(c.name);
        // Created before the build so that messages sent while the mesh is being applied end up in
        // its list.
        Reports reports;
        Built built = Build(c.fields);
        // Stops here when there is no builder, as the checks below dereference it.
        ASSERT_TRUE(built.builder());
        EXPECT_EQ(built.builder()->GetFaceCount(), c.faces);
        EXPECT_EQ(built.builder()->GetVertexCount(), 4u);
        EXPECT_EQ(std::vector<int32_t>(
                      built.mesh->GetTriangleTable().begin(), built.mesh->GetTriangleTable().end()),
            c.triangleTable);
        EXPECT_EQ(built.mesh->IsFaceted(), c.faceted);
        // The mesh counts faces as coordIndex lists them, so this stays 1 even where the builder
        // holds the two triangles cut from that face.
        EXPECT_EQ(built.mesh->GetFaceCount(), 1);
        EXPECT_TRUE(reports.List().empty());
        // Every face faces the scene's +z, which the builder holds as -z.
        for (uint32_t f = 0; f < built.builder()->GetFaceCount(); ++f)
            EXPECT_NEAR(built.builder()->GetFaceNormal(f).z, -1, 1e-6);
    }
}

// Point 3 is lifted 0.01 out of the plane of points 0, 1 and 2, so the quad is not flat. The cut
// has to run from corner 0 to corner 2, giving 0 1 2 and 0 2 3.
TEST_F(IndexedFaceSetMeshTest, AFaceLeavingItsPlaneIsCutAtTheFirstEdgeThatLeaves)
{
    Built built = Build("coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0.01 ] } "
                        "coordIndex [ 0 1 2 3 -1 ] convex FALSE");
    ASSERT_TRUE(built.builder());
    // The expanded list is the coordinate index list after cutting, with each triangle's point
    // numbers in the order of the original face. The builder's own corners would appear reversed.
    auto triangles = test::Triangles(built.mesh->GetExpandedList(IndexKind::Coord));
    EXPECT_EQ(triangles, (std::vector<std::array<int32_t, 3>> { { 0, 1, 2 }, { 0, 2, 3 } }));
    EXPECT_EQ(std::vector<int32_t>(
                  built.mesh->GetTriangleTable().begin(), built.mesh->GetTriangleTable().end()),
        (std::vector<int32_t> { 0, 2 }));
}

// Index 57 is far past the ten points. The build goes on with point 0 in its place, and the
// message differs by route: whole faces name the field and the index, while the tessellating route
// sends another id with no arguments.
TEST_F(IndexedFaceSetMeshTest, OutOfRangeIndicesUsePointZeroWithTheirMessage)
{
    const std::string points = "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 2 0 0, "
                               "3 0 0, 4 0 0, 5 0 0, 6 0 0, 7 0 0 ] } ";
    struct Case {
        const char* name;
        const char* convex;
        std::vector<int32_t> ids;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { "convex", "TRUE", { 20003 }, { "coordIndex", "57" } },
        { "not convex", "FALSE", { 20030 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Built built = Build(points + "coordIndex [ 0 1 57 -1 1 2 3 ] convex " + c.convex);
        // ASSERT, because the next line reads the first message and would run past the end of an
        // empty list.
        ASSERT_EQ(reports.Ids(), c.ids);
        EXPECT_EQ(reports.List()[0].arguments, c.arguments);
        ASSERT_TRUE(built.builder());
        auto faces = test::FacePoints(*built.builder());
        ASSERT_FALSE(faces.empty());
        // ccw TRUE writes the corners reversed: the bad corner comes first.
        EXPECT_EQ(faces[0][0], (std::array<float, 3> { 0, 0, 0 }));
    }
}

// Covers two points with two indices, a missing coord, a Coordinate without points, a node of the
// wrong type in coord, and an index list of separators alone. The last is tried with and without
// tessellation, since the two routes handle the list separately.
TEST_F(IndexedFaceSetMeshTest, TooLittleDataBuildsNothingAndSaysNothing)
{
    const char* const cases[] = {
        "coord Coordinate { point [ 0 0 0, 1 0 0 ] } coordIndex [ 0 1 ]",
        "coordIndex [ 0 1 2 ]",
        "coord Coordinate { } coordIndex [ 0 1 2 ]",
        "coord Normal { vector [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ 0 1 2 ]",
        "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ -1 -1 -1 ]",
        "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ -1 -1 -1 ] convex FALSE",
    };
    for (const char* fields : cases) {
        SCOPED_TRACE(fields);
        Reports reports;
        Built built = Build(fields);
        // Both calls run on a mesh without a builder. They must return quietly, because updates
        // can arrive for a node that has never had enough data to draw.
        built.mesh->ResetTextureCoordinates(nullptr);
        built.mesh->UpdateCoordinates();
        EXPECT_FALSE(built.builder());
        EXPECT_TRUE(reports.List().empty());
    }
}

// With solid FALSE the back side is a second copy: back vertex v + 4 repeats vertex v, and back
// face f + 2 repeats face f with its corners in the opposite order. That offset rule is what lets
// later updates find both copies.
TEST_F(IndexedFaceSetMeshTest, TwoSidedGeometryAddsReversedBackFaces)
{
    Built built = Build(std::string(kSquare)
        + "coordIndex [ 0 1 2 -1 0 2 3 ] solid FALSE color Color { color [ 1 0 0, 0 0 1 ] } "
          "colorPerVertex FALSE texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }");
    built.mesh->ResetTextureCoordinates(nullptr);
    RmMeshBuilder* builder = built.builder();
    ASSERT_TRUE(builder);
    // The mesh reports the vertices of one side, 4, while the builder holds both sides, 8. The
    // same split applies to the front face count of 2 against 4 faces.
    const int32_t vertices = built.mesh->GetVertexCount();
    EXPECT_EQ(vertices, 4);
    EXPECT_EQ(builder->GetVertexCount(), 8u);
    EXPECT_EQ(built.mesh->GetFrontFaceCount(), 2);
    ASSERT_EQ(builder->GetFaceCount(), 4u);
    auto faces = test::FacePoints(*builder);
    for (int f = 0; f < 2; ++f) {
        // A copy, so that reversing it leaves the list of faces untouched. If the front is a b c,
        // the back is c b a and turns into the front again.
        auto back = faces[size_t(f) + 2];
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, faces[size_t(f)]);
        EXPECT_EQ(builder->GetFaceColor(f + 2), builder->GetFaceColor(f));
        // Reversed corners turn the face normal round, so the two z values must cancel out.
        EXPECT_NEAR(builder->GetFaceNormal(f).z, -builder->GetFaceNormal(f + 2).z, 1e-6);
    }
    // The back copies carry the same texture coordinates as the front, so an image shows mirrored
    // when seen from behind.
    for (int32_t v = 0; v < vertices; ++v) {
        float u[2], t[2];
        builder->GetTextureCoordinates(v, u[0], t[0]);
        builder->GetTextureCoordinates(v + vertices, u[1], t[1]);
        EXPECT_EQ(u[0], u[1]);
        EXPECT_EQ(t[0], t[1]);
    }
}

// A vertex stands for one combination of coordinate, texture and colour index. Two triangles share
// points 0 and 2, so the count is 4 when their indices agree there and rises by one for each
// shared point where they differ.
TEST_F(IndexedFaceSetMeshTest, CornersShareAVertexOnlyWhenAllTheirIndicesAgree)
{
    struct Case {
        const char* name;
        std::string fields;
        int32_t vertices;
    };
    const std::string texCoords = "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } ";
    // Worked counts: texture indices 0 and 3 meet at point 0 while point 2 agrees, which gives 4 +
    // 1 = 5. Colour index 0 in the first face and 1 in the second split both shared points, which
    // gives 4 + 2 = 6. Colours per face are kept on the faces and add no vertices.
    const Case cases[] = {
        { "shared coordinates", "coordIndex [ 0 1 2 -1 0 2 3 ]", 4 },
        { "texture indices that differ at a shared point",
            texCoords + "coordIndex [ 0 1 2 -1 0 2 3 ] texCoordIndex [ 0 1 2 -1 3 2 3 ]", 5 },
        { "texture indices that agree",
            texCoords + "coordIndex [ 0 1 2 -1 0 2 3 ] texCoordIndex [ 0 1 2 -1 0 2 3 ]", 4 },
        { "colours per face do not split",
            "coordIndex [ 0 1 2 -1 0 2 3 ] colorPerVertex FALSE "
            "color Color { color [ 1 0 0, 0 1 0 ] }",
            4 },
        { "colours per vertex that differ",
            "coordIndex [ 0 1 2 -1 0 2 3 ] color Color { color [ 1 0 0, 0 1 0 ] } "
            "colorIndex [ 0 0 0 -1 1 1 1 ]",
            6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built built = Build(kSquare + c.fields);
        EXPECT_EQ(built.mesh->GetVertexCount(), c.vertices);
    }
}

// The cube's faces meet at pi / 2, about 1.57. An angle of 0.5 is below that, so each of the 6
// faces keeps its own 4 normals, 24 in all; an angle of 2 is above it, so each of the 8 points
// gets one smooth normal. Angles of 0 and about pi need no crease normals and leave the 6 quads
// whole.
TEST_F(IndexedFaceSetMeshTest, CreaseAngleCutsTheCubeAtItsEdgesOrSmoothsIt)
{
    const std::string cube = "coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0, 0 0 1, 1 0 1, "
                             "0 1 1, 1 1 1 ] } coordIndex [ 0 2 3 1 -1 4 5 7 6 -1 0 1 5 4 -1 "
                             "2 6 7 3 -1 0 4 6 2 -1 1 3 7 5 ] ";
    struct Case {
        const char* crease;
        size_t normals;
        int32_t vertices;
        uint32_t faces;
    };
    const Case cases[] = {
        { "0", 0, 8, 6 },
        { "0.5", 24, 24, 12 },
        { "2", 8, 8, 12 },
        { "3.14159", 0, 8, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crease);
        Built built = Build(cube + "creaseAngle " + c.crease);
        ASSERT_TRUE(built.builder());
        // The normals come as a flat list of floats, three for each normal, so 24 normals make 72
        // entries.
        EXPECT_EQ(built.mesh->GetCreaseNormals().size(), c.normals * 3);
        EXPECT_EQ(built.mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(built.builder()->GetFaceCount(), c.faces);
        // Whatever made them, every corner's normal points out of the cube.
        for (uint32_t f = 0; f < built.builder()->GetFaceCount(); ++f) {
            RmVector face = built.builder()->GetFaceNormal(f);
            // The corner count is taken from the face record because the cases mix whole quads of
            // 4 corners with triangles of 3.
            for (uint32_t k = 0; k < built.builder()->GetFaceRecords()[f].cornerCount; ++k) {
                RmVector n = built.builder()->GetCornerNormal(f, k);
                // An even average of three faces at right angles has a dot product of 1 / sqrt(3),
                // about 0.577, with each of them. The limit of 0.4 leaves room for uneven weights
                // and still fails a normal lying in the face or pointing inwards.
                EXPECT_GT(n.x * face.x + n.y * face.y + n.z * face.z, 0.4f);
            }
        }
    }
}

// A list that is too short leaves the remaining faces white, and an index past the colours falls
// back to colour 0. Neither stops the build, and each sends a single message.
TEST_F(IndexedFaceSetMeshTest, PerFaceColoursReportShortAndBadLists)
{
    const std::string threeFaces
        = std::string(kSquare) + "coordIndex [ 0 1 2 -1 0 2 3 -1 1 2 3 ] colorPerVertex FALSE ";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<int32_t> ids;
        std::vector<std::string> arguments;
        std::vector<RmColor> faceColors;
    };
    // Colours are packed with alpha in the top byte, followed by red, green and blue.
    const RmColor white = 0xFFFFFFFF;
    const RmColor red = 0xFFFF0000;
    const RmColor green = 0xFF00FF00;
    const RmColor blue = 0xFF0000FF;
    // The arguments give what was found and then the bound. Two colours for three faces send "2",
    // "3"; index 5 into three colours sends "5", "2", where 2 is the last valid index. In that
    // case colorIndex 0 5 1 comes out as red, red (colour 0 for the bad index), green.
    const Case cases[] = {
        { "two colours for three faces", "color Color { color [ 1 0 0, 0 1 0 ] }", { 20004 },
            { "2", "3" }, { red, green, white } },
        { "an index past the colours",
            "color Color { color [ 1 0 0, 0 1 0, 0 0 1 ] } colorIndex [ 0 5 1 ]", { 20005 },
            { "5", "2" }, { red, red, green } },
        { "a short index list", "color Color { color [ 1 0 0, 0 1 0, 0 0 1 ] } colorIndex [ 2 ]",
            { 20004 }, { "1", "3" }, { blue, white, white } },
        { "one colour per face", "color Color { color [ 1 0 0, 0 1 0, 0 0 1 ] }", {}, {},
            { red, green, blue } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Built built = Build(threeFaces + c.fields);
        ASSERT_EQ(reports.Ids(), c.ids);
        if (!c.ids.empty()) {
            EXPECT_EQ(reports.List()[0].arguments, c.arguments);
        }
        ASSERT_TRUE(built.builder());
        // Faces rather than vertices supply the colour, also when the list ran short, so the white
        // of an uncovered face is a real face colour.
        EXPECT_EQ(built.builder()->GetColorSource(), RmColorSource::Face);
        std::vector<RmColor> colors;
        for (uint32_t f = 0; f < built.builder()->GetFaceCount(); ++f)
            colors.push_back(built.builder()->GetFaceColor(f));
        EXPECT_EQ(colors, c.faceColors);
        // The mesh still counts as using its Color node when the list was short or held a bad
        // index.
        EXPECT_TRUE(built.mesh->UsesColorNode());
    }
}

// A colour index list must be at least as long as coordIndex and have its -1 entries in the same
// places. A list that breaks either rule is dropped with a message and the vertices stay white,
// whereas one index out of range is reported and the colours are kept.
TEST_F(IndexedFaceSetMeshTest, PerVertexColoursFollowTheirIndexList)
{
    const std::string twoFaces = std::string(kSquare) + "coordIndex [ 0 1 2 -1 0 2 3 -1 ] ";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<int32_t> ids;
        // Two separate facts: colored says that some vertex is not white, varying says what the
        // mesh reports about its colours differing. A single green used throughout is colored but
        // not varying.
        bool colored;
        bool varying;
    };
    // Counted against the 8 entries of coordIndex: the list "one short" has 7, and the list with
    // -1 elsewhere has 8 but puts its first separator at position 2 instead of 3.
    const Case cases[] = {
        { "by coordIndex", "color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 1 ] }", {}, true, true },
        { "by colorIndex, one colour",
            "color Color { color [ 1 0 0, 0 1 0 ] } colorIndex [ 1 1 1 -1 1 1 1 -1 ]", {}, true,
            false },
        { "colorIndex one short",
            "color Color { color [ 1 0 0, 0 1 0 ] } colorIndex [ 1 1 1 -1 1 1 1 ]", { 20001 },
            false, false },
        { "colorIndex with -1 elsewhere",
            "color Color { color [ 1 0 0, 0 1 0 ] } colorIndex [ 1 1 -1 1 1 1 1 -1 ]", { 20002 },
            false, false },
        { "an index past the colours",
            "color Color { color [ 1 0 0, 0 1 0 ] } colorIndex [ 1 1 1 -1 1 1 7 -1 ]", { 20003 },
            true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Built built = Build(twoFaces + c.fields);
        EXPECT_EQ(reports.Ids(), c.ids);
        ASSERT_TRUE(built.builder());
        // Vertex colours stay the source even when the list was dropped; the builder then just
        // holds white for them.
        EXPECT_EQ(built.builder()->GetColorSource(), RmColorSource::Vertex);
        EXPECT_EQ(built.mesh->HasVaryingColors(), c.varying);
        // Opaque white is what a vertex has when no colour was written to it, so one vertex with
        // another value proves that colours were applied.
        bool anyColored = false;
        for (uint32_t v = 0; v < built.builder()->GetVertexCount(); ++v)
            anyColored = anyColored || built.builder()->GetVertexColor(v) != 0xFFFFFFFF;
        EXPECT_EQ(anyColored, c.colored);
    }
}

// Changing a colour value goes through BuildColors alone. The builder pointer taken before the
// change must still be the mesh's builder afterwards, so that whoever holds it sees the new
// colours.
TEST_F(IndexedFaceSetMeshTest, NewColourValuesReachTheMeshWithoutARebuild)
{
    Built built = Build(std::string(kSquare)
        + "coordIndex [ 0 1 2 3 ] color Color { color [ 1 0 0, 1 0 0, 1 0 0, 1 0 0 ] }");
    RmMeshBuilder* builder = built.builder();
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->GetVertexColor(0), 0xFFFF0000u);
    auto* colors = static_cast<MFColor*>(FieldNode(built.node, "color")->GetFieldByName("color"));
    // Turns the first of four equal reds blue. The colours now differ, which the last check
    // expects the mesh to have noticed.
    colors->Set1Value(0, 0, 0, 1);
    // Set before BuildColors, which writes the alpha into the vertex colours together with the new
    // values.
    built.mesh->SetColorAlpha(0.5f);
    built.mesh->BuildColors();
    EXPECT_EQ(built.builder(), builder);
    EXPECT_EQ(builder->GetVertexColor(0) & 0x00FFFFFF, 0x0000FFu);
    // Alpha is held in 8 bits, in steps of about 0.004, so 0.5 cannot come back exactly and the
    // tolerance is 0.01.
    EXPECT_NEAR(RmColorGetAlpha(builder->GetVertexColor(0)), 0.5f, 0.01f);
    EXPECT_TRUE(built.mesh->HasVaryingColors());
}

// The given normals mostly point to -z, away from the side the faces show, so the sign tells which
// normals were used: z = 1 in the builder means the given ones, z = -1 the generated ones.
TEST_F(IndexedFaceSetMeshTest, GivenNormalsAreCheckedAgainstTheFaces)
{
    const std::string faces = std::string(kSquare) + "coordIndex [ 0 1 2 -1 0 2 3 -1 ] ";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<int32_t> ids;
        float z;
    };
    // The first case gives a normal of length 2 and expects -1, so normals are brought to unit
    // length. The case with -1 elsewhere has its separator at position 2 instead of 3, which drops
    // the list and brings back the generated normals.
    const Case cases[] = {
        { "per vertex by coordIndex", "normal Normal { vector [ 0 0 2, 0 0 1, 0 0 1, 0 0 1 ] }", {},
            -1 },
        { "per vertex by normalIndex",
            "normal Normal { vector [ 0 0 -1 ] } normalIndex [ 0 0 0 -1 0 0 0 -1 ]", {}, 1 },
        { "normalIndex with -1 elsewhere",
            "normal Normal { vector [ 0 0 -1 ] } normalIndex [ 0 0 -1 0 0 0 0 -1 ]", { 20002 },
            -1 },
        { "per face", "normal Normal { vector [ 0 0 -1, 0 0 -1 ] } normalPerVertex FALSE", {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Built built = Build(faces + c.fields);
        EXPECT_EQ(reports.Ids(), c.ids);
        ASSERT_TRUE(built.builder());
        // The builder holds z negated; generated normals face the winding's side.
        for (uint32_t f = 0; f < 2; ++f) {
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(built.builder()->GetCornerNormal(f, k).z, c.z, 1e-6);
        }
    }
}

// Without texture coordinates the image is mapped over the two longest sides, x and y here, and
// both are divided by the longest, 4. The image so keeps its proportions: u runs from 0 to 1 while
// y covers half of the height.
TEST_F(IndexedFaceSetMeshTest, TextureCoordinatesAreGivenOrMappedOverTheLongestSides)
{
    // A box 4 long in x, 2 high in y and 1 deep in z, two of its faces.
    const std::string box = "coord Coordinate { point [ 0 0 0, 4 0 0, 4 2 0, 0 2 0, 0 0 -1, "
                            "4 0 -1 ] } coordIndex [ 0 1 2 3 -1 0 4 5 1 -1 ] ";
    Built mapped = Build(box);
    mapped.mesh->ResetTextureCoordinates(nullptr);
    RmMeshBuilder* builder = mapped.builder();
    ASSERT_TRUE(builder);
    for (uint32_t v = 0; v < builder->GetVertexCount(); ++v) {
        // Worked example: the point (4, 2, 0) gives u = 4 / 4 = 1 and t = 1 - 2 / 4 = 0.5. Depth
        // plays no part, so the second face, lying at y = 0, has t = 1 throughout.
        RmVector p = builder->GetPositions()[v];
        float u, t;
        builder->GetTextureCoordinates(v, u, t);
        EXPECT_NEAR(u, p.x / 4, 1e-6);
        EXPECT_NEAR(t, 1 - p.y / 4, 1e-6);
    }

    struct Case {
        const char* name;
        std::string fields;
        std::vector<int32_t> ids;
        bool given;
    };
    const std::string texCoords
        = "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1, 0.5 0.5, 0.25 0.25 ] } ";
    // coordIndex has 10 entries. A texCoordIndex of 9 is passed over without a message and
    // coordIndex is used in its place; one with a misplaced -1 is reported and the mapping takes
    // over; index 9 into six coordinates is reported but leaves the other corners as given.
    const Case cases[] = {
        { "by coordIndex", texCoords, {}, true },
        { "texCoordIndex one short: by coordIndex",
            texCoords + "texCoordIndex [ 0 1 2 3 -1 0 4 5 1 ]", {}, true },
        { "texCoordIndex with -1 elsewhere: mapped",
            texCoords + "texCoordIndex [ 0 1 2 -1 3 0 4 5 1 -1 ]", { 20002 }, false },
        { "index past the coordinates", texCoords + "texCoordIndex [ 0 1 2 3 -1 0 4 9 1 -1 ]",
            { 20003 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Built built = Build(box + c.fields);
        built.mesh->ResetTextureCoordinates(nullptr);
        EXPECT_EQ(reports.Ids(), c.ids);
        float u, t;
        // Point 2 at (4, 2, 0): texture coordinate 2 when given, (1, 0.5) when mapped.
        int32_t vertex = built.mesh->GetRemappedIndex()[2];
        built.builder()->GetTextureCoordinates(vertex, u, t);
        EXPECT_NEAR(u, 1, 1e-6);
        // The given coordinate is (1, 1), stored with t = 1 - 1 = 0. The mapped one has t = 0.5,
        // so this value tells the two apart while u is 1 either way.
        EXPECT_NEAR(t, c.given ? 0 : 0.5f, 1e-6);
    }
}

// Shows that the turn is made in (s, t), before t is turned over for the builder, and about the
// given center instead of the origin.
TEST_F(IndexedFaceSetMeshTest, TextureTransformTurnsAboutItsCenter)
{
    const float scale[2] = { 1, 1 };
    const float center[2] = { 0.5f, 0.5f };
    const float translation[2] = { 0, 0 };
    // The angle is pi / 2. Relative to the center, (0, 0) is (-0.5, -0.5); a quarter turn makes it
    // (0.5, -0.5), and adding the center back gives (1, 0).
    auto transform = TextureTransformValues::FromFields(scale, 1.5707964f, center, translation);
    Built built = Build(std::string(kSquare) + "coordIndex [ 0 1 2 3 ]");
    built.mesh->ResetTextureCoordinates(&transform);
    // Point 0 maps to (s, t) = (0, 0), written as (0, 1); the quarter turn about the center
    // takes it to (1, 0), written as (1, 1).
    float u, t;
    built.builder()->GetTextureCoordinates(built.mesh->GetRemappedIndex()[0], u, t);
    EXPECT_NEAR(u, 1, 1e-6);
    EXPECT_NEAR(t, 1, 1e-6);
}

// Moving a point must rewrite the vertices inside the existing builder, in the front copy and the
// back copy alike.
TEST_F(IndexedFaceSetMeshTest, NewCoordinatesMoveTheVerticesInPlace)
{
    Built built = Build(std::string(kSquare) + "coordIndex [ 0 1 2 3 ] solid FALSE");
    RmMeshBuilder* builder = built.builder();
    auto* points = static_cast<MFVec3f*>(FieldNode(built.node, "coord")->GetFieldByName("point"));
    points->Set1Value(2, 5, 6, 7);
    built.mesh->UpdateCoordinates();
    EXPECT_EQ(built.builder(), builder);
    // The remapped index runs parallel to the index list: entry 2 is the vertex used by the corner
    // at position 2, which here names point 2.
    int32_t vertex = built.mesh->GetRemappedIndex()[2];
    // The square has 4 vertices on its front side, so the back copy of a vertex sits 4 further on.
    for (int32_t v : { vertex, vertex + 4 }) {
        RmVector p = builder->GetPositions()[size_t(v)];
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 6);
        EXPECT_EQ(p.z, -7);
    }
}

TEST_F(IndexedFaceSetMeshTest, NewCoordinatesReachEveryCornerOfTriangulatedFaces)
{
    // A concave face cut into triangles: each triangle corner follows the point it names.
    const std::string arrow = "coord Coordinate { point [ 0 0 0, 2 0 0, 2 2 0, 1 1 0, 0 2 0 ] } "
                              "coordIndex [ 0 1 2 3 4 ] ";
    // The points as they stand after the update. Just point 3, the notch of the arrow, differs
    // from the scene text: its y goes from 1 to 0.5.
    const float moved[5][3]
        = { { 0, 0, 0 }, { 2, 0, 0 }, { 2, 2, 0 }, { 1, 0.5f, 0 }, { 0, 2, 0 } };
    // Cutting happens by tessellation in the first two and for crease normals in the third. The
    // second adds back faces and reversed winding, which must not upset the link from corner to
    // point.
    for (const char* options :
        { "convex FALSE", "convex FALSE solid FALSE ccw FALSE", "creaseAngle 0.5" }) {
        SCOPED_TRACE(options);
        Built built = Build(arrow + options);
        ASSERT_TRUE(built.builder());
        auto* points
            = static_cast<MFVec3f*>(FieldNode(built.node, "coord")->GetFieldByName("point"));
        points->Set1Value(3, 1, 0.5f, 0);
        built.mesh->UpdateCoordinates();
        const IndexList list = built.mesh->GetExpandedList(IndexKind::Coord);
        const std::vector<int32_t> vertices = built.mesh->GetRemappedIndex();
        // Five corners make three triangles, and each takes three indices and a closing -1, so the
        // list has 3 * 4 = 12 entries.
        ASSERT_EQ(list.size(), 12u);
        ASSERT_EQ(vertices.size(), list.size());
        const bool twoSided = std::string(options).find("solid FALSE") != std::string::npos;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == -1)
                continue;
            const float* p = moved[list[i]];
            // Copy 0 is the front side. Copy 1 exists just for solid FALSE and is found by adding
            // the vertex count of one side.
            for (int32_t copy = 0; copy < (twoSided ? 2 : 1); ++copy) {
                const RmVector& at = built.builder()->GetPositions()[size_t(
                    vertices[i] + copy * built.mesh->GetVertexCount())];
                EXPECT_EQ(at.x, p[0]) << "corner " << i;
                EXPECT_EQ(at.y, p[1]) << "corner " << i;
                // For z = 0 this compares with -0, which counts as equal to 0 in floating point.
                EXPECT_EQ(at.z, -p[2]) << "corner " << i;
            }
        }
    }
}

} // namespace orbisk

namespace orbisk {

TEST_F(IndexedFaceSetMeshTest, CreaseNormalsFaceTheFrontWhateverTheWinding)
{
    // The same two faces listed counter-clockwise (ccw TRUE) and clockwise (ccw FALSE) as seen
    // from +z: both face +z, and so do their normals.
    const char* const cases[] = {
        "coordIndex [ 0 1 2 -1 0 2 3 ] ccw TRUE creaseAngle 0.5",
        "coordIndex [ 2 1 0 -1 3 2 0 ] ccw FALSE creaseAngle 0.5",
        "coordIndex [ 2 1 0 -1 3 2 0 ] ccw FALSE creaseAngle 0",
    };
    // The first two cases take the crease route, one for each winding. The third, with an angle of
    // 0, checks that normals made without creases follow ccw too.
    for (const char* fields : cases) {
        SCOPED_TRACE(fields);
        Built built = Build(std::string(kSquare) + fields);
        RmMeshBuilder* builder = built.builder();
        ASSERT_TRUE(builder);
        for (uint32_t f = 0; f < builder->GetFaceCount(); ++f) {
            EXPECT_NEAR(builder->GetFaceNormal(f).z, -1, 1e-6);
            // Each face is a triangle here, so three corners cover it.
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(builder->GetCornerNormal(f, k).z, -1, 1e-6);
        }
    }
}

} // namespace orbisk

namespace orbisk {

// A normal given per face must not be shared or averaged across the edge 0-2. This holds for faces
// taken whole and for faces sent through the tessellator, hence the loop over convex.
TEST_F(IndexedFaceSetMeshTest, NormalsGivenPerFaceStayWithTheirFace)
{
    // A roof of two faces folded along the diagonal 0-2: the corners on the fold keep each
    // face's own normal.
    for (const char* convex : { "TRUE", "FALSE" }) {
        SCOPED_TRACE(convex);
        Built built = Build(std::string(kSquare) + "coordIndex [ 0 1 2 -1 0 2 3 ] convex " + convex
            + " normalPerVertex FALSE normal Normal { vector [ 1 0 0, 0 1 0 ] }");
        RmMeshBuilder* builder = built.builder();
        ASSERT_TRUE(builder);
        // Points 0 and 2 belong to both faces with different normals, so each needs two vertices:
        // 4 + 2 = 6.
        EXPECT_EQ(built.mesh->GetVertexCount(), 6);
        for (uint32_t f = 0; f < 2; ++f) {
            for (uint32_t k = 0; k < 3; ++k) {
                RmVector n = builder->GetCornerNormal(f, k);
                EXPECT_NEAR(n.x, f == 0 ? 1 : 0, 1e-6);
                EXPECT_NEAR(n.y, f == 0 ? 0 : 1, 1e-6);
            }
        }
    }
    // A face cut into triangles gives every triangle its normal.
    Built cut = Build("coord Coordinate { point [ 0 0 0, 2 0 0, 2 2 0, 1 1 0, 0 2 0 ] } "
                      "coordIndex [ 0 1 2 3 4 ] convex FALSE normalPerVertex FALSE "
                      "normal Normal { vector [ 0 0 5 ] }");
    ASSERT_TRUE(cut.builder());
    // The five-cornered face is cut into three triangles while the Normal node has a single
    // vector. The triangles must look up the normal by the face they came from, not by their own
    // number.
    EXPECT_EQ(cut.builder()->GetFaceCount(), 3u);
    for (uint32_t f = 0; f < 3; ++f) {
        // The given (0, 0, 5) is brought to length 1 and its z negated, which makes -1.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(cut.builder()->GetCornerNormal(f, k).z, -1, 1e-6);
    }
}

} // namespace orbisk

namespace orbisk {

TEST_F(IndexedFaceSetMeshTest, HostileValuesAreBoundedAndReported)
{
    // A point that is not a number stands at the origin, reported once.
    {
        Reports reports;
        // Does not go through Build, which would apply the mesh at once; the bad value has to be
        // in the field before Apply reads it.
        Node* node = FieldNode(Read(std::string("Shape { geometry IndexedFaceSet { ") + kSquare
                                   + "coordIndex [ 0 1 2 3 ] } }"),
            "geometry");
        auto* points = static_cast<MFVec3f*>(FieldNode(node, "coord")->GetFieldByName("point"));
        points->Set1Value(2, std::nanf(""), 1, 1);
        IndexedFaceSetMesh mesh(node);
        mesh.Apply();
        // Mapping the texture goes through the positions a second time, and the check below shows
        // that this does not repeat the message.
        mesh.ResetTextureCoordinates(nullptr);
        ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 20003 });
        EXPECT_EQ(reports.List()[0].arguments, (std::vector<std::string> { "coordinate", "2" }));
        ASSERT_TRUE(mesh.GetBuilder());
        // A single NaN left in the positions would spread to whatever is computed from them, such
        // as bounds or mapped texture coordinates.
        for (const RmVector& p : mesh.GetBuilder()->GetPositions())
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    // A hundred thousand bad indices make a handful of messages, not a flood.
    for (const char* convex : { "TRUE", "FALSE" }) {
        SCOPED_TRACE(convex);
        Reports reports;
        std::string index = "coordIndex [ ";
        // Every fourth entry is a separator, so the list holds 25000 triangles whose 75000 indices
        // all point past the four points of the square.
        for (int i = 0; i < 100000; ++i)
            index += i % 4 == 3 ? "-1 " : "99 ";
        Built built = Build(std::string(kSquare) + index + "] convex " + convex);
        // The number of messages has an upper bound that does not grow with the list, yet the bad
        // input must still be mentioned at least once.
        EXPECT_LE(reports.List().size(), 10u);
        EXPECT_FALSE(reports.List().empty());
    }
}

TEST_F(IndexedFaceSetMeshTest, CreaseVerticesAreAlikeWhetherFansOrIndexKeysShareThem)
{
    // A pyramid with creases, plus triangles covering no area at the point of the first fan
    // (0) and elsewhere (1, 4 and a lone 5). Texture coordinates following the coordinates
    // let each fan be a vertex; a texture index list of the same values makes the build
    // compare every corner's indices instead. Both must make the same mesh.
    const std::string points = "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, "
                               "0.5 0.5 1, 2 2 2 ] } "
                               "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1, 0.5 "
                               "0.5, 1 1 ] } ";
    // Four sloping sides that meet at point 4, followed by two faces without area: 5 5 1 and 0 0 4
    // each repeat a point and so have no normal of their own.
    const std::string sides = "0 1 4 -1 1 2 4 -1 2 3 4 -1 3 0 4 -1 5 5 1 -1 0 0 4 -1 ";
    const std::string triangles = sides + "0 3 2 -1 0 2 1 -1 ";
    // The base as one quad instead of two triangles, so that a face which has to be cut is
    // compared as well.
    const std::string quad = sides + "0 3 2 1 -1 ";
    const std::pair<std::string, const char*> cases[] = {
        { triangles, "creaseAngle 0.5" },
        { triangles, "creaseAngle 0.5 ccw FALSE solid FALSE" },
        { quad, "creaseAngle 2" },
    };
    for (const auto& [index, options] : cases) {
        SCOPED_TRACE(options);
        Built fans = Build(points + "coordIndex [ " + index + "] " + options);
        // Read before the next world replaces this one's nodes.
        const std::vector<int32_t> vertices = fans.mesh->GetRemappedIndex();
        Built keyed = Build(
            points + "coordIndex [ " + index + "] texCoordIndex [ " + index + "] " + options);
        ASSERT_TRUE(fans.builder() && keyed.builder());
        EXPECT_EQ(fans.mesh->GetVertexCount(), keyed.mesh->GetVertexCount());
        ASSERT_EQ(fans.builder()->GetFaceCount(), keyed.builder()->GetFaceCount());
        // Compares positions corner by corner in drawing order, so the two routes must also emit
        // faces and corners in the same sequence.
        EXPECT_EQ(test::FacePoints(*fans.builder()), test::FacePoints(*keyed.builder()));
        for (uint32_t f = 0; f < fans.builder()->GetFaceCount(); ++f) {
            for (uint32_t k = 0; k < 3; ++k) {
                const RmVector a = fans.builder()->GetCornerNormal(f, k);
                const RmVector b = keyed.builder()->GetCornerNormal(f, k);
                // Exact comparison on purpose: both routes should arrive at the same normals, not
                // merely at close ones.
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z)
                    << "face " << f << " corner " << k;
            }
        }
        // Corners of one vertex are corners of one point and one normal.
        const std::vector<int32_t> keyedVertices = keyed.mesh->GetRemappedIndex();
        ASSERT_EQ(vertices.size(), keyedVertices.size());
        // The vertex numbers themselves may differ between the two meshes. What must match is the
        // grouping: two corners share a vertex in one mesh exactly when they share it in the
        // other.
        for (size_t i = 0; i < vertices.size(); ++i) {
            for (size_t j = i + 1; j < vertices.size(); ++j)
                EXPECT_EQ(vertices[i] == vertices[j], keyedVertices[i] == keyedVertices[j])
                    << i << ", " << j;
        }
    }
}

// The cube with one more face, 0 7, that has just two corners. It covers no area, so it must add
// no normals and must not disturb those at points 0 and 7.
TEST_F(IndexedFaceSetMeshTest, AStrayFaceOfTwoCornersLeavesTheCreaseNormalsAlone)
{
    Built built = Build("coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0, 0 0 1, 1 0 1, "
                        "0 1 1, 1 1 1 ] } coordIndex [ 0 2 3 1 -1 4 5 7 6 -1 0 1 5 4 -1 "
                        "2 6 7 3 -1 0 4 6 2 -1 1 3 7 5 -1 0 7 ] creaseAngle 0.5");
    EXPECT_EQ(built.mesh->GetCreaseNormals().size(), 24u * 3);
    // The stray face is still counted as the seventh, which keeps face numbers in step with
    // coordIndex, but it yields no triangles: the six quads alone make the 12 below.
    EXPECT_EQ(built.mesh->GetFaceCount(), 7);
    ASSERT_TRUE(built.builder());
    EXPECT_EQ(built.builder()->GetFaceCount(), 12u);
}

} // namespace orbisk

namespace orbisk {

namespace {

// Every corner of every face as drawn: point, normal, texture coordinate, vertex and face
// colour.
std::vector<std::array<float, 10>> DrawnCorners(RmMeshBuilder& builder)
{
    // Corners are gathered face by face in drawing order, so two meshes compare equal only if
    // their faces, starting corners and winding agree too.
    std::vector<std::array<float, 10>> corners;
    for (uint32_t f = 0; f < builder.GetFaceCount(); ++f) {
        const RmMeshBuilder::Face& face = builder.GetFaceRecords()[f];
        for (uint32_t k = 0; k < face.cornerCount; ++k) {
            // A face record gives its first corner and its corner count; the corner at that offset
            // names the vertex, which in turn leads to position, texture coordinate and colour.
            const uint32_t vertex = builder.GetCorners()[face.firstCorner + k].vertex;
            const RmVector& p = builder.GetPositions()[vertex];
            const RmVector n = builder.GetCornerNormal(f, k);
            float u = 0, v = 0;
            builder.GetTextureCoordinates(vertex, u, v);
            // The packed colours become floats so that they fit the same array. Red 0xFFFF0000 and
            // green 0xFF00FF00 need no more than a float's 24 significant bits and stay exact;
            // white rounds up to 2 to the power 32 and remains distinct from both.
            corners.push_back({ p.x, p.y, p.z, n.x, n.y, n.z, u, v,
                float(builder.GetVertexColor(vertex)), float(builder.GetFaceColor(f)) });
        }
    }
    return corners;
}

} // namespace

// A list made of triangles alone has nothing to cut, so the route that takes faces as given and
// the one that cuts them must agree on order, vertices, normals, texture coordinates and colours.
TEST_F(IndexedFaceSetMeshTest, ATriangleListIsDrawnAlikeWhetherOrNotItIsTessellated)
{
    // Lifting point 3 to 0.4 bends the square along 0-2. The triangles' normals are (0, 0, 1) and,
    // before scaling, (0.4, -0.4, 1), about 0.515 apart. A crease angle of 0.5 therefore keeps
    // that edge sharp and 1.5 smooths it, so the cases try both.
    const std::string bent = "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0.4 ] } ";
    const std::string texCoords = "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } ";
    // Pairs of fields that must give the same mesh: triangles as given, and the same triangles
    // through the tessellator (or, for crease normals, listed without the final -1).
    const std::pair<std::string, std::string> cases[] = {
        { texCoords + "coordIndex [ 0 1 2 -1 0 2 3 -1 ] texCoordIndex [ 3 2 1 -1 0 1 2 -1 ]",
            texCoords
                + "coordIndex [ 0 1 2 -1 0 2 3 -1 ] texCoordIndex [ 3 2 1 -1 0 1 2 -1 ] "
                  "convex FALSE" },
        { "coordIndex [ 0 1 2 -1 0 2 3 -1 ] normalPerVertex FALSE "
          "normal Normal { vector [ 1 0 0, 0 1 0 ] } normalIndex [ 1 0 ]",
            "coordIndex [ 0 1 2 -1 0 2 3 -1 ] normalPerVertex FALSE "
            "normal Normal { vector [ 1 0 0, 0 1 0 ] } normalIndex [ 1 0 ] convex FALSE" },
        { "coordIndex [ 0 1 2 -1 0 2 3 -1 ] color Color { color [ 1 0 0, 0 1 0 ] } "
          "colorIndex [ 0 1 0 -1 1 1 0 -1 ] solid FALSE ccw FALSE",
            "coordIndex [ 0 1 2 -1 0 2 3 -1 ] color Color { color [ 1 0 0, 0 1 0 ] } "
            "colorIndex [ 0 1 0 -1 1 1 0 -1 ] solid FALSE ccw FALSE convex FALSE" },
        { "coordIndex [ 0 1 2 -1 0 2 3 -1 ] colorPerVertex FALSE "
          "color Color { color [ 1 0 0, 0 1 0 ] }",
            "coordIndex [ 0 1 2 -1 0 2 3 -1 ] colorPerVertex FALSE "
            "color Color { color [ 1 0 0, 0 1 0 ] } convex FALSE" },
        { "coordIndex [ 0 1 2 -1 0 2 3 -1 2 3 1 -1 ] creaseAngle 0.5",
            "coordIndex [ 0 1 2 -1 0 2 3 -1 2 3 1 ] creaseAngle 0.5" },
        { "coordIndex [ 0 1 2 -1 0 2 3 -1 ] creaseAngle 1.5 solid FALSE",
            "coordIndex [ 0 1 2 -1 0 2 3 ] creaseAngle 1.5 solid FALSE" },
    };
    for (const auto& [whole, tessellated] : cases) {
        SCOPED_TRACE(tessellated);
        Reports reports;
        // Each build reads a scene of its own, which the next one replaces.
        std::vector<std::array<float, 10>> drawn[2];
        int32_t vertices[2] = {};
        int32_t faces[2] = {};
        // The first pass builds the fields as given, the second their counterpart. Plain values
        // are kept from each pass, because the mesh of the first is gone when the second is built.
        for (int k = 0; k < 2; ++k) {
            Built built = Build(bent + (k == 0 ? whole : tessellated));
            ASSERT_TRUE(built.builder());
            // Must come before the corners are gathered, since DrawnCorners reads texture
            // coordinates from the builder.
            built.mesh->ResetTextureCoordinates(nullptr);
            drawn[k] = DrawnCorners(*built.builder());
            vertices[k] = built.mesh->GetVertexCount();
            faces[k] = built.mesh->GetFaceCount();
        }
        EXPECT_EQ(vertices[0], vertices[1]);
        EXPECT_EQ(faces[0], faces[1]);
        EXPECT_EQ(drawn[0], drawn[1]);
        // The list spans both builds, so a message from either one fails the case.
        EXPECT_TRUE(reports.List().empty());
    }
}

} // namespace orbisk
