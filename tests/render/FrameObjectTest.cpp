/*
 * Builds small frame hierarchies and checks them from both sides: the render objects' own child
 * lists and bounds, and the renderer's frames and visuals they wrap. Bounds are cached, so the
 * tests change a child, invalidate or report the change, and ask the root again. Other tests cover
 * handedness, reference counts, the placeholder box and the search for sensors. The last one
 * checks the plain box that grows point by point.
 */
#include "render/FrameObject.h"

#include "core/GroupingNode.h"
#include "core/SFBool.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/BoundingBox.h"
#include "render/MaterialObject.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

namespace {

// A leaf of the frame hierarchy with a fixed local box, as the geometry visuals keep theirs.
class BoxVisual final : public SceneRenderObject {
public:
    // The mesh builder is attached before the parent is told of the visual, since the parent's
    // frame lists the wrapped object. The mesh stays empty; the bounds come from m_local alone.
    BoxVisual(FrameObject* parent, RmBox box)
        : SceneRenderObject(nullptr, parent)
        , m_local(box)
    {
        AttachRmObject(D3drmCreateMeshBuilder());
        parent->AddVisualObject(this);
    }

    // Marks itself valid as a real visual does, so that a parent can trust its cached box and
    // leave this uncalled. The counter shows whether it did. The caller's frame places the box, so
    // the caller must not be null here.
    void GetBoundingBox(FrameObject* caller, RmBox& out) override
    {
        ++recomputations;
        m_boundsState = kBoundsValid;
        m_hasBox = true;
        out = WorldBoundsOfVisual(caller->GetFrame(), m_local);
    }

    RmBox m_local;
    int recomputations = 0;
};

// The tolerance leaves room for the rounding of the transforms a box has passed through.
void ExpectBox(const RmBox& box, RmVector min, RmVector max)
{
    EXPECT_NEAR(box.min.x, min.x, 1e-5f);
    EXPECT_NEAR(box.min.y, min.y, 1e-5f);
    EXPECT_NEAR(box.min.z, min.z, 1e-5f);
    EXPECT_NEAR(box.max.x, max.x, 1e-5f);
    EXPECT_NEAR(box.max.y, max.y, 1e-5f);
    EXPECT_NEAR(box.max.z, max.z, 1e-5f);
}

void ExpectMatrix(const RmMatrix& actual, const RmMatrix& expected)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-6f) << r << ", " << c;
    }
}

} // namespace

using FrameObjectTest = test::RenderTest;

TEST_F(FrameObjectTest, TypeIdentitiesFollowTheClasses)
{
    FrameObject root(nullptr, nullptr);
    FrameObject child(nullptr, &root);
    MaterialObject material(nullptr);
    EXPECT_TRUE(root.IsKindOf(RenderObject::kTypeId));
    EXPECT_TRUE(root.IsKindOf(SceneRenderObject::kTypeId));
    EXPECT_TRUE(root.IsKindOf(FrameObject::kTypeId));
    EXPECT_TRUE(material.IsKindOf(RenderObject::kTypeId));
    EXPECT_FALSE(material.IsKindOf(SceneRenderObject::kTypeId));
    // A type identity is the address of its kTypeId, hence the comparison of addresses. A material
    // answers with the base's identity, having none of its own.
    EXPECT_EQ(&material.GetTypeId(), &RenderObject::kTypeId);
    // The wrapped object names its render object, and the child frame sits in its parent's.
    EXPECT_EQ(RenderObject::FromRmObject(child.GetFrame()), &child);
    EXPECT_EQ(child.GetFrame()->GetParent(), root.GetFrame());
    EXPECT_EQ(root.GetChildCount(), 1);
}

TEST_F(FrameObjectTest, TransformsEnterInTheRenderersHandedness)
{
    FrameObject frame(nullptr, nullptr);
    frame.AddRotation(0, 1, 0, 1.57f);
    // Mirroring z negates the axis's z and the sense of the turn: 1.57 about (0, 1, 0) becomes
    // -1.57 about (0, 1, -0).
    ExpectMatrix(frame.GetFrame()->GetTransform(), RmRotation({ 0, 1, -0.0f }, -1.57f));

    frame.ResetTransform();
    ExpectMatrix(frame.GetFrame()->GetTransform(), RmIdentity());
    frame.AddTranslation(1, 2, 3);
    ExpectMatrix(frame.GetFrame()->GetTransform(), RmTranslation(1, 2, -3));
    EXPECT_FLOAT_EQ(frame.AverageScale(), 1);

    frame.AddScale(2, 3, 4);
    EXPECT_NEAR(frame.AverageScale(), 3, 1e-6f);
    // Each transform added applies after those before it, and the point is taken in the renderer's
    // coordinates, without mirroring: x is (1 + 1) * 2 = 4, y is (1 + 2) * 3 = 9, z is (1 - 3) * 4
    // = -8.
    Vec3f world = frame.TransformPoint({ 1, 1, 1 });
    EXPECT_FLOAT_EQ(world.x, 4);
    EXPECT_FLOAT_EQ(world.y, 9);
    EXPECT_FLOAT_EQ(world.z, -8);
}

TEST_F(FrameObjectTest, BoundsUniteTheChildrenInWorldCoordinates)
{
    FrameObject root(nullptr, nullptr);
    RmBox box;
    root.GetBoundingBox(nullptr, box);
    EXPECT_FALSE(root.HasBox());

    FrameObject moved(nullptr, &root);
    moved.AddTranslation(10, 0, 0);
    BoxVisual near(&root, { { -1, -1, -1 }, { 1, 1, 1 } });
    BoxVisual far(&moved, { { 0, 0, 0 }, { 1, 2, 3 } });
    // The root has already answered once, while empty, so its bounds are invalidated before the
    // new children are asked for.
    root.InvalidateBounds();
    root.GetBoundingBox(nullptr, box);
    ASSERT_TRUE(root.HasBox());
    // The far box spans x 0 to 1 and its frame moves it by 10, so it ends at 11. The near box
    // gives the minimum.
    ExpectBox(box, { -1, -1, -1 }, { 11, 2, 3 });

    // Steady: nothing is recomputed.
    int before = near.recomputations + far.recomputations;
    root.GetBoundingBox(nullptr, box);
    EXPECT_EQ(near.recomputations + far.recomputations, before);

    // A moved frame: its subtree is invalid, the root stale, the other branch left alone.
    moved.AddTranslation(0, 5, 0);
    moved.BoundsChanged();
    EXPECT_EQ(root.GetBoundsState(), SceneRenderObject::kBoundsStale);
    root.GetBoundingBox(nullptr, box);
    // The move by 5 takes the far box from y 0..2 to 5..7, so only the maximum y changes.
    ExpectBox(box, { -1, -1, -1 }, { 11, 7, 3 });

    // A frame that goes leaves its parent's list; its children forget it.
    {
        FrameObject gone(nullptr, &root);
        BoxVisual inside(&gone, { { 50, 50, 50 }, { 51, 51, 51 } });
        gone.InvalidateBounds();
        root.GetBoundingBox(nullptr, box);
        EXPECT_FLOAT_EQ(box.max.x, 51);
        // Visuals and frames count alike: near, moved and gone.
        EXPECT_EQ(root.GetChildCount(), 3);
    }
    EXPECT_EQ(root.GetChildCount(), 2);
    root.InvalidateBounds();
    root.GetBoundingBox(nullptr, box);
    EXPECT_FLOAT_EQ(box.max.x, 11);
}

TEST_F(FrameObjectTest, ChildrenOutliveTheirFrameSafely)
{
    auto parent = std::make_unique<FrameObject>(nullptr, nullptr);
    FrameObject child(nullptr, parent.get());
    BoxVisual visual(&child, { { 0, 0, 0 }, { 1, 1, 1 } });
    // The parent goes first, against the usual order of scopes, so the child must drop its pointer
    // to it.
    parent.reset();
    EXPECT_EQ(child.GetParent(), nullptr);
    // Invalidating now reaches no parent that is gone.
    child.InvalidateBounds();
    visual.BoundsChanged();
    RmBox box;
    child.GetBoundingBox(nullptr, box);
    EXPECT_TRUE(child.HasBox());
}

TEST_F(FrameObjectTest, RemovingAChildFrameTakesItOutOfTheHierarchy)
{
    FrameObject root(nullptr, nullptr);
    auto child = std::make_unique<FrameObject>(nullptr, &root);
    BoxVisual visual(&root, { { 0, 0, 0 }, { 1, 1, 1 } });
    ASSERT_EQ(root.GetFrame()->GetChildren().size(), 1u);
    ASSERT_EQ(root.GetFrame()->GetVisuals().size(), 1u);

    // One call serves both kinds of child: a frame leaves the renderer's list of children, a
    // visual its list of visuals.
    root.RemoveChildObject(child.get());
    EXPECT_TRUE(root.GetFrame()->GetChildren().empty());
    root.RemoveChildObject(&visual);
    EXPECT_TRUE(root.GetFrame()->GetVisuals().empty());
    EXPECT_EQ(root.GetChildCount(), 0);
    child.reset();

    // Replacing a child's wrapped object swaps it in the frame.
    BoxVisual swapped(&root, { { 0, 0, 0 }, { 1, 1, 1 } });
    RmMeshBuilder* replacement = D3drmCreateMeshBuilder();
    root.ReplaceRmObject(&swapped, replacement);
    // A size of one shows that the old mesh left as the new one came in.
    ASSERT_EQ(root.GetFrame()->GetVisuals().size(), 1u);
    EXPECT_EQ(root.GetFrame()->GetVisuals()[0].Get(), replacement);
    EXPECT_EQ(swapped.GetRmObject(), replacement);
}

TEST_F(FrameObjectTest, AttachingAnObjectAlreadyHeldTakesOneReference)
{
    RenderObject object;
    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    // Each attach hands over one reference, so two are needed for two calls. The mesh is created
    // with one and this makes two; the second attach finds the mesh already held and drops the
    // surplus, leaving one.
    D3drmObjectAddRef(mesh);
    object.AttachRmObject(mesh);
    object.AttachRmObject(mesh);
    EXPECT_EQ(mesh->GetRefCount(), 1u);
    // The layer destroying the object clears the render object's link.
    object.DetachRmObject();
    EXPECT_EQ(RenderObject::FromRmObject(mesh), nullptr);
    // Detaching gave the last reference back without releasing it, which is why the mesh could
    // still be asked above and has to be released here.
    D3drmObjectRelease(mesh);
}

TEST_F(FrameObjectTest, PlaceholderBoxIsShownOnceAndHiddenCleanly)
{
    FrameObject frame(nullptr, nullptr);
    frame.SetBoxCenter(1, 2, 3);
    frame.SetBoxSize(0, 5, 5);
    frame.SetBoxSize(2, 4, 6);
    // A negative side makes the whole call void: the box below still measures 2, 4, 6, with no 5
    // taken over. Around the centre (1, 2, 3), half of each side either way gives 0..2, 0..4 and
    // 0..6.
    frame.SetBoxSize(-1, 5, 5);
    frame.ShowBoundingBox();
    frame.ShowBoundingBox();
    ASSERT_EQ(frame.GetFrame()->GetVisuals().size(), 1u);
    EXPECT_EQ(frame.GetChildCount(), 1);

    auto* mesh = static_cast<RmMeshBuilder*>(frame.GetPlaceholder()->GetRmObject());
    EXPECT_EQ(mesh->GetFaceCount(), 36u);
    EXPECT_EQ(mesh->GetQuality(), kRmRenderWireframe);
    EXPECT_EQ(mesh->GetFaceColor(0), 0xFFFFFFFFu);
    RmBox box;
    mesh->GetBox(box);
    ExpectBox(box, { 0, 0, 0 }, { 2, 4, 6 });
    // The placeholder counts as a child like any other, so the frame's own bounds take it in once
    // they are computed anew.
    frame.InvalidateBounds();
    frame.GetBoundingBox(nullptr, box);
    EXPECT_NEAR(box.max.z, 6, 1e-5f);

    frame.HideBoundingBox();
    EXPECT_TRUE(frame.GetFrame()->GetVisuals().empty());
    EXPECT_EQ(frame.GetChildCount(), 0);
    EXPECT_EQ(frame.GetPlaceholder(), nullptr);
    // Hiding with no placeholder left must be harmless.
    frame.HideBoundingBox();
}

TEST_F(FrameObjectTest, FindsTheNearestGroupWithAnEnabledSensor)
{
    RefPtr<Node> outer = test::MakeNode("Group");
    RefPtr<Node> inner = test::MakeNode("Group");
    RefPtr<Node> on = test::MakeNode("TouchSensor");
    RefPtr<Node> off = test::MakeNode("TouchSensor");
    off->GetFieldByName("enabled")->Assign(SFBool(false));
    static_cast<GroupingNode*>(outer.Get())->AddSensor(on.Get());
    static_cast<GroupingNode*>(inner.Get())->AddSensor(off.Get());

    // The sensors belong to the nodes, and the frames only lead to them. The inner group's one
    // sensor is off, so the search climbs to the parent frame.
    FrameObject outerFrame(outer.Get(), nullptr);
    FrameObject innerFrame(inner.Get(), &outerFrame);
    FrameObject* found = nullptr;
    const std::vector<Node*>* sensors = innerFrame.FindEnabledSensors(found);
    EXPECT_EQ(found, &outerFrame);
    ASSERT_NE(sensors, nullptr);
    EXPECT_EQ(sensors->front(), on.Get());

    on->GetFieldByName("enabled")->Assign(SFBool(false));
    // Set beforehand to show that a search without a result leaves the caller's variable as it
    // was.
    found = &innerFrame;
    EXPECT_EQ(innerFrame.FindEnabledSensors(found), nullptr);
    EXPECT_EQ(found, &innerFrame);
}

TEST(BoundingBoxTest, GrowsFromItsFirstPoint)
{
    BoundingBox box;
    EXPECT_FALSE(box.IsValid());
    box.Extend(1, 2, 3);
    EXPECT_TRUE(box.IsValid());
    ExpectBox(box.GetBox(), { 1, 2, 3 }, { 1, 2, 3 });
    // A NaN coordinate leaves the minimum at 3 but gets into the maximum, so the two ends of an
    // axis do not treat it alike.
    box.Extend(-1, 5, NAN);
    EXPECT_FLOAT_EQ(box.GetBox().min.x, -1);
    EXPECT_FLOAT_EQ(box.GetBox().max.y, 5);
    EXPECT_FLOAT_EQ(box.GetBox().min.z, 3);
    EXPECT_TRUE(std::isnan(box.GetBox().max.z));

    // Starts the box over, so neither the old corners nor the NaN carry into the next points.
    box.Reset();
    box.Extend(0, 0, 0);
    box.Extend(1, 2, 3);
    RmVector corners[8];
    box.GetCorners(corners);
    // The corners checked fit an index read as bits, 4 for x, 2 for y and 1 for z, where a set bit
    // picks the maximum: corner 1 has only z at its maximum, corner 6 has x and y.
    EXPECT_FLOAT_EQ(corners[1].z, 3);
    EXPECT_FLOAT_EQ(corners[1].x, 0);
    EXPECT_FLOAT_EQ(corners[6].x, 1);
    EXPECT_FLOAT_EQ(corners[6].y, 2);
    EXPECT_FLOAT_EQ(corners[6].z, 0);
}

} // namespace orbisk
