/*
 * Loads small VRML worlds into a test view and checks how Shapes, lights and geometry nodes follow
 * scene changes: parent links, one render object per use, modification flags and drawn pixels. A
 * test shows a world, fetches nodes by their DEF names and sends them events within a cascade. The
 * flags have to be read before the cascade ends, since they are 0 afterwards. The pixel tests
 * project known world points to the screen and check the colour there.
 */
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFNode.h"
#include "core/MFVec3f.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "geometry/GeometryVisual.h"
#include "geometry/LightObjects.h"
#include "nodes/LightNode.h"
#include "nodes/ShapeNode.h"
#include "tests/nodes/NodeViewTest.h"

#include <vector>

namespace orbisk {
namespace {

class ShapeAndGeometryTest : public test::NodeViewTest { };

// All points lie at (0.5, 0.5, 0.5), as only their number matters here. The field takes a count of
// floats, so Points(101) passes 303.
std::unique_ptr<MFVec3f> Points(int32_t count)
{
    std::vector<float> values(static_cast<size_t>(count) * 3, 0.5f);
    return std::make_unique<MFVec3f>(values.data(), count * 3);
}

// Parent links are not counted: nodes kept after their Shape and group go must not name them.
TEST_F(ShapeAndGeometryTest, NodesKeptElsewhereForgetTheNodesThatHeldThemWhenThoseGo)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF G Group { children DEF S Shape { appearance DEF A Appearance { } geometry DEF B Box { } } }
)"));
    RefPtr<Node> shape = Def("S");
    RefPtr<Node> appearance = Def("A");
    RefPtr<Node> box = Def("B");
    ASSERT_EQ(box->GetParents(), std::vector<Node*> { shape.Get() });
    ASSERT_EQ(appearance->GetParents(), std::vector<Node*> { shape.Get() });
    ASSERT_FALSE(shape->GetParents().empty());

    ASSERT_TRUE(Show("#VRML V2.0 utf8\nGroup { }\n"));
    EXPECT_TRUE(shape->GetParents().empty());
    // Only this reference kept the Shape alive after its world was replaced. The Shape in turn
    // stays a parent of the box and the appearance until it goes, so their lists are checked after
    // this line.
    shape = nullptr;
    EXPECT_TRUE(box->GetParents().empty());
    EXPECT_TRUE(appearance->GetParents().empty());
}

TEST_F(ShapeAndGeometryTest, AShapeAndALightUsedUnderTwoGroupsHaveTwoObjectsEach)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T1 Transform { children [ DEF S Shape { geometry Sphere { } } DEF L PointLight { } ] }
DEF T2 Transform { translation 3 0 0 children [ USE S USE L ] }
)"));
    auto* shape = As<ShapeNode>(Def("S"));
    auto* light = As<LightNode>(Def("L"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(shape->GetVisualCount(), 2);
    // With two visuals there is no single object to return, so the Shape answers null; once one
    // use is removed below, it returns the one that remains.
    EXPECT_EQ(shape->GetRenderObject(), nullptr);
    EXPECT_EQ(light->GetLightObjects().size(), 2u);
    // The Sphere keeps its Shape as a parent once.
    Node* sphere = static_cast<SFNode*>(shape->GetFieldByName("geometry"))->GetNode();
    EXPECT_EQ(sphere->GetParents().size(), 1u);

    // Kept to identify the survivors: a count of 1 alone would not show that the objects under T1
    // were the ones removed.
    RenderObject* secondFrame = Def("T2")->GetRenderObject();
    BeginCascade();
    Node* removed[] = { shape, light };
    Send(Def("T1"), "removeChildren", std::make_unique<MFNode>(removed, 2));
    EXPECT_EQ(shape->GetVisualCount(), 1);
    ASSERT_NE(shape->GetRenderObject(), nullptr);
    EXPECT_EQ(shape->GetRenderObject()->GetParent(), secondFrame);
    ASSERT_EQ(light->GetLightObjects().size(), 1u);
    EXPECT_EQ(light->GetLightObjects().front()->GetParent(), secondFrame);
    EXPECT_EQ(sphere->GetParents().size(), 1u);

    // A new geometry leaves the old one without the Shape and builds a visual per entry.
    BeginCascade();
    // The reference is to a node that has the Box among its children, and it keeps the Box alive
    // until the Shape takes it.
    RefPtr<Node> box = test::ReadText("#VRML V2.0 utf8\nBox { }")->GetBodyNode(0);
    Node* boxNode = static_cast<MFNode*>(box->GetFieldByName("children"))->Get1Value(0);
    RefPtr<Node> oldSphere = sphere;
    Send(shape, "set_geometry", std::make_unique<SFNode>(boxNode));
    EXPECT_TRUE(oldSphere->GetParents().empty());
    EXPECT_EQ(shape->GetVisualCount(), 1);
    Counter changed;
    Listen(shape, "geometry_changed", changed);
    BeginCascade();
    // An SFNode without a node clears the geometry: the last visual goes, and geometry_changed
    // must still be sent, exactly once.
    Send(shape, "set_geometry", std::make_unique<SFNode>());
    EXPECT_EQ(shape->GetVisualCount(), 0);
    EXPECT_EQ(changed.sends, 1);
}

TEST_F(ShapeAndGeometryTest, PropertyChangesReachTheShapeAsMovesOrRebuilds)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF S Shape { geometry DEF F IndexedFaceSet {
  coord DEF C Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
  color DEF K Color { color [ 1 0 0 ] } colorPerVertex FALSE
  coordIndex [ 0 1 2 -1 ] } }
DEF S2 Shape { geometry DEF E ElevationGrid { xDimension 2 zDimension 2 xSpacing 1 zSpacing 1
  height [ 0 0 0 0 ] normal DEF N Normal { vector [ 0 1 0 ] } normalPerVertex FALSE } }
)"));
    Node* shape = Def("S");
    ASSERT_NE(As<ShapeNode>(shape)->GetVisual(0), nullptr);
    RefPtr<Node> other = test::ReadText("#VRML V2.0 utf8\nCoordinate { }")->GetBodyNode(0);
    Node* coordinate = static_cast<MFNode*>(other->GetFieldByName("children"))->Get1Value(0);
    struct Case {
        const char* what;
        Node* node;
        const char* eventIn;
        std::function<std::unique_ptr<FieldValue>()> value;
        Node* shape;
        // The exact flags expected after the event: 1 for a rebuild, 1 << 9 for moved positions, 1
        // << 10 for colours, 1 << 11 for normals. An extra bit fails the case too.
        int32_t bits;
    };
    // The cases share one world and run in this order. The set_point cases precede set_coord,
    // while C is still the face set's coordinate, and K gets its colours before F drops its color
    // node. The first two pin the size limit: 101 points count as a move, 100 as a rebuild.
    const std::vector<Case> cases = {
        { "101 points move", Def("C"), "set_point", [] { return Points(101); }, shape, 1 << 9 },
        { "100 points rebuild", Def("C"), "set_point", [] { return Points(100); }, shape, 1 },
        { "new colours", Def("K"), "set_color", [] { return std::make_unique<MFColor>(); }, shape,
            1 << 10 },
        { "a new coord node moves", Def("F"), "set_coord",
            [&] { return std::make_unique<SFNode>(coordinate); }, shape, 1 << 9 },
        { "a new color node rebuilds", Def("F"), "set_color",
            [] { return std::make_unique<SFNode>(); }, shape, 1 },
        { "grid normals", Def("N"), "set_vector", [] { return Points(1); }, Def("S2"), 1 << 11 },
        { "grid heights", Def("E"), "set_height",
            [] { return std::make_unique<MFFloat>(std::vector<float>(4, 1.0f).data(), 4); },
            Def("S2"), 1 << 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeginCascade();
        Send(c.node, c.eventIn, c.value());
        // Read between Send and EndCascade, because ending the cascade resets the flags; the
        // visual must exist afterwards, whether it was moved or rebuilt.
        EXPECT_EQ(c.shape->GetModified(), c.bits);
        EndCascade();
        EXPECT_EQ(c.shape->GetModified(), 0);
        EXPECT_NE(As<ShapeNode>(c.shape)->GetVisual(0), nullptr);
    }
}

TEST_F(ShapeAndGeometryTest, ADirectionalLightLightsOnlyItsGroup)
{
    // The headlight would light both spheres and hide the difference between the two groups.
    m_view->SetHeadlight(false);
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Transform { translation -2 0 0 children [
  DirectionalLight { direction 0 0 -1 }
  Shape { appearance Appearance { material Material { } } geometry Sphere { } } ] }
Transform { translation 2 0 0 children
  Shape { appearance Appearance { material Material { } } geometry Sphere { } } }
)"));
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    RmVector4 left, right;
    // The result is homogeneous, so x and y become pixels only after division by w. The points
    // sampled are the projected sphere centres, where the surface roughly faces both the viewer
    // and the light along -z.
    m_view->WorldToScreen({ -2, 0, 0 }, left);
    m_view->WorldToScreen({ 2, 0, 0 }, right);
    Rgb lit = PixelOf(pixels, int(left.x / left.w), int(left.y / left.w));
    Rgb unlit = PixelOf(pixels, int(right.x / right.w), int(right.y / right.w));
    EXPECT_GT(lit.r, 150);
    EXPECT_LT(unlit.r, 80);
}

// A geometry node shared by Shapes inside a group that is itself used several times (directly, as
// an Inline's world, or a group of groups) draws under every frame of every Shape.
TEST_F(ShapeAndGeometryTest, SharedGeometryInAReusedGroupDrawsInEveryInstance)
{
    // Emissive 0.5 alone gives red about 127 of 255, over the 100 required below, so a box counts
    // as drawn however the light falls on it.
    constexpr const char* kRed = "appearance Appearance { material Material { diffuseColor 1 0 0 "
                                 "emissiveColor 0.5 0 0 } }";
    // R holds two boxes sharing geometry G, at heights 0 and 2. Shown at x = 0 and reused at -4
    // and 4, it makes G draw 2 x 3 = 6 boxes.
    const std::string sharedPair = std::string("DEF R Group { children [ Shape { ") + kRed
        + " geometry DEF G Box { size 1 1 1 } } Transform { translation 0 2 0 children Shape { "
        + kRed + " geometry USE G } } ] }";
    // P holds R at height 0, R again raised by 2, and another Shape using G at height 4. Placed
    // three times, it makes G draw 3 x 3 = 9 boxes.
    const std::string nested = std::string("DEF P Group { children [ DEF R Transform { children "
                                           "Shape { ")
        + kRed
        + " geometry DEF G Box { size 1 1 1 } } } Transform { translation 0 2 0 children USE R } "
          "Transform { translation 0 4 0 children Shape { "
        + kRed + " geometry USE G } } ] }";
    struct Case {
        const char* what;
        const char* png;
        std::string world;
        std::string inlineWorld;
        std::vector<float> heights;
    };
    const std::vector<Case> cases = {
        { "reused group", "group",
            sharedPair
                + " Transform { translation -4 0 0 children USE R }"
                  " Transform { translation 4 0 0 children USE R }",
            "", { 0, 2 } },
        { "reused Inline", "inline",
            "Transform { children DEF I Inline { url \"shared.wrl\" } }"
            " Transform { translation -4 0 0 children USE I }"
            " Transform { translation 4 0 0 children USE I }",
            "#VRML V2.0 utf8\n" + sharedPair, { 0, 2 } },
        { "nested reuse", "nested",
            nested
                + " Transform { translation -4 0 0 children USE P }"
                  " Transform { translation 4 0 0 children USE P }",
            "", { 0, 2, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From 16 units away the default field of view of 0.785 shows about 16 x tan(0.393) = 6.6
        // units each way around height 2, enough for every box checked.
        ASSERT_TRUE(Show("#VRML V2.0 utf8\nViewpoint { position 0 2 16 }\nGroup { children [ "
            + c.world + " ] }"));
        RefPtr<ProtoInstance> inlined;
        if (!c.inlineWorld.empty()) {
            // The Inline is one node used three times, so it asks for its file once. The test then
            // acts as the loader and hands the parsed world to the request's target.
            ASSERT_EQ(m_scene->inlineRequests.size(), 1u);
            inlined = test::ReadText(c.inlineWorld);
            ASSERT_NE(inlined, nullptr);
            const auto& request = m_scene->inlineRequests.front();
            request.target->OnUrlLoaded(inlined.Get(), request.url);
        }
        std::vector<uint8_t> pixels = RenderAndRead(c.png);
        ASSERT_FALSE(pixels.empty());
        for (float x : { -4.0f, 0.0f, 4.0f }) {
            for (float y : c.heights) {
                RmVector4 screen;
                m_view->WorldToScreen({ x, y, 0 }, screen);
                const Rgb pixel
                    = PixelOf(pixels, int(screen.x / screen.w), int(screen.y / screen.w));
                EXPECT_GT(pixel.r, 100) << "the box at " << x << " " << y;
                EXPECT_LT(pixel.g, 60) << "the box at " << x << " " << y;
            }
        }
        m_view->SetWorld(nullptr);
        // A request left over from this case would break the count of 1 in a later one.
        m_scene->inlineRequests.clear();
    }
}

} // namespace
} // namespace orbisk
