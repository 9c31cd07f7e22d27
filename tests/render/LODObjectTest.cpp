#include "render/LODObject.h"

#include "core/MFFloat.h"
#include "core/MFNode.h"
#include "core/SFVec3f.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "render/BillboardObject.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

namespace {

RefPtr<Node> MakeLod(int levels, std::vector<float> ranges)
{
    RefPtr<Node> lod = test::MakeNode("LOD");
    std::vector<RefPtr<Node>> children;
    std::vector<Node*> pointers;
    for (int i = 0; i < levels; ++i) {
        children.push_back(test::MakeNode("Group"));
        pointers.push_back(children.back().Get());
    }
    lod->GetFieldByName("level")->Assign(MFNode(pointers.data(), levels));
    lod->GetFieldByName("range")->Assign(
        MFFloat(ranges.data(), static_cast<int32_t>(ranges.size())));
    return lod;
}

} // namespace

class LODObjectTest : public test::ViewTest {
protected:
    // Builds one box per level, as the LOD node attaches its levels: each under the LOD, then the
    // next slot.
    std::unique_ptr<LODObject> Build(Node* node, const std::vector<RmColor>& colours)
    {
        auto lod = std::make_unique<LODObject>(node, m_view->GetRootObject());
        for (RmColor colour : colours) {
            auto frame = std::make_unique<FrameObject>(nullptr, lod.get());
            m_visuals.push_back(std::make_unique<test::MeshVisual>(
                frame.get(), test::MakeBoxMesh(1, 1, 1, colour)));
            m_levels.push_back(std::move(frame));
            lod->AdvanceBuildSlot();
        }
        return lod;
    }

    std::vector<std::unique_ptr<FrameObject>> m_levels;
};

TEST_F(LODObjectTest, GivenRangesSwitchAtTheirDistances)
{
    RefPtr<Node> node = MakeLod(3, { 10, 20 });
    std::unique_ptr<LODObject> lod = Build(node.Get(), { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF });
    ASSERT_EQ(lod->GetRanges(), (std::vector<float> { 100, 400, 1e38f }));
    // After building, the last level is the one in the frame.
    EXPECT_EQ(lod->GetCurrentLevel(), 2);
    ASSERT_EQ(lod->GetFrame()->GetChildren().size(), 1u);
    EXPECT_EQ(lod->GetFrame()->GetChildren()[0].Get(), m_levels[2]->GetFrame());
    EXPECT_EQ(lod->GetChildCount(), 3);

    struct Case {
        float distance;
        int level;
    };
    for (const Case& c : { Case { 5, 0 }, Case { 15, 1 }, Case { 30, 2 }, Case { 5, 0 } }) {
        SCOPED_TRACE(c.distance);
        lod->SelectLevel({ 0, 0, c.distance });
        EXPECT_EQ(lod->GetCurrentLevel(), c.level);
        ASSERT_EQ(lod->GetFrame()->GetChildren().size(), 1u);
        EXPECT_EQ(lod->GetFrame()->GetChildren()[0].Get(), m_levels[c.level]->GetFrame());
    }

    // Through the view: the camera 12 units away sees the middle level, up close the first.
    m_view->GetCamera()->SetPosition(0, 0, -2);
    std::vector<uint8_t> far = RenderAndRead("far");
    EXPECT_TRUE(NearColor(PixelOf(far, kWidth / 2, kHeight / 2), { 0, 255, 0 }, 40));
    m_view->GetCamera()->SetPosition(0, 0, 7);
    std::vector<uint8_t> near = RenderAndRead("near");
    EXPECT_TRUE(NearColor(PixelOf(near, kWidth / 2, kHeight / 2), { 255, 0, 0 }, 40));
}

TEST_F(LODObjectTest, AutomaticRangesComeFromTheSceneSizeOnce)
{
    RefPtr<Node> node = MakeLod(3, {});
    std::unique_ptr<LODObject> lod = Build(node.Get(), { 1, 2, 3 });
    EXPECT_EQ(lod->GetRanges()[0], -1);
    lod->SetAutomaticRanges(10);
    EXPECT_EQ(lod->GetRanges(), (std::vector<float> { 400, 1600, 1e38f }));
    lod->SetAutomaticRanges(1);
    EXPECT_EQ(lod->GetRanges()[0], 400);

    // More ranges than levels never go past the last level; a single level always shows.
    RefPtr<Node> few = MakeLod(2, { 1, 2, 3 });
    std::unique_ptr<LODObject> short2 = Build(few.Get(), { 1, 2 });
    short2->SelectLevel({ 0, 0, 100 });
    EXPECT_EQ(short2->GetCurrentLevel(), 1);
    RefPtr<Node> single = MakeLod(1, {});
    std::unique_ptr<LODObject> one = Build(single.Get(), { 1 });
    EXPECT_EQ(one->GetRanges(), (std::vector<float> { 1e38f }));
    one->SelectLevel({ 0, 0, 1e6f });
    EXPECT_EQ(one->GetCurrentLevel(), 0);
}

TEST_F(LODObjectTest, TheCentreIsTakenInTheRenderersHandedness)
{
    RefPtr<Node> node = MakeLod(2, { 1 });
    node->GetFieldByName("center")->Assign(SFVec3f(0, 0, 10));
    std::unique_ptr<LODObject> lod = Build(node.Get(), { 1, 2 });
    // The scene's (0, 0, 10) is the renderer's (0, 0, -10): right at the centre.
    lod->SelectLevel({ 0, 0, -10 });
    EXPECT_EQ(lod->GetCurrentLevel(), 0);
    lod->SelectLevel({ 0, 0, 10 });
    EXPECT_EQ(lod->GetCurrentLevel(), 1);
}

TEST_F(LODObjectTest, SlotsHoldReferencesOfTheirOwn)
{
    RefPtr<Node> node = MakeLod(2, { 5 });
    std::unique_ptr<LODObject> lod = Build(node.Get(), { 1, 2 });
    RmFrame* hidden = m_levels[0]->GetFrame();
    RmFrame* shown = m_levels[1]->GetFrame();
    // Each: the frame object's own, the slot's, and the LOD frame's while shown.
    EXPECT_EQ(hidden->GetRefCount(), 2u);
    EXPECT_EQ(shown->GetRefCount(), 3u);
    D3drmObjectAddRef(hidden);
    m_visuals.clear();
    m_levels[0].reset();
    EXPECT_EQ(lod->GetSlot(0), nullptr);
    EXPECT_EQ(hidden->GetRefCount(), 1u);
    D3drmObjectRelease(hidden);
    // The shown level's frame stays in the LOD's retained-mode frame, which goes with its
    // parent; the slot's own reference goes with the LOD object.
    lod.reset();
    EXPECT_EQ(shown->GetRefCount(), 2u);
    EXPECT_EQ(m_levels[1]->GetParent(), nullptr);
}

using BillboardObjectTest = test::ViewTest;

TEST_F(BillboardObjectTest, TurnsAboutItsAxisToFaceTheViewer)
{
    RefPtr<Node> node = test::MakeNode("Billboard");
    BillboardObject billboard(node.Get(), m_view->GetRootObject());
    ASSERT_EQ(m_context.GetBillboards().size(), 1u);
    auto front = [&billboard]() {
        RmVector local { 0, 0, -1 }, world, origin { 0, 0, 0 }, o;
        D3drmFrameTransform(billboard.GetFrame(), &world, &local);
        D3drmFrameTransform(billboard.GetFrame(), &o, &origin);
        return world - o;
    };
    struct Case {
        RmVector eye;
        RmVector front;
    };
    const Case cases[] = {
        { { 0, 0, -5 }, { 0, 0, -1 } },
        { { 5, 0, 0 }, { 1, 0, 0 } },
        { { -3, 7, 0 }, { -1, 0, 0 } },
        { { 0, 0, 5 }, { 0, 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye.x);
        billboard.FaceViewer(c.eye);
        RmVector f = front();
        EXPECT_NEAR(f.x, c.front.x, 1e-4f);
        EXPECT_NEAR(f.y, c.front.y, 1e-4f);
        EXPECT_NEAR(f.z, c.front.z, 1e-4f);
    }
    // Straight above, on the axis: the billboard keeps its orientation.
    billboard.FaceViewer({ 0, 9, 0 });
    EXPECT_NEAR(front().z, 1, 1e-4f);
}

TEST_F(BillboardObjectTest, AnAxisAlongTheFrontNeverTurnsAndNoAxisTakesTheCamera)
{
    RefPtr<Node> node = test::MakeNode("Billboard");
    node->GetFieldByName("axisOfRotation")->Assign(SFVec3f(0, 0, 1));
    BillboardObject fixed(node.Get(), m_view->GetRootObject());
    fixed.FaceViewer({ 5, 0, 0 });
    EXPECT_EQ(fixed.GetLastAngle(), 0);

    RefPtr<Node> screen = test::MakeNode("Billboard");
    screen->GetFieldByName("axisOfRotation")->Assign(SFVec3f(0, 0, 0));
    BillboardObject aligned(screen.Get(), m_view->GetRootObject());
    m_view->GetCamera()->AddRotation(0, 0, 1, 0, 0.5f);
    m_context.UpdateBillboards();
    RmVector direction, up, cameraDirection, cameraUp;
    aligned.GetFrame()->GetOrientation(nullptr, direction, up);
    m_view->GetCamera()->GetWorldOrientation(cameraDirection, cameraUp);
    EXPECT_NEAR(direction.x, cameraDirection.x, 1e-4f);
    EXPECT_NEAR(direction.z, cameraDirection.z, 1e-4f);
    EXPECT_NEAR(up.y, cameraUp.y, 1e-4f);
}

TEST_F(BillboardObjectTest, ABillboardShowsItsFaceToTheCamera)
{
    // A quad that only has a front: seen at all only when it faces the camera.
    RefPtr<Node> node = test::MakeNode("Billboard");
    BillboardObject billboard(node.Get(), m_view->GetRootObject());
    RmMeshBuilder* quad = D3drmCreateMeshBuilder();
    const RmVector corners[4] = { { -1, -1, 0 }, { 1, -1, 0 }, { 1, 1, 0 }, { -1, 1, 0 } };
    // Clockwise as seen from -z, the renderer's view of the scene's +z side.
    const uint32_t face[] = { 4, 0, 3, 2, 1, 0 };
    D3drmMeshBuilderAddFaces(quad, 4, corners, 0, nullptr, face, nullptr, nullptr);
    D3drmMeshBuilderSetColor(quad, 0xFFFFFF00);
    test::MeshVisual visual(&billboard, quad);
    // The camera swings round to the side, looking back at the billboard.
    CameraObject& camera = *m_view->GetCamera();
    camera.SetPosition(10, 0, 10);
    camera.SetOrientation(-1, 0, 0, 0, 1, 0);
    std::vector<uint8_t> pixels = RenderAndRead();
    EXPECT_TRUE(NearColor(PixelOf(pixels, kWidth / 2, kHeight / 2), { 255, 255, 0 }, 40));
}

} // namespace orbisk
