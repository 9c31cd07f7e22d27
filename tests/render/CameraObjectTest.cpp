/*
 * Checks how a camera takes its place, field, clip planes and visibility answers from a viewpoint
 * node and from the bounds of the scene. The tests share a view from the fixture and change its
 * scene, window size or collision radius before asking its camera again. Bounds come first:
 * UpdateBounds measures the scene, UpdateClipPlanes derives the front and back planes from it, and
 * fitting and visibility questions follow. Except in the first test, the camera questioned is the
 * view's own.
 */
#include "render/CameraObject.h"

#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmViewport.h"
#include "render/ViewportObject.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

namespace {

// The orientation axis is (0, axisY, 0), so the angle turns about y; a zero angle keeps the
// default direction. Values are in the node's right-handed space.
RefPtr<Node> MakeViewpoint(RmVector position, float axisY, float angle, float fieldOfView)
{
    RefPtr<Node> viewpoint = test::MakeNode("Viewpoint");
    viewpoint->GetFieldByName("position")->Assign(SFVec3f(position.x, position.y, position.z));
    viewpoint->GetFieldByName("orientation")->Assign(SFRotation(0, axisY, 0, angle));
    viewpoint->GetFieldByName("fieldOfView")->Assign(SFFloat(fieldOfView));
    return viewpoint;
}

} // namespace

using CameraObjectTest = test::ViewTest;

TEST_F(CameraObjectTest, AViewpointIsPlacedInTheRenderersHandedness)
{
    // A viewpoint at rest looks along -z, and a quarter turn about y takes that to -x. Mirroring z
    // turns position z = 3 into -3 but leaves this direction alone, as its z is 0.
    RefPtr<Node> node = MakeViewpoint({ 1, 2, 3 }, 1, 1.5708f, 0.785398f);
    CameraObject camera(node.Get(), m_view->GetRootObject());
    RmVector position = camera.GetPosition();
    EXPECT_NEAR(position.x, 1, 1e-5f);
    EXPECT_NEAR(position.y, 2, 1e-5f);
    EXPECT_NEAR(position.z, -3, 1e-5f);
    RmVector direction, up;
    camera.GetOrientation(direction, up);
    EXPECT_NEAR(direction.x, -1, 1e-4f);
    EXPECT_NEAR(direction.y, 0, 1e-4f);
    EXPECT_NEAR(direction.z, 0, 1e-4f);
    EXPECT_NEAR(up.y, 1, 1e-4f);
    EXPECT_NEAR(camera.GetHomePosition().z, -3, 1e-5f);

    // A field of view of 0 is raised to 1e-7, so the field stays above zero.
    RefPtr<Node> zero = MakeViewpoint({ 0, 0, 10 }, 1, 0, 0);
    CameraObject flat(zero.Get(), m_view->GetRootObject());
    EXPECT_FLOAT_EQ(flat.GetField(), 1e-7f);
}

TEST_F(CameraObjectTest, TheFieldOfViewSpansTheSmallerSideOfTheWindow)
{
    AddBox(0, 0, 0, 1, 0xFFFFFFFF);
    // field 0.4: a field of view of 2 atan(0.4).
    RefPtr<Node> node = MakeViewpoint({ 0, 0, 10 }, 1, 0, 2 * std::atan(0.4f));
    CameraObject viewpoint(node.Get(), m_view->GetRootObject());
    m_view->BindViewpointCamera(&viewpoint);
    for (auto [width, height] : { std::pair { 50, 100 }, std::pair { 100, 50 } }) {
        SCOPED_TRACE(width);
        m_view->Resize(width, height);
        m_context.UpdateBounds();
        CameraObject& camera = *m_view->GetCamera();
        camera.UpdateClipPlanes();
        RmViewport* viewport = m_view->GetViewport()->GetViewport();
        // The smaller side gets a half extent of 0.4 of the front distance. The larger side is
        // twice as long in both windows, so the viewport's field, which covers that side, is 0.8
        // of it.
        EXPECT_NEAR(D3drmViewportGetField(viewport), 0.8f * camera.GetFront(), 1e-5f);
    }
}

TEST_F(CameraObjectTest, ClipPlanesFollowTheSceneAndTheCollisionRadius)
{
    // A scene of radius 1 (a flat box of diagonal 2) straight ahead.
    auto frame = std::make_unique<FrameObject>(nullptr, m_view->GetRootObject());
    test::MeshVisual visual(frame.get(), test::MakeBoxMesh(2, 0, 0, 0xFFFFFFFF));
    // The visual is put under its own frame here without AddBox, so the root's bounds are
    // invalidated by hand before they are measured.
    m_view->GetRootObject()->InvalidateBounds();
    m_context.UpdateBounds();
    CameraObject& camera = *m_view->GetCamera();
    camera.UpdateClipPlanes();
    EXPECT_NEAR(camera.GetSceneRadius(), 1, 1e-5f);
    // The box is 10 ahead: the front plane goes to 0.7 of that.
    EXPECT_NEAR(camera.GetFront(), 7, 1e-5f);
    // The back plane lies at the far side of the bounding sphere: 10 to the centre plus radius 1.
    EXPECT_NEAR(camera.GetBack(), 11, 1e-4f);

    // A collision radius only ever moves the front plane out.
    m_context.SetCollisionRadius(0.25f);
    camera.UpdateClipPlanes();
    EXPECT_NEAR(camera.GetFront(), 7, 1e-5f);
    m_context.SetCollisionRadius(8);
    camera.UpdateClipPlanes();
    EXPECT_FLOAT_EQ(camera.GetFront(), 8);
    EXPECT_FLOAT_EQ(D3drmViewportGetFront(m_view->GetViewport()->GetViewport()), 8);

    // A front plane beyond the back plane pushes the back plane behind it.
    m_context.SetCollisionRadius(50);
    camera.UpdateClipPlanes();
    EXPECT_FLOAT_EQ(camera.GetFront(), 50);
    EXPECT_FLOAT_EQ(camera.GetBack(), 50 + 1e-7f);
}

TEST_F(CameraObjectTest, AnEmptySceneIsViewedFromTenUnitsAway)
{
    CameraObject& camera = *m_view->GetCamera();
    m_context.UpdateBounds();
    camera.UpdateClipPlanes();
    camera.FitScene();
    EXPECT_FLOAT_EQ(camera.GetPosition().z, -10);

    AddBox(0, 0, 0, 2, 0xFFFFFFFF);
    m_context.UpdateBounds();
    camera.UpdateClipPlanes();
    camera.FitScene();
    RmVector world = camera.GetWorldPosition();
    // A box of side 2 has a bounding radius of sqrt(3), and the camera stands 2.5 radii away,
    // about 4.33 units along -z.
    EXPECT_NEAR(world.z, -2.5f * std::sqrt(3.0f), 1e-3f);
}

TEST_F(CameraObjectTest, TheHeadlightIsOneLightOnTheCameraFrame)
{
    CameraObject& camera = *m_view->GetCamera();
    size_t before = camera.GetFrame()->GetLights().size();
    camera.SetHeadlight(false);
    EXPECT_EQ(camera.GetFrame()->GetLights().size(), before - 1);
    // Clears the change left by switching the headlight off, so that the change seen below can
    // only come from switching it on.
    camera.TakeChanged();
    camera.SetHeadlight(true);
    camera.SetHeadlight(true);
    EXPECT_EQ(camera.GetFrame()->GetLights().size(), before);
    EXPECT_TRUE(camera.TakeChanged());
    EXPECT_FALSE(camera.TakeChanged());
}

TEST_F(CameraObjectTest, TheViewVolumeSeesWhatIsInFront)
{
    AddBox(0, 0, 0, 2, 0xFFFFFFFF);
    m_context.UpdateBounds();
    CameraObject& camera = *m_view->GetCamera();
    camera.UpdateClipPlanes();
    camera.UpdateSlopes();
    EXPECT_TRUE(camera.IsPointVisible({ 0, 0, 0 }));
    // This point is behind the camera, which stands at z = -10 looking along +z; the next one is
    // ahead but far to the side.
    EXPECT_FALSE(camera.IsPointVisible({ 0, 0, -20 }));
    EXPECT_FALSE(camera.IsPointVisible({ 50, 0, 0 }));
    // A segment across the view from far left to far right crosses the side planes in view.
    EXPECT_TRUE(camera.IsSegmentVisible({ -50, 0, 0 }, { 50, 0, 0 }));
    EXPECT_FALSE(camera.IsSegmentVisible({ -50, 0, -20 }, { 50, 0, -20 }));
    RmVector corners[8];
    camera.GetFrustumCorners(corners);
    // Corner 0 lies on the front plane and corner 4 on the back plane. The camera looks straight
    // along z, so their z values differ by exactly the depth between the planes.
    EXPECT_NEAR(corners[0].z - corners[4].z, camera.GetFront() - camera.GetBack(), 1e-3f);
}

} // namespace orbisk
