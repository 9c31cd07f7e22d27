/*
 * Checks that Transform, Switch, LOD, Billboard and Collision nodes keep their render frames in
 * step with their fields. A test shows a VRML text, finds nodes by DEF name, sends them events
 * inside a cascade and compares frames, meshes or pixels with what the fields now say. Some
 * effects, such as a new level list, are checked while the cascade is still open; a moved
 * Transform or a flipped Switch is checked after EndCascade. A node placed twice through USE has a
 * frame in each place, and both must follow the event.
 */
#include "core/SFInt32.h"
#include "core/SFVec3f.h"
#include "geometry/GeometryVisual.h"
#include "geometry/SwitchFrameObject.h"
#include "nodes/CollisionNode.h"
#include "nodes/ShapeNode.h"
#include "nodes/SwitchNode.h"
#include "nodes/TransformNode.h"
#include "platform/rm/RmFrame.h"
#include "render/BillboardObject.h"
#include "render/CollisionFrameObject.h"
#include "render/LODObject.h"
#include "tests/nodes/NodeViewTest.h"

#include <algorithm>
#include <vector>

namespace orbisk {
namespace {

class GroupingNodesTest : public test::NodeViewTest { };

// Takes a point out of the node's own coordinates through its render frame. With no node or no
// frame it returns a point far away, so that the comparison fails instead of the test crashing.
Vec3f WorldPoint(Node* node, Vec3f point)
{
    auto* frame = As<FrameObject>(node ? node->GetRenderObject() : nullptr);
    return frame ? frame->TransformPoint(point) : Vec3f(1e9f, 1e9f, 1e9f);
}

// The tolerance covers float rounding and the shortened value of a quarter turn in the worlds.
void ExpectNear(const Vec3f& actual, const Vec3f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST_F(GroupingNodesTest, NestedTransformsInTheirShortAndLongForms)
{
    // A's quarter turn about y takes (x, y, z) to (z, y, -x), so the point (1, 2, 1) that leaves B
    // becomes (1, 2, -1), and the translation (1, 2, 3) brings it to (2, 4, 2).
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF A Transform {
  translation 1 2 3 rotation 0 1 0 1.5707963
  children DEF B Transform {
    scale 2 1 1 center 1 0 0 scaleOrientation 0 0 1 1.5707963
    children DEF C Transform { }
  }
}
DEF D Transform { scale 2 2 2 }
)"));
    auto* a = As<TransformNode>(Def("A"));
    auto* b = As<TransformNode>(Def("B"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Translation and rotation alone keep the short form; B's center and scaleOrientation call for
    // the long one.
    EXPECT_FALSE(a->IsComplex());
    EXPECT_TRUE(b->IsComplex());
    // In B, (1, 1, 1) is scaled by 2 along the turned x axis (the y axis) about the centre
    // (1, 0, 0): (1, 2, 1); A turns it about y and moves it: (2, 4, 2). Renderer z is negated.
    ExpectNear(WorldPoint(b, { 1, 1, -1 }), { 2, 4, -2 });
    // C sets no fields, so its points must land exactly where B's do.
    ExpectNear(WorldPoint(Def("C"), { 1, 1, -1 }), { 2, 4, -2 });
    ExpectNear(WorldPoint(Def("D"), { 1, 1, -1 }), { 2, 2, -2 });

    // set_center, even to the default, switches to the long form for good.
    auto* d = As<TransformNode>(Def("D"));
    EXPECT_FALSE(d->IsComplex());
    BeginCascade();
    Send(d, "set_center", std::make_unique<SFVec3f>(0, 0, 0));
    // The cascade is still open here: the form changes on receiving the event, not when the
    // cascade ends.
    EXPECT_TRUE(d->IsComplex());
}

TEST_F(GroupingNodesTest, AnEqualTranslationSendsNothingAndAChangeMovesEveryFrameAfterTheCascade)
{
    // T is placed twice, once at the top and once under a Transform without fields, so both places
    // should give the same world point.
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T Transform { translation 1 0 0 children DEF G Group { } }
Transform { children USE T }
)"));
    Node* t = Def("T");
    Counter changed;
    Listen(t, "translation_changed", changed);
    BeginCascade();
    // Equal to the current value, so neither the eventOut nor the modified flags may react.
    Send(t, "set_translation", std::make_unique<SFVec3f>(1, 0, 0));
    EXPECT_EQ(changed.sends, 0);
    EXPECT_EQ(t->GetModified(), 0);

    Send(t, "set_translation", std::make_unique<SFVec3f>(0, 5, 0));
    EXPECT_EQ(changed.sends, 1);
    // The flags stay set until the cascade ends; the frames are brought up to date and the flags
    // cleared by then.
    EXPECT_NE(t->GetModified(), 0);
    EndCascade();
    EXPECT_EQ(t->GetModified(), 0);
    auto* group = As<GroupingNode>(t);
    ASSERT_EQ(group->GetFrames().size(), 2u);
    for (const auto& frame : group->GetFrames())
        ExpectNear(As<FrameObject>(frame.get())->TransformPoint({ 0, 0, 0 }), { 0, 5, 0 });
}

// Every choice is built once into its slot of the Switch's frame, and only the chosen one hangs
// in the retained-mode frame: a Switch flipped like a flip-book builds no mesh again.
TEST_F(GroupingNodesTest, ASwitchBuildsEveryChoiceOnceAndFlipsWithoutRebuilding)
{
    // The choices differ in kind: P0 and P1 are Shapes placed directly, while P2 sits under a
    // Transform and so comes with a frame of its own.
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF S Switch { whichChoice 0 choice [
  DEF P0 Shape { geometry Box { } }
  DEF P1 Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
                                           coordIndex [ 0 1 2 ] } }
  DEF G2 Transform { children DEF P2 Shape { geometry Sphere { } } }
] }
)"));
    Node* s = Def("S");
    auto* frame = As<SwitchFrameObject>(s->GetRenderObject());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetFrame(), nullptr);
    // Held by reference because set_choice later drops P1 from the list, and P1 is still asked for
    // its visual count afterwards.
    RefPtr<Node> shapes[] = { Def("P0"), Def("P1"), Def("P2") };
    // Held, so that a mesh built again could not take a freed one's address.
    std::vector<RefPtr<RmObject>> meshes;
    // All three must have a mesh already, although only choice 0 is shown.
    for (const RefPtr<Node>& shape : shapes) {
        auto* node = As<ShapeNode>(shape.Get());
        ASSERT_TRUE(node && node->GetVisualCount() == 1 && node->GetVisual(0));
        meshes.emplace_back(node->GetVisual(0)->GetRmObject());
        ASSERT_NE(meshes.back().Get(), nullptr);
    }
    auto* transform = As<FrameObject>(Def("G2")->GetRenderObject());
    ASSERT_NE(transform, nullptr);
    // Tells which choices hang in the Switch's frame. The two Shapes are looked for among its
    // visuals; the third choice counts as shown when its Transform's frame has the Switch's frame
    // as parent.
    auto shown = [&] {
        const auto& visuals = frame->GetFrame()->GetVisuals();
        auto holds = [&](RmObject* mesh) {
            return std::any_of(visuals.begin(), visuals.end(),
                [mesh](const RefPtr<RmObject>& visual) { return visual.Get() == mesh; });
        };
        return std::vector<bool> { holds(meshes[0].Get()), holds(meshes[1].Get()),
            transform->GetFrame()->GetParent() == frame->GetFrame() };
    };
    EXPECT_EQ(shown(), (std::vector<bool> { true, false, false }));

    struct Case {
        int32_t which;
        std::vector<bool> shown;
    };
    // Starting from choice 0, this goes to a nested choice and back, then to an index below the
    // list and one beyond it, which both show nothing, and returns from there. The last case
    // leaves the choice at 1, on which the set_choice step below depends.
    for (const Case& c : { Case { 2, { false, false, true } }, { 1, { false, true, false } },
             { -1, { false, false, false } }, { 7, { false, false, false } },
             { 0, { true, false, false } }, { 1, { false, true, false } } }) {
        SCOPED_TRACE(c.which);
        BeginCascade();
        Send(s, "set_whichChoice", std::make_unique<SFInt32>(c.which));
        EndCascade();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(frame->GetSelected(), c.which);
        for (int i = 0; i < 3; ++i) {
            auto* node = As<ShapeNode>(shapes[i].Get());
            ASSERT_EQ(node->GetVisualCount(), 1);
            // The same address means the same mesh, as the old one is still held in meshes.
            EXPECT_EQ(node->GetVisual(0)->GetRmObject(), meshes[i].Get()) << "choice " << i;
        }
        // An index outside the list is kept as sent, neither clamped nor reset: after 7 the field
        // still reads 7.
        EXPECT_EQ(static_cast<SFInt32*>(s->GetFieldByName("whichChoice"))->GetValue(), c.which);
    }

    // New choices are built into their slots; the chosen index now names another node, and a
    // choice dropped from the list loses its visual.
    BeginCascade();
    // The list becomes P2, P0 while whichChoice stays 1, so the chosen node changes from P1 to P0.
    Node* nodes[] = { shapes[2].Get(), shapes[0].Get() };
    Send(s, "set_choice", std::make_unique<MFNode>(nodes, 2));
    EndCascade();
    EXPECT_EQ(As<ShapeNode>(shapes[1].Get())->GetVisualCount(), 0);
    ASSERT_EQ(frame->GetSlot(1).size(), 1u);
    EXPECT_EQ(frame->GetSlot(1)[0], As<ShapeNode>(shapes[0].Get())->GetVisual(0));
    // One visual in all: P1's has gone and P2's waits in its slot without being shown.
    EXPECT_EQ(frame->GetFrame()->GetVisuals().size(), 1u);
}

TEST_F(GroupingNodesTest, ASwitchUsedTwiceShowsANewChoiceInBothPlaces)
{
    // The emissive colours match the diffuse ones, so the boxes show their colour however they are
    // lit.
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Group { children [
  Viewpoint { position 0 0 10 }
  Transform { translation -2 0 0 children DEF S Switch { whichChoice 0 choice [
    DEF RED Shape { appearance Appearance { material Material { diffuseColor 1 0 0 emissiveColor 1 0 0 } }
                    geometry Box { } }
    DEF GREEN Shape { appearance Appearance { material Material { diffuseColor 0 1 0 emissiveColor 0 1 0 } }
                      geometry Box { } }
  ] } }
  Transform { translation 2 0 0 children USE S }
] }
)"));
    Node* s = Def("S");
    ASSERT_EQ(As<SwitchNode>(s)->GetFrames().size(), 2u);
    // Draws the world and reads the pixel at the centre of each of the two places, x -2 and x 2.
    // The projected point is homogeneous, so it is divided by w to get pixel coordinates.
    auto colours = [&](const char* png) {
        std::vector<uint8_t> pixels = RenderAndRead(png);
        std::vector<Rgb> seen;
        for (float x : { -2.0f, 2.0f }) {
            RmVector4 screen;
            m_view->WorldToScreen({ x, 0, 0 }, screen);
            seen.push_back(PixelOf(pixels, int(screen.x / screen.w), int(screen.y / screen.w)));
        }
        return seen;
    };
    // Checks both channels, so that a background pixel, whether black or white, does not pass for
    // a box.
    auto expectBoth = [&](const char* png, bool red) {
        for (const Rgb& pixel : colours(png)) {
            EXPECT_EQ(pixel.r > 128, red) << png;
            EXPECT_EQ(pixel.g > 128, !red) << png;
        }
    };
    expectBoth("first", true);

    BeginCascade();
    Send(s, "set_whichChoice", std::make_unique<SFInt32>(1));
    EndCascade();
    for (const auto& frame : As<SwitchNode>(s)->GetFrames())
        EXPECT_EQ(As<SwitchFrameObject>(frame.get())->GetSelected(), 1);
    expectBoth("second", false);

    // The same index in a new list names the other Shape.
    BeginCascade();
    // whichChoice is still 1 and no event is sent to it, so the frames must be refilled because of
    // the new list alone.
    Node* swapped[] = { Def("GREEN"), Def("RED") };
    Send(s, "set_choice", std::make_unique<MFNode>(swapped, 2));
    EndCascade();
    expectBoth("swapped", true);
}

TEST_F(GroupingNodesTest, AnLODGetsLevelFramesAndNewLevelsRebuildThem)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF L LOD { range [ 10 ] level [ DEF L0 Group { } DEF L1 Group { } ] }
DEF B Billboard { children Group { } }
)"));
    Node* lod = Def("L");
    // One child frame for each level.
    auto* frame = As<LODObject>(lod->GetRenderObject());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetChildCount(), 2);
    EXPECT_NE(As<BillboardObject>(Def("B")->GetRenderObject()), nullptr);

    // Keeps L0 alive once the new list drops it, so that its render object can still be checked.
    RefPtr<Node> first = Def("L0");
    Counter changed;
    Listen(lod, "level_changed", changed);
    BeginCascade();
    Node* nodes[] = { Def("L1") };
    Send(lod, "set_level", std::make_unique<MFNode>(nodes, 1));
    // Fetched again because the new list rebuilds the LOD's frames; the pointer taken above must
    // not be used from here on.
    auto* rebuilt = As<LODObject>(lod->GetRenderObject());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetChildCount(), 1);
    // The dropped level gives up its render object, while L1, which is in both lists, must have
    // one after the rebuild.
    EXPECT_EQ(first->GetRenderObject(), nullptr);
    EXPECT_NE(nodes[0]->GetRenderObject(), nullptr);
    EXPECT_EQ(changed.sends, 1);
}

TEST_F(GroupingNodesTest, ACollisionProxyIsBuiltUnderItsProxyFrameAndLeavesWithItsParent)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T Transform { children DEF C Collision {
  proxy DEF P Shape { geometry Box { size 4 4 4 } }
  children Shape { geometry Sphere { } } } }
)"));
    Node* collision = Def("C");
    auto* frame = dynamic_cast<CollisionFrameObject*>(collision->GetRenderObject());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsProxyPresent());
    RefPtr<Node> proxy = Def("P");
    ASSERT_NE(proxy->GetRenderObject(), nullptr);
    // The proxy hangs under a frame kept for it, apart from the visible children.
    EXPECT_EQ(proxy->GetRenderObject()->GetParent(), frame->GetProxy());

    Counter collided;
    Listen(collision, "collideTime", collided);
    BeginCascade();
    // Reports a collision directly through the interface the CollisionNode implements, so no
    // camera has to run into anything.
    static_cast<CollisionReportTarget*>(As<CollisionNode>(collision))->ReportCollision();
    EXPECT_EQ(collided.sends, 1);

    BeginCascade();
    // Removes the Collision from T, not the proxy from the Collision: the proxy must be detached
    // as part of its owner's leaving.
    Node* removed[] = { collision };
    Send(Def("T"), "removeChildren", std::make_unique<MFNode>(removed, 1));
    EXPECT_TRUE(proxy->GetParents().empty());
}

} // namespace
} // namespace orbisk
