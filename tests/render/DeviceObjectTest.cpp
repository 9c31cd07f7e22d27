/*
 * Drives device and viewport objects through option codes, view sizes and resizes, then reads the
 * result back from the renderer's own device, viewport and context. The first three tests build
 * device objects with a null first argument and need no view. The last one goes through the
 * fixture's view, where resizing the viewport resizes the device as well.
 */
#include "render/DeviceObject.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmViewport.h"
#include "render/ViewportObject.h"
#include "tests/render/RenderTestSupport.h"

namespace orbisk {

using DeviceObjectTest = test::RenderTest;

TEST_F(DeviceObjectTest, QualityCodesMapToDeviceQualities)
{
    DeviceOptions options;
    options.quality = 0;
    DeviceObject device(nullptr, 32, 32, &options);
    ASSERT_NE(device.GetDevice(), nullptr);
    constexpr RmQuality kLitWireframe = kRmShadeFlat | kRmLightOn | kRmFillWireframe;
    EXPECT_EQ(device.GetDevice()->GetQuality(), kLitWireframe);
    struct Case {
        int32_t code;
        RmQuality quality;
    };
    // Code 0 comes last although the device started with it: after 3, only a real change brings
    // the lit wireframe back.
    for (const Case& c : { Case { 1, kRmRenderFlat }, Case { 2, kRmRenderGouraud }, Case { 3, 3u },
             Case { 0, kLitWireframe } }) {
        device.SetQuality(c.code);
        EXPECT_EQ(device.GetDevice()->GetQuality(), c.quality) << c.code;
        EXPECT_EQ(device.GetOptions().quality, c.code);
    }
    device.SetDithering(1);
    EXPECT_TRUE(device.GetDevice()->GetDither());
    EXPECT_EQ(device.GetDevice()->GetTextureQuality(), RmTextureQuality::Linear);
    EXPECT_TRUE(D3drmRm2DeviceCreated());
}

TEST_F(DeviceObjectTest, AViewBelowTwoPixelsHasNoDevice)
{
    DeviceObject device(nullptr, 40, 1, nullptr);
    EXPECT_EQ(device.GetDevice(), nullptr);
    EXPECT_EQ(device.GetWidth(), 1);
    EXPECT_EQ(device.GetHeight(), 1);
    // The 40 asked for at first is not kept, as the width reads 1 until this call gives the same
    // object its device.
    device.Recreate(40, 30);
    ASSERT_NE(device.GetDevice(), nullptr);
    EXPECT_EQ(device.GetWidth(), 40);
}

TEST_F(DeviceObjectTest, TheLastDeviceMadeDecidesTheAcceleration)
{
    DeviceOptions options;
    options.hardwareAcceleration = 1;
    DeviceObject accelerated(nullptr, 32, 32, &options);
    EXPECT_EQ(RmContext::GetAcceleration(), RmAcceleration::Hardware);
    EXPECT_NE(accelerated.GetDevice(), nullptr);
    // The first device is still alive here, so the setting belongs to the context and not to each
    // device. Null options ask for software.
    DeviceObject plain(nullptr, 32, 32, nullptr);
    EXPECT_EQ(RmContext::GetAcceleration(), RmAcceleration::Software);
}

using ViewportObjectTest = test::ViewTest;

TEST_F(ViewportObjectTest, ResizingKeepsThePlanesAndClampsToTheLargestWindow)
{
    ViewportObject& viewport = *m_view->GetViewport();
    EXPECT_FLOAT_EQ(viewport.GetAspectRatio(), 1);
    RmViewport* before = viewport.GetViewport();
    viewport.Resize(kWidth, kHeight);
    EXPECT_EQ(viewport.GetViewport(), before);

    // A back plane of 77 marks the old viewport. The one made by the resize must take the camera's
    // value, not copy this one. The aspect ratio is height over width: 60 / 120 = 0.5.
    D3drmViewportSetBack(before, 77);
    viewport.Resize(120, 60);
    RmViewport* after = viewport.GetViewport();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(D3drmViewportGetWidth(after), 120);
    EXPECT_FLOAT_EQ(viewport.GetAspectRatio(), 0.5f);
    EXPECT_FLOAT_EQ(D3drmViewportGetBack(after), m_view->GetCamera()->GetBack());
    EXPECT_EQ(m_view->GetDevice()->GetWidth(), 120);

    viewport.Resize(100000, 50);
    EXPECT_EQ(m_view->GetDevice()->GetWidth(), ViewportObject::kMaxSide);
}

} // namespace orbisk
