#include "core/SFInt32.h"
#include "core/SFVec3f.h"
#include "nodes/CollisionNode.h"
#include "nodes/SwitchNode.h"
#include "nodes/TransformNode.h"
#include "render/BillboardObject.h"
#include "render/CollisionFrameObject.h"
#include "render/LODObject.h"
#include "tests/nodes/NodeViewTest.h"

namespace orbisk {
namespace {

class GroupingNodesTest : public test::NodeViewTest { };

Vec3f WorldPoint(Node* node, Vec3f point)
{
    auto* frame = As<FrameObject>(node ? node->GetRenderObject() : nullptr);
    return frame ? frame->TransformPoint(point) : Vec3f(1e9f, 1e9f, 1e9f);
}

void ExpectNear(const Vec3f& actual, const Vec3f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST_F(GroupingNodesTest, NestedTransformsInTheirShortAndLongForms)
{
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
    EXPECT_FALSE(a->IsComplex());
    EXPECT_TRUE(b->IsComplex());
    // In B, (1, 1, 1) is scaled by 2 along the turned x axis (the y axis) about the centre
    // (1, 0, 0): (1, 2, 1); A turns it about y and moves it: (2, 4, 2). Renderer z is negated.
    ExpectNear(WorldPoint(b, { 1, 1, -1 }), { 2, 4, -2 });
    ExpectNear(WorldPoint(Def("C"), { 1, 1, -1 }), { 2, 4, -2 });
    ExpectNear(WorldPoint(Def("D"), { 1, 1, -1 }), { 2, 2, -2 });

    // set_center, even to the default, switches to the long form for good.
    auto* d = As<TransformNode>(Def("D"));
    EXPECT_FALSE(d->IsComplex());
    BeginCascade();
    Send(d, "set_center", std::make_unique<SFVec3f>(0, 0, 0));
    EXPECT_TRUE(d->IsComplex());
}

TEST_F(GroupingNodesTest, AnEqualTranslationSendsNothingAndAChangeMovesEveryFrameAfterTheCascade)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T Transform { translation 1 0 0 children DEF G Group { } }
Transform { children USE T }
)"));
    Node* t = Def("T");
    Counter changed;
    Listen(t, "translation_changed", changed);
    BeginCascade();
    Send(t, "set_translation", std::make_unique<SFVec3f>(1, 0, 0));
    EXPECT_EQ(changed.sends, 0);
    EXPECT_EQ(t->GetModified(), 0);

    Send(t, "set_translation", std::make_unique<SFVec3f>(0, 5, 0));
    EXPECT_EQ(changed.sends, 1);
    EXPECT_NE(t->GetModified(), 0);
    EndCascade();
    EXPECT_EQ(t->GetModified(), 0);
    auto* group = As<GroupingNode>(t);
    ASSERT_EQ(group->GetFrames().size(), 2u);
    for (const auto& frame : group->GetFrames())
        ExpectNear(As<FrameObject>(frame.get())->TransformPoint({ 0, 0, 0 }), { 0, 5, 0 });
}

TEST_F(GroupingNodesTest, ASwitchShowsOnlyItsChoiceAndRebuildsWhenTheChoiceChanges)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF S Switch { whichChoice 0 choice [ DEF G0 Group { } DEF G1 Group { } ] }
)"));
    Node* s = Def("S");
    RefPtr<Node> g0 = Def("G0");
    RefPtr<Node> g1 = Def("G1");
    EXPECT_NE(g0->GetRenderObject(), nullptr);
    EXPECT_EQ(g1->GetRenderObject(), nullptr);
    struct Case {
        int32_t which;
        bool first;
        bool second;
    };
    for (const Case& c : { Case { 1, false, true }, { -1, false, false }, { 7, false, false },
             { 0, true, false } }) {
        SCOPED_TRACE(c.which);
        BeginCascade();
        Send(s, "set_whichChoice", std::make_unique<SFInt32>(c.which));
        EXPECT_EQ(g0->GetRenderObject() != nullptr, c.first);
        EXPECT_EQ(g1->GetRenderObject() != nullptr, c.second);
        EXPECT_EQ(static_cast<SFInt32*>(s->GetFieldByName("whichChoice"))->GetValue(), c.which);
    }
    // New choices: the chosen index now names another node.
    BeginCascade();
    Node* nodes[] = { g1.Get() };
    Send(s, "set_choice", std::make_unique<MFNode>(nodes, 1));
    EXPECT_EQ(g0->GetRenderObject(), nullptr);
    EXPECT_NE(g1->GetRenderObject(), nullptr);
}

TEST_F(GroupingNodesTest, AnLODGetsLevelFramesAndNewLevelsRebuildThem)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF L LOD { range [ 10 ] level [ DEF L0 Group { } DEF L1 Group { } ] }
DEF B Billboard { children Group { } }
)"));
    Node* lod = Def("L");
    auto* frame = As<LODObject>(lod->GetRenderObject());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetChildCount(), 2);
    EXPECT_NE(As<BillboardObject>(Def("B")->GetRenderObject()), nullptr);

    RefPtr<Node> first = Def("L0");
    Counter changed;
    Listen(lod, "level_changed", changed);
    BeginCascade();
    Node* nodes[] = { Def("L1") };
    Send(lod, "set_level", std::make_unique<MFNode>(nodes, 1));
    auto* rebuilt = As<LODObject>(lod->GetRenderObject());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetChildCount(), 1);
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
    EXPECT_EQ(proxy->GetRenderObject()->GetParent(), frame->GetProxy());

    Counter collided;
    Listen(collision, "collideTime", collided);
    BeginCascade();
    static_cast<CollisionReportTarget*>(As<CollisionNode>(collision))->ReportCollision();
    EXPECT_EQ(collided.sends, 1);

    BeginCascade();
    Node* removed[] = { collision };
    Send(Def("T"), "removeChildren", std::make_unique<MFNode>(removed, 1));
    EXPECT_TRUE(proxy->GetParents().empty());
}

} // namespace
} // namespace orbisk
