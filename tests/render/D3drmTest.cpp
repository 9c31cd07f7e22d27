/*
 * Exercises the C-style wrappers around the retained-mode objects: creation and reference counts,
 * picking, mesh data, materials, presenting and transforms. Each test starts from a fresh process
 * object, device, scene, camera and viewport. The wrappers hand out counted references, so a test
 * releases what it was given, and frees plain arrays with std::free. Error paths are checked by
 * return code, by null results and by the exact text printed to stderr.
 */
#include "render/D3drm.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmViewport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace orbisk {

namespace {

// Answers 1 whatever the reason for the call, so the visual never declares itself out of view.
int AlwaysVisible(RmUserVisual*, void*, RmUserVisualReason, RmRenderContext&)
{
    return 1;
}

// Records the number of frames presented, the last width and the colour of the first pixel in the
// buffer. That pixel is enough where a frame is one flat colour.
class FramesSeen : public RmPresentTarget {
public:
    void Present(const uint8_t* rgba, int width, int height, int stride) override
    {
        ++count;
        lastPixel = { rgba[0], rgba[1], rgba[2] };
        lastWidth = width;
    }
    int count = 0;
    int lastWidth = 0;
    std::vector<int> lastPixel;
};

} // namespace

// The process object, a window-less device, a scene with a camera at (0, 0, -5) and a viewport,
// all made through the wrappers.
class D3drmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RmContext* object = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&object), kRmOk);
        ASSERT_TRUE(object);
        ASSERT_TRUE(object->HasGl()) << object->GetGlError();
        // The process object keeps a reference of its own, so the one received from
        // Direct3DRMCreate can be released right after.
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
        ASSERT_EQ(D3drmCreateDeviceFromSurface(nullptr, 64, 64, &m_device), kRmOk);
        m_scene = D3drmCreateFrame(nullptr);
        m_camera = D3drmCreateFrame(m_scene);
        // From z = -5 the camera looks along +z, towards the squares that the tests place near the
        // origin.
        D3drmFrameSetPosition(m_camera, m_scene, 0, 0, -5);
        m_viewport = D3drmCreateViewport(m_device, m_camera, 0, 0, 64, 64);
        ASSERT_TRUE(m_viewport);
    }

    // Runs even when an assertion stops SetUp early; members not yet made are still null, and
    // releasing null does nothing. The process object goes last, after the objects made through
    // it.
    void TearDown() override
    {
        D3drmObjectRelease(m_viewport);
        D3drmObjectRelease(m_camera);
        D3drmObjectRelease(m_scene);
        D3drmObjectRelease(m_device);
        D3drmSetProcessObject(nullptr);
    }

    // A square from (-1, -1) to (1, 1) at z = 0 facing the camera, as one face of four corners.
    RmMeshBuilder* MakeSquare()
    {
        // The caller owns the returned builder and must release it.
        RmMeshBuilder* builder = D3drmCreateMeshBuilder();
        const RmVector vertices[4] = { { -1, -1, 0 }, { -1, 1, 0 }, { 1, 1, 0 }, { 1, -1, 0 } };
        // One face in the list is a corner count followed by its vertex indices, and a count of 0
        // ends the list. No normals are passed, so there are no normal indices between the vertex
        // indices.
        const uint32_t faces[] = { 4, 0, 1, 2, 3, 0 };
        EXPECT_EQ(
            D3drmMeshBuilderAddFaces(builder, 4, vertices, 0, nullptr, faces, nullptr, nullptr),
            kRmOk);
        // v grows downwards: the upper left corner (-1, 1) gets (0, 0) and the lower right corner
        // (1, -1) gets (1, 1).
        const float uv[4][2] = { { 0, 1 }, { 0, 0 }, { 1, 0 }, { 1, 1 } };
        for (uint32_t i = 0; i < 4; ++i)
            D3drmMeshBuilderSetTextureCoordinates(builder, i, uv[i][0], uv[i][1]);
        return builder;
    }

    // Each pointer stands for one reference that the fixture owns from SetUp to TearDown.
    RmDevice* m_device = nullptr;
    RmFrame* m_scene = nullptr;
    RmFrame* m_camera = nullptr;
    RmViewport* m_viewport = nullptr;
};

TEST_F(D3drmTest, ReleasingNullDoesNothing)
{
    EXPECT_EQ(D3drmObjectRelease(nullptr), 0u);
}

TEST_F(D3drmTest, CreatorsAndGettersHandTheCallerAReference)
{
    RmFrame* child = D3drmCreateFrame(m_scene);
    ASSERT_TRUE(child);
    // One reference belongs to the caller and one to the scene as the parent.
    EXPECT_EQ(child->GetRefCount(), 2u);
    RmFrame* parent = D3drmFrameGetParent(child);
    EXPECT_EQ(parent, m_scene);
    D3drmObjectRelease(parent);
    D3drmObjectRelease(child);

    uint32_t cameraReferences = m_camera->GetRefCount();
    int32_t count = 0;
    RmFrame** children = nullptr;
    ASSERT_EQ(D3drmFrameGetChildren(m_scene, &count, &children), kRmOk);
    // The child counts beside the camera although the test released its own reference: the scene's
    // reference keeps it alive.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(children[0], m_camera);
    EXPECT_EQ(m_camera->GetRefCount(), cameraReferences + 1);
    // Gives back the reference held for each element as well as the array, which is why the
    // camera's count returns to its earlier value.
    D3drmReleaseArray(children, count);
    EXPECT_EQ(m_camera->GetRefCount(), cameraReferences);

    RmFrame* scene = D3drmFrameGetScene(m_camera);
    EXPECT_EQ(scene, m_scene);
    D3drmObjectRelease(scene);
    // An object of the wrong type gives null instead of being treated as a frame.
    EXPECT_EQ(D3drmFrameGetParent(m_device), nullptr);
    EXPECT_TRUE(D3drmIsFrame(m_camera));
    EXPECT_FALSE(D3drmIsFrame(nullptr));
    EXPECT_FALSE(D3drmIsMeshBuilder(m_camera));
    EXPECT_TRUE(D3drmRm2DeviceCreated());
}

TEST_F(D3drmTest, EmptyMeshBuilderHasABoxOfZeros)
{
    RmMeshBuilder* builder = D3drmCreateMeshBuilder();
    // Filled with sevens so that the zeros below must have been written by the call.
    RmBox box { { 7, 7, 7 }, { 7, 7, 7 } };
    EXPECT_EQ(D3drmMeshBuilderGetBox(builder, &box), kRmOk);
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.z, 0);
    D3drmObjectRelease(builder);
}

TEST_F(D3drmTest, PickOnEmptyBackgroundFindsNothing)
{
    ViewportPickHit hit {};
    // Stale values go in first, to show that a pick that finds nothing still clears the whole
    // result.
    hit.reserved = 7;
    hit.vertexCount = 7;
    EXPECT_EQ(D3drmViewportPick(m_viewport, &hit, 32, 32), kRmErrNotFound);
    EXPECT_EQ(hit.visual, nullptr);
    EXPECT_EQ(hit.frame, nullptr);
    EXPECT_EQ(hit.vertices, nullptr);
    EXPECT_EQ(hit.vertexCount, 0);
    EXPECT_EQ(hit.reserved, 0);

    // A user visual is never hit.
    RefPtr<RmUserVisual> visual = D3drmProcessObject()->CreateUserVisual(&AlwaysVisible, nullptr);
    D3drmFrameAddVisual(m_scene, visual.Get());
    EXPECT_EQ(D3drmViewportPick(m_viewport, &hit, 32, 32), kRmErrNotFound);
}

TEST_F(D3drmTest, PickGivesTheHitFaceWithItsWorldVerticesNormalAndTextureCoordinate)
{
    RmFrame* moved = D3drmCreateFrame(m_scene);
    // Moves the square by (0.5, 0, 1), so in world space it spans x from -0.5 to 1.5 and y from -1
    // to 1, at z = 1.
    D3drmFrameAddTranslation(moved, 0, 0.5f, 0, 1);
    RmMeshBuilder* square = MakeSquare();
    D3drmFrameAddVisual(moved, square);

    RmVector4 screen;
    RmVector aim { 1.0f, 0.5f, 1 };
    // The transform gives homogeneous coordinates; x and y become pixels only after the division
    // by w.
    D3drmViewportTransform(m_viewport, &screen, &aim);
    ViewportPickHit hit {};
    ASSERT_EQ(D3drmViewportPick(m_viewport, &hit, static_cast<int32_t>(screen.x / screen.w),
                  static_cast<int32_t>(screen.y / screen.w)),
        kRmOk);
    EXPECT_EQ(hit.visual, square);
    EXPECT_EQ(hit.frame, moved);
    ASSERT_EQ(hit.vertexCount, 4);
    ASSERT_TRUE(hit.vertices);
    // The hit's vertices are in world space: corner 1 is (-1, 1, 0) in the mesh and (-0.5, 1, 1)
    // after the move.
    EXPECT_FLOAT_EQ(hit.vertices[1].position.x, -0.5f);
    EXPECT_FLOAT_EQ(hit.vertices[1].position.y, 1);
    EXPECT_FLOAT_EQ(hit.vertices[1].position.z, 1);
    EXPECT_FLOAT_EQ(hit.vertices[1].normal.z, -1);
    EXPECT_FLOAT_EQ(hit.vertices[3].tu, 1);
    // The real surface normal and texture coordinate at the hit, not zeros.
    EXPECT_FLOAT_EQ(hit.normal.z, -1);
    // The aim (1, 0.5) is 1.5 of 2 units from the left edge, so u is 0.75, and 0.5 of 2 units
    // below the top, so v is 0.25. Cutting the position to a whole pixel shifts the hit slightly,
    // hence the tolerance.
    EXPECT_NEAR(hit.u, 0.75f, 0.05f);
    EXPECT_NEAR(hit.v, 0.25f, 0.05f);
    // The screen position leads back to the hit point.
    RmVector4 position { hit.x, hit.y, hit.z, 1 };
    RmVector world;
    ASSERT_EQ(D3drmViewportInverseTransform(m_viewport, &world, &position), kRmOk);
    EXPECT_NEAR(world.x, 1.0f, 0.1f);
    // The tolerance is tighter than for x because the whole square lies at z = 1, wherever the
    // pixel's ray meets it.
    EXPECT_NEAR(world.z, 1.0f, 1e-3f);

    // After a hit the caller owns the vertex array and a reference to both the visual and the
    // frame.
    std::free(hit.vertices);
    D3drmObjectRelease(hit.visual);
    D3drmObjectRelease(hit.frame);
    D3drmObjectRelease(square);
    D3drmObjectRelease(moved);
}

TEST_F(D3drmTest, AddFacesHandsOutTheNewFacesAndFaceArraysColourSingleFaces)
{
    RmMeshBuilder* builder = MakeSquare();
    const RmVector vertices[3] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 } };
    const RmVector normals[1] = { { 0, 0, -1 } };
    // With normals passed, each corner is a pair of vertex index and normal index: three corners
    // that all use normal 0, then the closing 0. Indices count from the start of the arrays passed
    // in, not from the builder's existing vertices.
    const uint32_t faces[] = { 3, 0, 0, 1, 0, 2, 0, 0 };
    int32_t count = 0;
    RmFace** created = nullptr;
    ASSERT_EQ(
        D3drmMeshBuilderAddFaces(builder, 3, vertices, 1, normals, faces, &count, &created), kRmOk);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(D3drmFaceGetVertexCount(created[0]), 3);
    RmVector normal;
    D3drmFaceGetNormal(created[0], &normal);
    EXPECT_FLOAT_EQ(normal.z, -1);
    D3drmReleaseArray(created, count);
    EXPECT_EQ(D3drmMeshBuilderGetFaceCount(builder), 2);

    RmFaceArray* array = D3drmMeshBuilderGetFaceArray(builder);
    EXPECT_EQ(SetFaceColorInArray(array, 1, 0xFF00FF00u), kRmOk);
    // The builder has two faces, so index 2 is just past the end and is refused.
    EXPECT_EQ(SetFaceColorInArray(array, 2, 0xFF00FF00u), kRmErrNotFound);
    EXPECT_EQ(builder->GetFaceColor(1), 0xFF00FF00u);
    D3drmObjectRelease(array);

    uint32_t vertexCount = 0, normalCount = 0, dataCount = 0;
    RmVector* positions = nullptr;
    uint32_t* data = nullptr;
    ASSERT_EQ(D3drmMeshBuilderGetVertices(
                  builder, &vertexCount, &positions, &normalCount, nullptr, &dataCount, &data),
        kRmOk);
    // The square's 4 vertices come before the triangle's 3. The normals are the square's 4, one
    // for each corner, and the 1 passed with the triangle.
    EXPECT_EQ(vertexCount, 7u);
    EXPECT_EQ(normalCount, 5u);
    EXPECT_FLOAT_EQ(positions[6].x, 1);
    // The square takes 1 + 4 * 2 = 9 entries, the triangle 1 + 3 * 2 = 7, and the closing 0 makes
    // 17. The triangle therefore starts at entry 9, and its first vertex and normal indices have
    // moved from 0 to 4, past those of the square.
    ASSERT_EQ(dataCount, 17u);
    EXPECT_EQ(data[9], 3u);
    EXPECT_EQ(data[10], 4u);
    EXPECT_EQ(data[11], 4u);
    EXPECT_EQ(data[16], 0u);
    std::free(positions);
    std::free(data);
    D3drmObjectRelease(builder);
}

TEST_F(D3drmTest, SetMaterialGivesBuildersTheirMaterialAndLimitsLightsToAFrame)
{
    RmMaterial* material = D3drmCreateMaterial(0.25f, 9);
    EXPECT_FLOAT_EQ(material->GetPower(), 9);
    EXPECT_FLOAT_EQ(material->GetSpecular().y, 0.25f);
    RmMeshBuilder* builder = MakeSquare();
    EXPECT_EQ(D3drmMeshBuilderSetMaterial(builder, material), kRmOk);
    EXPECT_EQ(builder->GetFaceMaterial(0), material);

    RmLight* light = D3drmCreateLightRGB(3, 1, 1, 1);
    ASSERT_TRUE(light);
    // The same wrapper accepts a light as its target, but then the second argument must be a
    // frame, the one whose contents the light is limited to. A material is the wrong type there,
    // and a frame is no valid target at all.
    EXPECT_EQ(D3drmMeshBuilderSetMaterial(light, m_scene), kRmOk);
    EXPECT_EQ(light->GetEnableFrame(), m_scene);
    EXPECT_EQ(D3drmMeshBuilderSetMaterial(light, material), kRmErrBadType);
    EXPECT_EQ(D3drmMeshBuilderSetMaterial(m_scene, material), kRmErrBadObject);
    EXPECT_EQ(D3drmCreateLightRGB(9, 1, 1, 1), nullptr);
    D3drmObjectRelease(light);
    D3drmObjectRelease(builder);
    D3drmObjectRelease(material);
}

TEST_F(D3drmTest, FailuresThatReportToTheConsole)
{
    ::testing::internal::CaptureStderr();
    RmMeshBuilder* builder = MakeSquare();
    RmObject* copy = D3drmObjectClone(builder);
    EXPECT_TRUE(copy);
    // Cloning null fails silently, while cloning a device prints a message, so the five failing
    // calls leave four messages.
    EXPECT_EQ(D3drmObjectClone(nullptr), nullptr);
    EXPECT_EQ(D3drmObjectClone(m_device), nullptr);
    EXPECT_EQ(D3drmCreateViewport(m_device, m_camera, 0, 0, 0, 64), nullptr);
    // The fixture's device was made without a window, so it cannot take window messages. The error
    // printer has no name for the code returned, which is why the text says the value is
    // unrecognized.
    EXPECT_EQ(D3drmWinDeviceHandlePaint(m_device, nullptr), RmCode(0x80004002u));
    EXPECT_EQ(D3drmWinDeviceHandleActivate(m_device, 1), RmCode(0x80004002u));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
        "[Error] RL Compatibility: Can't copy object: Action not supported.\n"
        "[Error] RL Compatibility: Can't create viewport: D3DRMERR_BADVALUE\n"
        "[Error] RL Compatibility: Failed to create IDirect3DRMWinDevice for WM_PAINT: "
        "Unrecognized error value.\n"
        "[Error] RL Compatibility: Failed to create IDirect3DRMWinDevice for WM_ACTIVATE: "
        "Unrecognized error value.\n");
    D3drmObjectRelease(copy);
    D3drmObjectRelease(builder);
}

// The GL context is current on this thread only, so a device made on another for the other
// driver cannot make the context again there: drawing stays on the old driver, and the console
// says so once, not again for each device made while the other driver is asked for.
TEST_F(D3drmTest, ADriverSwitchThatFailsIsSaidOnceOnTheConsole)
{
    ::testing::internal::CaptureStderr();
    std::thread([] {
        D3drmSetHardwareAcceleration(1);
        for (int i = 0; i < 2; ++i) {
            RmDevice* device = nullptr;
            // The failed switch does not fail the creation: the device is still made, on the
            // driver in use.
            EXPECT_EQ(D3drmCreateDeviceFromSurface(nullptr, 32, 32, &device), kRmOk);
            D3drmObjectRelease(device);
        }
        // Withdraws the request, so that devices made later do not ask for the hardware driver
        // again. The join then makes sure that everything has been printed before the capture is
        // read.
        D3drmSetHardwareAcceleration(0);
    }).join();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
        "[ Warn] Drawing could not switch to the hardware OpenGL driver (the OpenGL context is "
        "not current on this thread): it goes on with the one in use\n");
    EXPECT_EQ(D3drmProcessObject()->GetGlAcceleration(), RmAcceleration::Software);
}

TEST_F(D3drmTest, WindowDevicesPresentEveryFrameAndAgainWhenPainted)
{
    // The device presents into this local object, so the device is released before the test ends
    // and the window goes out of scope.
    FramesSeen window;
    RmDevice* device = nullptr;
    ASSERT_EQ(D3drmCreateDeviceFromClipper(&window, nullptr, 32, 16, &device), kRmOk);
    RmViewport* viewport = D3drmCreateViewport(device, m_camera, 0, 0, 32, 16);
    D3drmFrameSetSceneBackgroundRGB(m_scene, 1, 0, 0);
    EXPECT_EQ(D3drmFrameGetSceneBackground(m_scene), 0xFFFF0000u);
    D3drmViewportClear(viewport);
    D3drmViewportRender(viewport, m_scene);
    EXPECT_EQ(D3drmDeviceUpdate(device), kRmOk);
    // Clearing, rendering and updating together present one frame.
    EXPECT_EQ(window.count, 1);
    EXPECT_EQ(window.lastWidth, 32);
    // Nothing is drawn in the scene, so even the first pixel shows the red background.
    EXPECT_EQ(window.lastPixel, (std::vector<int> { 255, 0, 0 }));
    EXPECT_EQ(D3drmWinDeviceHandlePaint(device, nullptr), kRmOk);
    // Painting presents again without another render.
    EXPECT_EQ(window.count, 2);
    EXPECT_EQ(D3drmDeviceGetHeight(device), 16);
    D3drmObjectRelease(viewport);

    // For a device the render target is the device itself, handed out with a new reference; an
    // object of another kind gives null.
    RmDevice* target = GetRenderTargetSurface(device);
    EXPECT_EQ(target, device);
    D3drmObjectRelease(target);
    EXPECT_EQ(GetRenderTargetSurface(m_scene), nullptr);
    D3drmObjectRelease(device);
}

TEST_F(D3drmTest, FrameTransformsUseTheCombineCodes)
{
    RmFrame* frame = D3drmCreateFrame(m_scene);
    EXPECT_EQ(D3drmFrameAddRotation(frame, 0, 0, 1, 0, -1.5707964f), kRmOk);
    // Code 2 applies the translation after the rotation already in the frame. The rotation takes
    // (0, 0, 1) to (-1, 0, 0), and adding (1, 2, -3) gives (0, 2, -3). In the opposite order the
    // result would be (2, 2, 1).
    EXPECT_EQ(D3drmFrameAddTranslation(frame, 2, 1, 2, -3), kRmOk);
    EXPECT_EQ(D3drmFrameAddScale(frame, 3, 1, 1, 1), kRmErrBadValue);
    RmVector local { 0, 0, 1 }, world;
    D3drmFrameTransform(frame, &world, &local);
    EXPECT_NEAR(world.x, 0, 1e-5f);
    EXPECT_NEAR(world.y, 2, 1e-5f);
    EXPECT_NEAR(world.z, -3, 1e-5f);
    RmMatrix matrix;
    D3drmFrameGetTransform(frame, &matrix);
    // The translation sits in the last row of the matrix.
    EXPECT_FLOAT_EQ(matrix.m[3][2], -3);
    D3drmObjectRelease(frame);

    RmQuaternion q;
    RmVector axis { 0, 0, 1 };
    EXPECT_EQ(D3drmQuaternionFromRotation(&q, &axis, 3.14159265f), &q);
    // The scalar part is the cosine of half the angle, so a half turn gives cos(90 degrees) = 0.
    EXPECT_NEAR(q.s, 0, 1e-6f);
    // Alpha is the last argument but takes the top byte of the colour, so an alpha of 0 leaves
    // only the red byte set.
    EXPECT_EQ(D3drmCreateColorRGBA(1, 0, 0, 0), 0x00FF0000u);
}

} // namespace orbisk
