/*
 * Builds geometry visuals from VRML text inside a frame, without drawing, and inspects the
 * resulting mesh builders, frame contents, colours and boxes. A visual builds itself in its
 * constructor and joins the frame; SetMaterial and SetTexture then change its look. After a field
 * of the node changes, the test itself calls SafeApply for a rebuild or CoordinatesChanged for an
 * update in place. The fixture shares one frame among the visuals of a test, so counts of the
 * frame's contents depend on earlier visuals having left it.
 */
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFVec3f.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SceneBuilder.h"
#include "geometry/FaceSetVisuals.h"
#include "geometry/PointLineVisuals.h"
#include "geometry/PrimitiveVisuals.h"
#include "geometry/TextureTransformValues.h"
#include "platform/rm/RmFrame.h"
#include "render/FrameObject.h"
#include "render/MaterialObject.h"
#include "render/TextureResource.h"
#include "render/UserVisual.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <memory>
#include <numbers>
#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

// Adds a parentless frame to the mesh fixture. The base class keeps only the world read last,
// since each Read replaces m_scene.
class GeometryVisualTest : public test::MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        // Made after the base class has set the process object and destroyed before it is cleared,
        // so the frame never exists without one.
        m_frame = std::make_unique<FrameObject>(nullptr, nullptr);
    }
    void TearDown() override
    {
        m_frame.reset();
        MeshTest::TearDown();
    }

    // The geometry of the first Shape of the text, and its material when it has one.
    Node* Geometry(const std::string& text)
    {
        Node* shape = Read(text);
        // FieldNode passes null through, so a Shape without an appearance sets this to null and no
        // pointer from an earlier text is left behind.
        m_materialNode = FieldNode(FieldNode(shape, "appearance"), "material");
        return FieldNode(shape, "geometry");
    }
    // Works on the material node of the last Geometry call, so that text must have had one. The
    // caller owns the result and keeps it while a visual uses it.
    std::unique_ptr<MaterialObject> Material()
    {
        auto material = std::make_unique<MaterialObject>(m_materialNode);
        material->SafeApply();
        return material;
    }
    size_t FrameVisualCount() const { return m_frame->GetFrame()->GetVisuals().size(); }
    // Compares identity, not content, so a rebuilt mesh is told apart from the one it replaced.
    bool InFrame(RmObject* object) const
    {
        for (const auto& visual : m_frame->GetFrame()->GetVisuals()) {
            if (visual.Get() == object)
                return true;
        }
        return false;
    }
    // Colours are packed with alpha in the top byte: opaque red is 0xFFFF0000.
    static RmColor FaceColor(RmMeshBuilder* builder, size_t face = 0)
    {
        EXPECT_LT(face, builder->GetFaceCount());
        return builder->GetFaceColor(static_cast<uint32_t>(face));
    }

    std::unique_ptr<FrameObject> m_frame;
    // Not owned: it points into m_scene and is good only until the next Geometry call.
    Node* m_materialNode = nullptr;
};

// One square face with a colour for each corner. There is no colorIndex, so the colours follow
// coordIndex and vertex 0 is red. The transparency reaches the mesh only once a test hands the
// material over.
constexpr const char* kColouredQuad = R"(Shape {
  appearance Appearance { material Material { transparency 0.5 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
    coordIndex [ 0 1 2 3 -1 ]
    color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] }
  }
})";

} // namespace

TEST_F(GeometryVisualTest, PrimitivesJoinTheirFrameUnlessASizeIsNotAboveZero)
{
    // A null reported means that no report is expected. Being reported and being built are
    // independent: the flat box is both. The cone has two bad sizes, but only the first,
    // bottomRadius, is reported.
    struct Case {
        const char* geometry;
        bool built;
        const char* reported;
    };
    const Case cases[] = {
        { "Sphere { radius 2 }", true, nullptr },
        { "Sphere { radius 0 }", false, "radius" },
        // A flat box is still shown.
        { "Box { size 0 2 2 }", true, "size" },
        { "Cone { bottomRadius -1 height -1 }", false, "bottomRadius" },
        { "Cylinder { height 0 }", false, "height" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        Node* node = Geometry(std::string("Shape { geometry ") + c.geometry + " }");
        // Made anew for each row, between reading the text and building the visual, so that the
        // reports looked at are those of that one visual.
        Reports reports;
        std::unique_ptr<GeometryVisual> visual;
        // The visual class has to match the node's kind. Cylinder is the only kind of the table
        // left for the default.
        switch (node->GetKind()) {
        case kKindSphere:
            visual = std::make_unique<SphereVisual>(node, m_frame.get());
            break;
        case kKindBox:
            visual = std::make_unique<BoxVisual>(node, m_frame.get());
            break;
        case kKindCone:
            visual = std::make_unique<ConeVisual>(node, m_frame.get());
            break;
        default:
            visual = std::make_unique<CylinderVisual>(node, m_frame.get());
            break;
        }
        EXPECT_EQ(visual->GetBuilder() != nullptr, c.built);
        EXPECT_EQ(FrameVisualCount(), c.built ? 1u : 0u);
        EXPECT_EQ(visual->GetVisualKind(), 4);
        if (c.reported) {
            ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 20021 });
            EXPECT_EQ(reports.List()[0].arguments, std::vector<std::string> { c.reported });
        } else {
            EXPECT_TRUE(reports.List().empty());
        }
        // An empty visual ignores the Shape's calls.
        visual->ResetTextureCoordinates(nullptr);
        visual->SetMaterial(nullptr);
        visual->SetTexture(nullptr);
        // The frame is shared by the rows, so each visual has to leave it before the next row
        // counts again. This also has to work for a visual that never built a mesh.
        m_frame->RemoveChildObject(visual.get());
        visual.reset();
        EXPECT_EQ(FrameVisualCount(), 0u);
    }
}

TEST_F(GeometryVisualTest, TextureTransformTurnsTheBoxCornersAboutTheCentre)
{
    Node* node = Geometry("Shape { geometry Box {} }");
    BoxVisual box(node, m_frame.get());
    // Unit scale and no translation leave only the quarter turn about the centre. Scene (0, 1)
    // lies at (-0.5, 0.5) from the centre, turns to (-0.5, -0.5) and so lands on (0, 0). The
    // stored v runs the other way, 1 - 0 = 1.
    const float scale[2] = { 1, 1 }, center[2] = { 0.5f, 0.5f }, translation[2] = { 0, 0 };
    TextureTransformValues turn = TextureTransformValues::FromFields(
        scale, float(std::numbers::pi / 2), center, translation);
    box.ResetTextureCoordinates(&turn);
    // The corner stored as (0, 0) (scene (0, 1)) goes to scene (0, 0): stored (0, 1).
    RefPtr<RmFace> face = box.GetBuilder()->GetFace(0);
    RmVector position, normal;
    box.GetBuilder()->GetFaceVertex(0, 0, position, normal);
    // Texture coordinates are kept by vertex, not by corner, so the first corner is translated to
    // its vertex index.
    const uint32_t vertex = box.GetBuilder()->GetCorners()[0].vertex;
    float u = -1, v = -1;
    box.GetBuilder()->GetTextureCoordinates(vertex, u, v);
    EXPECT_NEAR(u, 0, 1e-6);
    EXPECT_NEAR(v, 1, 1e-6);
    // Resetting without a transform brings the defaults back.
    box.ResetTextureCoordinates(nullptr);
    // The defaults are set afresh and not turned again from the current values, so (0, 0) is back
    // exactly where it was before the transform.
    box.GetBuilder()->GetTextureCoordinates(vertex, u, v);
    EXPECT_NEAR(u, 0, 1e-6);
    EXPECT_NEAR(v, 0, 1e-6);
}

TEST_F(GeometryVisualTest, MaterialGivesColourOpacityAndLighting)
{
    // The colour carries the opacity, so transparency 0.5 halves the alpha. Full transparency
    // gives 0 for the whole value, not just for the alpha byte. Lighting depends only on whether
    // there is a material.
    struct Case {
        const char* appearance;
        RmColor color;
        uint32_t quality;
    };
    const Case cases[] = {
        // No material: white and unlit.
        { "", 0xFFFFFFFF, kRmRenderUnlitGouraud },
        { "appearance Appearance { material Material { diffuseColor 1 0 0 } }", 0xFFFF0000,
            kRmRenderGouraud },
        { "appearance Appearance { material Material { diffuseColor 0 0 1 transparency 0.5 } }",
            D3drmCreateColorRGBA(0, 0, 1, 0.5f), kRmRenderGouraud },
        { "appearance Appearance { material Material { transparency 1 } }", 0, kRmRenderGouraud },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance);
        Node* node = Geometry(std::string("Shape { ") + c.appearance + " geometry Sphere {} }");
        SphereVisual sphere(node, m_frame.get());
        // The row without an appearance has no material node, and the null then goes to
        // SetMaterial as it would for such a Shape.
        std::unique_ptr<MaterialObject> material = m_materialNode ? Material() : nullptr;
        sphere.SetMaterial(material.get());
        EXPECT_EQ(FaceColor(sphere.GetBuilder()), c.color);
        EXPECT_EQ(sphere.GetQualityCode(), c.quality);
        // The visual's own quality code and the builder's must agree, since the builder's is the
        // one set on the mesh.
        EXPECT_EQ(sphere.GetBuilder()->GetQuality(), c.quality);
        EXPECT_EQ(sphere.IsLit(), material != nullptr);
    }
}

TEST_F(GeometryVisualTest, AColourTextureReplacesTheMaterialColourAndAGreyOneIsTintedByIt)
{
    Node* node
        = Geometry("Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } "
                   "geometry Box {} }");
    BoxVisual box(node, m_frame.get());
    std::unique_ptr<MaterialObject> material = Material();
    // One array serves both images: the colour texture reads the packed red, green and blue of the
    // first entry, the grey one starts at the second and reads a single component.
    const int32_t pixels[] = { 0x336699, 0x80 };
    PixelTextureResource colour(1, 1, 3, pixels, 1, false);
    PixelTextureResource grey(1, 1, 1, pixels + 1, 1, false);
    // The textures are created before they are given to the box, because GetTexture is compared
    // with what the faces hold.
    colour.CreateTexture();
    grey.CreateTexture();
    ASSERT_TRUE(colour.GetTexture());

    box.SetMaterial(material.get());
    // A grey image has no colour of its own, so the faces keep the material's red to tint it.
    box.SetTexture(&grey);
    EXPECT_EQ(FaceColor(box.GetBuilder()), 0xFFFF0000u);
    EXPECT_EQ(box.GetBuilder()->GetFaceTexture(0), grey.GetTexture());
    EXPECT_TRUE(box.GetBuilder()->GetPerspective());

    box.SetTexture(&colour);
    // The faces turn white so that the image's own colours are not tinted by the red.
    EXPECT_EQ(FaceColor(box.GetBuilder()), 0xFFFFFFFFu);
    EXPECT_TRUE(box.IsTextured());
    // Without the texture the box stays white until the material comes again.
    box.SetTexture(nullptr);
    EXPECT_FALSE(box.IsTextured());
    EXPECT_EQ(box.GetBuilder()->GetFaceTexture(0), nullptr);
    EXPECT_EQ(FaceColor(box.GetBuilder()), 0xFFFFFFFFu);
    box.SetMaterial(material.get());
    EXPECT_EQ(FaceColor(box.GetBuilder()), 0xFFFF0000u);
}

TEST_F(GeometryVisualTest, ColourNodeOpacityFollowsTheMaterialBothWays)
{
    Node* node = Geometry(kColouredQuad);
    IndexedFaceSetVisual faces(node, m_frame.get());
    ASSERT_TRUE(faces.GetBuilder());
    // The kinds seen in these tests are 1 for face sets, 2 for lines, 3 for points, 4 for the
    // primitives and 5 for the grid.
    EXPECT_EQ(faces.GetVisualKind(), 1);
    EXPECT_TRUE(faces.UsesColorNode());
    EXPECT_TRUE(faces.HasVaryingColors());
    // Asks for the builder on each call, because a change of opacity rebuilds the colours and a
    // kept pointer could be out of date.
    auto alphaOf = [&] { return faces.GetBuilder()->GetVertexColor(0) >> 24; };
    // Still opaque, although the text says 0.5: the visual learns of the transparency from
    // SetMaterial alone.
    EXPECT_EQ(alphaOf(), 0xFFu);

    std::unique_ptr<MaterialObject> material = Material();
    faces.SetMaterial(material.get());
    EXPECT_NEAR(faces.GetColorAlpha(), 0.5f, 1e-6);
    // Half of 255 is 127.5, so both 0x7F and 0x80 are accepted.
    EXPECT_NEAR(alphaOf(), 0x80, 1);
    // Back to opaque: the colours are rebuilt once more.
    material->SetTransparency(0);
    // The same object is passed again, so the change must be noticed from its transparency and not
    // from a new pointer.
    faces.SetMaterial(material.get());
    EXPECT_EQ(faces.GetColorAlpha(), 1.0f);
    EXPECT_EQ(alphaOf(), 0xFFu);
}

TEST_F(GeometryVisualTest, ARebuiltFaceSetTakesItsOldMeshsPlaceInTheFrame)
{
    Node* node = Geometry(kColouredQuad);
    IndexedFaceSetVisual faces(node, m_frame.get());
    // After the rebuild this pointer is only compared, never read through, since the old mesh may
    // be gone by then.
    RmMeshBuilder* first = faces.GetBuilder();
    ASSERT_TRUE(first);
    EXPECT_TRUE(InFrame(first));
    faces.SafeApply();
    ASSERT_TRUE(faces.GetBuilder());
    EXPECT_NE(faces.GetBuilder(), first);
    // The new mesh replaces the old one. A count of 2 would mean that the face set is drawn twice.
    EXPECT_EQ(FrameVisualCount(), 1u);
    EXPECT_TRUE(InFrame(faces.GetBuilder()));

    // Coordinates move in place; the box follows.
    auto* points = static_cast<MFVec3f*>(FieldNode(node, "coord")->GetFieldByName("point"));
    // Moves the third point from (1, 1, 0) to (3, 4, 0), which makes it the far corner of the box
    // in x and y.
    points->Set1Value(2, 3, 4, 0);
    RmMeshBuilder* built = faces.GetBuilder();
    // Moving a point leaves the faces as they are, so the builder is kept and only its positions
    // change.
    faces.CoordinatesChanged();
    EXPECT_EQ(faces.GetBuilder(), built);
    RmBox box;
    faces.GetBoundingBox(m_frame.get(), box);
    EXPECT_FLOAT_EQ(box.max.x, 3);
    EXPECT_FLOAT_EQ(box.max.y, 4);

    // Coordinates gone: the face set leaves the frame.
    static_cast<SFNode*>(node->GetFieldByName("coord"))->SetNode(nullptr);
    // Without coordinates there is nothing to build, so the rebuild must drop the old mesh as well
    // as its place in the frame.
    faces.SafeApply();
    EXPECT_EQ(faces.GetBuilder(), nullptr);
    EXPECT_EQ(FrameVisualCount(), 0u);
}

TEST_F(GeometryVisualTest, ExtrusionAndElevationGridVisualsBuildTheirMeshes)
{
    // The default spine and cross-section of an Extrusion are enough to give a mesh.
    Node* extrusion = Geometry("Shape { geometry Extrusion {} }");
    ExtrusionVisual tube(extrusion, m_frame.get());
    ASSERT_TRUE(tube.GetBuilder());
    EXPECT_TRUE(InFrame(tube.GetBuilder()));

    Node* grid = Geometry("Shape { geometry ElevationGrid { xDimension 3 zDimension 2 "
                          "height [ 0 0 0 0 0 0 ] } }");
    ElevationGridVisual ground(grid, m_frame.get());
    ASSERT_TRUE(ground.GetBuilder());
    auto* heights = static_cast<MFFloat*>(grid->GetFieldByName("height"));
    // Heights run along x first, three to a row, so index 4 = 1 * 3 + 1 is the middle of the
    // second row. Height is y, hence the box's top at 2.5.
    heights->Set1Value(4, 2.5f);
    RmMeshBuilder* built = ground.GetBuilder();
    ground.CoordinatesChanged();
    EXPECT_EQ(ground.GetBuilder(), built) << "new heights need no rebuild";
    RmBox box;
    ground.GetBoundingBox(m_frame.get(), box);
    EXPECT_FLOAT_EQ(box.max.y, 2.5f);
}

TEST_F(GeometryVisualTest, PointsAndLinesTakeTheEmissiveColourOrWhite)
{
    Node* node = Geometry(R"(Shape {
      appearance Appearance { material Material { emissiveColor 0 1 0 diffuseColor 1 0 0 } }
      geometry PointSet {
        coord Coordinate { point [ 0 0 0, 1 2 3, -1 -1 -1 ] }
        color Color { color [ 1 0 0, 0 0 1 ] }
      }
    })");
    PointSetVisual points(node, m_frame.get());
    EXPECT_EQ(points.GetVisualKind(), 3);
    EXPECT_EQ(FrameVisualCount(), 1u);
    // Points never stop a moving viewer, even when the path starts on one of them.
    EXPECT_FALSE(points.Collide({ 0, 0, 0 }, { 0, 0, 0 }, 10));
    std::unique_ptr<MaterialObject> material = Material();
    points.SetMaterial(material.get());
    // Green comes from emissiveColor. The red diffuseColor would have given 1 in the first
    // component and 0 in the second.
    EXPECT_EQ(points.GetDefaultColor()[0], 0);
    EXPECT_EQ(points.GetDefaultColor()[1], 1);
    points.SetMaterial(nullptr);
    EXPECT_EQ(points.GetDefaultColor()[0], 1);
    RmBox box;
    points.GetBoundingBox(m_frame.get(), box);
    // The top comes from the point (1, 2, 3). Its z of 3 is stored negated, which makes it the
    // minimum, -3.
    EXPECT_FLOAT_EQ(box.max.y, 2);
    EXPECT_FLOAT_EQ(box.min.z, -3) << "renderer coordinates";

    // The indices refer to points that do not exist, as the line set has no coord node.
    Node* lines = Geometry("Shape { geometry IndexedLineSet { coordIndex [ 0 1 ] } }");
    IndexedLineSetVisual empty(lines, m_frame.get());
    EXPECT_EQ(empty.GetVisualKind(), 2);
    empty.SetMaterial(nullptr);
    // Cleared because it still holds the extent of the points above.
    box = {};
    empty.GetBoundingBox(m_frame.get(), box);
    EXPECT_FALSE(empty.HasBox()) << "no coordinates, nothing drawn";
}

TEST_F(GeometryVisualTest, AGridIsBuiltAtOnceAndDrawsNothingWithoutASpacing)
{
    for (float spacing : { 1.0f, 0.0f }) {
        SCOPED_TRACE(spacing);
        // The node is made through a SceneBuilder because its name starts with "#", which begins a
        // comment in VRML text.
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        RefPtr<Node> node = builder.CreateNode("#Grid");
        static_cast<SFInt32*>(node->GetFieldByName("xDimension"))->SetValue(4);
        static_cast<SFInt32*>(node->GetFieldByName("zDimension"))->SetValue(4);
        static_cast<SFFloat*>(node->GetFieldByName("spacing"))->SetValue(spacing);
        const int32_t divisions = 1;
        const float color[3] = { 1, 1, 1 }, limit = 10;
        static_cast<MFInt32*>(node->GetFieldByName("divisions"))->SetValues(&divisions, 1);
        // The count is in floats, not colours: three floats make the one colour.
        static_cast<MFColor*>(node->GetFieldByName("color"))->SetValues(color, 3);
        static_cast<MFFloat*>(node->GetFieldByName("visibilityLimit"))->SetValues(&limit, 1);
        GridVisual grid(node.Get(), m_frame.get());
        EXPECT_EQ(grid.GetVisualKind(), 5);
        // The grid is in the frame even with no spacing. The count is 1 in both passes, so the
        // first grid must have left the frame when it was destroyed.
        EXPECT_EQ(FrameVisualCount(), 1u);
        RmBox box {};
        grid.GetBoundingBox(m_frame.get(), box);
        // The extent is 4 * 1 = 4 with a spacing and 4 * 0 = 0 without. Both are exact in a float,
        // so no tolerance is needed.
        EXPECT_EQ(box.max.x, 4 * spacing);
    }
}

} // namespace orbisk
