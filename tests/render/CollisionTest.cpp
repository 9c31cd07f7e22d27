#include "render/Collision.h"

#include "render/CollisionFrameObject.h"
#include "render/LODObject.h"
#include "tests/render/RenderTestSupport.h"

#include <functional>
#include <memory>
#include <vector>

namespace orbisk {

namespace {

class ReportingNode final : public Node, public CollisionReportTarget {
public:
    int32_t GetKind() const override { return kKindGrouping; }
    void ReportCollision() override { ++reports; }
    int reports = 0;

protected:
    void DoAttach(Node*, bool) override { }
};

// A visual whose box the test sets, as a visual drawn by callbacks makes its box from its
// node's fields: no change of the retained-mode scene tells of it, only BoundsChanged.
class SetBoxVisual final : public SceneRenderObject {
public:
    explicit SetBoxVisual(FrameObject* parent)
        : SceneRenderObject(nullptr, parent)
    {
        parent->AddChild(this);
    }
    void SetBox(const RmBox& box)
    {
        m_local = box;
        BoundsChanged();
    }
    void GetBoundingBox(FrameObject* caller, RmBox& out) override
    {
        m_box = m_local;
        m_hasBox = true;
        m_boundsState = kBoundsValid;
        out = WorldBoundsOfVisual(caller ? caller->GetFrame() : nullptr, m_box);
    }
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override
    {
        return EstimateVisualNearDistance(*this, origin, target, distance, floor, cutoff);
    }

private:
    RmBox m_local;
};

// A root frame with frames of mesh visuals under it.
class CollisionTest : public test::RenderTest {
protected:
    void SetUp() override
    {
        test::RenderTest::SetUp();
        m_root = std::make_unique<FrameObject>(nullptr, nullptr);
    }
    void TearDown() override
    {
        m_visuals.clear();
        m_frames.clear();
        m_root.reset();
        test::RenderTest::TearDown();
    }

    // A wall 4 wide and high and 0.02 thick, centred in a new frame under parent.
    FrameObject* AddWall(FrameObject* parent, std::unique_ptr<FrameObject> frame = nullptr)
    {
        if (!frame)
            frame = std::make_unique<FrameObject>(nullptr, parent);
        m_visuals.push_back(std::make_unique<test::MeshVisual>(
            frame.get(), test::MakeBoxMesh(4, 4, 0.02f, 0xFFFFFFFF)));
        FrameObject* result = frame.get();
        m_frames.push_back(std::move(frame));
        m_root->InvalidateBounds();
        return result;
    }

    std::unique_ptr<FrameObject> m_root;
    std::vector<std::unique_ptr<FrameObject>> m_frames;
    std::vector<std::unique_ptr<test::MeshVisual>> m_visuals;
};

} // namespace

TEST(CollisionGeometryTest, BoxesSegmentsAndTriangles)
{
    RmBox box { { -1, -1, -1 }, { 1, 1, 1 } };
    EXPECT_TRUE(BoxContainsPoint(box, { 0.5f, 0, -0.9f }));
    EXPECT_FALSE(BoxContainsPoint(box, { 1, 0, 0 })) << "the faces are outside";

    struct Case {
        RmVector a, b;
        bool hits;
    } cases[] = {
        { { -2, 0, 0 }, { 2, 0, 0 }, true }, // straight through
        { { 0, 0, 0 }, { 5, 5, 5 }, true }, // starts inside
        { { 2, 2, 0 }, { 3, 3, 0 }, false }, // both beyond one face
        { { -3, 0, 0 }, { 0, 3, 0 }, false }, // passes the corner
        { { -2, -0.5f, 0 }, { 0, 1.5f, 0 }, true }, // clips the corner
        { { 0, 0, -3 }, { 0, 0, -2 }, false }, // stops short
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxHitsSegment(box, c.a, c.b), c.hits) << c.a.x << " " << c.a.y << " " << c.a.z;

    RmVector t0 { 0, 0, 0 }, t1 { 1, 0, 0 }, t2 { 0, 1, 0 };
    EXPECT_TRUE(PointInTriangle({ 0.5f, 0, 0 }, t0, t1, t2)) << "edges are inside";
    EXPECT_FALSE(PointInTriangle({ 0.6f, 0.6f, 0 }, t0, t1, t2));
    // A sweep parallel to an edge, beside it, is not caught by the swept edge test.
    RmVector n { 0, 0, 1 };
    EXPECT_FALSE(
        TriangleHitsSphereSweep(n, t0, t1, t2, { 0.5f, -0.3f, 1 }, { 0.5f, -0.3f, -1 }, 0.2f));
    EXPECT_TRUE(
        TriangleHitsSphereSweep(n, t0, t1, t2, { 0.2f, 0.2f, 1 }, { 0.2f, 0.2f, -1 }, 0.2f));
}

TEST_F(CollisionTest, TheViewerTouchesAWallNearItsFaceAndWhenJumpingThroughIt)
{
    AddWall(m_root.get());
    struct Case {
        const char* what;
        RmVector position, previous;
        float radius;
        bool hit;
    } cases[] = {
        { "within the radius of the face, standing", { 0, 0, 0.2f }, { 0, 0, 0.2f }, 0.25f, true },
        { "outside the radius", { 0, 0, 0.3f }, { 0, 0, 0.3f }, 0.25f, false },
        { "one step through the thin wall", { 0, 0, 1 }, { 0, 0, -1 }, 0.25f, true },
        { "beside the wall", { 3, 0, 1 }, { 3, 0, -1 }, 0.25f, false },
        { "near its edge, beyond the face", { 2.1f, 0, 0 }, { 2.1f, 0, 0 }, 0.25f, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_root->Collide(c.position, c.previous, c.radius), c.hit) << c.what;
}

TEST_F(CollisionTest, AScaledGroupScalesTheRadiusAndCollideOffSkipsTheSubtree)
{
    FrameObject* group
        = m_frames.emplace_back(std::make_unique<FrameObject>(nullptr, m_root.get())).get();
    group->AddScale(2, 2, 2);
    AddWall(group);
    // The wall's face is 0.02 from the plane in world units; the viewer 0.4 from it.
    EXPECT_FALSE(m_root->Collide({ 0, 0, 0.42f }, { 0, 0, 0.42f }, 0.25f));
    EXPECT_TRUE(m_root->Collide({ 0, 0, 0.42f }, { 0, 0, 0.42f }, 0.5f));
    group->SetCollide(false);
    EXPECT_FALSE(m_root->Collide({ 0, 0, 0.42f }, { 0, 0, 0.42f }, 0.5f));
    EXPECT_FALSE(m_root->Collide({ 0, 0, 1 }, { 0, 0, -1 }, 0.5f));
}

TEST_F(CollisionTest, ACollisionGroupWithAProxyCollidesWithTheProxyOnlyAndTellsItsNode)
{
    RefPtr<ReportingNode> node(new ReportingNode);
    auto owned = std::make_unique<CollisionFrameObject>(node.Get(), m_root.get());
    CollisionFrameObject* collision = owned.get();
    AddWall(m_root.get(), std::move(owned));
    collision->AddTranslation(0, 0, -5);
    // The proxy: a wall turned about y, so that it stands in the x = 0 plane.
    m_visuals.push_back(std::make_unique<test::MeshVisual>(
        collision->GetProxy(), test::MakeBoxMesh(0.02f, 4, 4, 0xFFFFFFFF)));
    m_root->InvalidateBounds();
    RmVector nearChildren { 1.5f, 0, 5.2f }, nearProxy { 0.2f, 0, 5.5f };

    EXPECT_TRUE(m_root->Collide(nearChildren, nearChildren, 0.25f));
    EXPECT_FALSE(m_root->Collide(nearProxy, nearProxy, 0.25f));
    EXPECT_EQ(node->reports, 1);

    collision->SetProxyPresent(true);
    EXPECT_FALSE(m_root->Collide(nearChildren, nearChildren, 0.25f));
    EXPECT_TRUE(m_root->Collide(nearProxy, nearProxy, 0.25f)) << "placed at the group";
    EXPECT_EQ(node->reports, 2);
    collision->SetCollide(false);
    EXPECT_FALSE(m_root->Collide(nearProxy, nearProxy, 0.25f)) << "collide off: no proxy either";
    EXPECT_EQ(node->reports, 2);
}

TEST_F(CollisionTest, NearDistancesComeFromTheBoxesAhead)
{
    FrameObject* frame
        = m_frames.emplace_back(std::make_unique<FrameObject>(nullptr, m_root.get())).get();
    m_visuals.push_back(
        std::make_unique<test::MeshVisual>(frame, test::MakeBoxMesh(2, 4, 6, 0xFFFFFFFF)));
    m_root->InvalidateBounds();
    const double floor = 0.92, cutoff = -0.38;

    // Inside the box: a tenth of the smallest half-extent.
    double distance = 1e38;
    EXPECT_TRUE(m_root->EstimateNearDistance({ 0, 0, 0 }, { 0, 0, 1 }, distance, floor, cutoff));
    EXPECT_NEAR(distance, 0.1, 1e-6);

    // Ahead along z, 10 from the centre: 0.7 of the gap to the near face.
    distance = 1e38;
    EXPECT_TRUE(m_root->EstimateNearDistance({ 0, 0, -10 }, { 0, 0, -9 }, distance, floor, cutoff));
    EXPECT_NEAR(distance, 0.7 * 7, 1e-5);

    // Behind the camera: no estimate, the distance stays.
    distance = 1e38;
    EXPECT_FALSE(
        m_root->EstimateNearDistance({ 0, 0, -10 }, { 0, 0, -11 }, distance, floor, cutoff));
    EXPECT_EQ(distance, 1e38);

    // Asked again after the box moved nearer: the answer of before is not kept.
    distance = 1e38;
    EXPECT_TRUE(m_root->EstimateNearDistance({ 0, 0, -10 }, { 0, 0, -9 }, distance, floor, cutoff));
    EXPECT_NEAR(distance, 0.7 * 7, 1e-5);
    frame->AddTranslation(0, 0, 2);
    frame->BoundsChanged();
    distance = 1e38;
    EXPECT_TRUE(m_root->EstimateNearDistance({ 0, 0, -10 }, { 0, 0, -9 }, distance, floor, cutoff));
    EXPECT_NEAR(distance, 0.7 * 5, 1e-5);
}

// The root keeps its last estimate for the same question only while nothing it reads changed:
// after each change the same question gets what a question that cannot have been kept gets.
TEST_F(CollisionTest, AKeptNearDistanceGoesWithEveryChangeBelow)
{
    FrameObject* wall = AddWall(m_root.get());
    FrameObject* group
        = m_frames.emplace_back(std::make_unique<FrameObject>(nullptr, m_root.get())).get();
    auto drawn = std::make_unique<SetBoxVisual>(group);
    drawn->SetBox({ { -1, -1, 20 }, { 1, 1, 21 } });
    m_root->InvalidateBounds();
    const RmVector origin { 0, 0, -10 }, target { 0, 0, -9 };
    const double floor = 0.92, cutoff = -0.38;
    auto estimate = [&](double from) {
        double distance = from;
        m_root->EstimateNearDistance(origin, target, distance, floor, cutoff);
        return distance;
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
        double expected;
    };
    const Change changes[] = {
        { "a frame moves",
            [&] {
                wall->AddTranslation(0, 0, 2);
                wall->BoundsChanged();
            },
            0.7 * 7.99 },
        { "a mesh thickens",
            [&] {
                D3drmMeshBuilderScale(m_visuals[0]->GetMesh(), 1, 1, 100);
                m_visuals[0]->BoundsChanged();
            },
            0.7 * 7 },
        { "a box outside the retained-mode scene moves nearer",
            [&] {
                drawn->SetBox({ { -1, -1, -6 }, { 1, 1, -5 } });
            },
            0.7 * 4 },
        { "a visual outside the retained-mode scene goes",
            [&] {
                group->RemoveChildObject(drawn.get());
                group->BoundsChanged();
            },
            0.7 * 7 },
        { "a frame comes",
            [&] {
                auto frame = std::make_unique<FrameObject>(nullptr, m_root.get());
                frame->AddTranslation(0, 0, 5);
                AddWall(m_root.get(), std::move(frame));
            },
            0.7 * 4.99 },
        { "that frame goes", [&] { m_frames.pop_back(); }, 0.7 * 7 },
    };
    EXPECT_NEAR(estimate(1e38), 0.7 * 9.99, 1e-5);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const double before = estimate(1e38);
        EXPECT_EQ(estimate(1e38), before);
        change.apply();
        const double kept = estimate(1e38);
        EXPECT_NEAR(estimate(1e37), change.expected, 1e-5);
        EXPECT_EQ(kept, estimate(1e37));
    }
}

} // namespace orbisk
