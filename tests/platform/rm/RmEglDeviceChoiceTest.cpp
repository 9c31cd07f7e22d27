#include "platform/rm/RmEglDeviceChoice.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// Extension strings as the drivers give them: Mesa's software device, a GPU's DRM device (with
// and without the render-node name) and a device that says nothing of what it is.
const RmEglDeviceInfo kSoftware { "EGL_MESA_device_software EGL_EXT_device_drm_render_node" };
const RmEglDeviceInfo kGpu { "EGL_EXT_device_drm EGL_EXT_device_drm_render_node" };
const RmEglDeviceInfo kGpuNode { "EGL_EXT_device_drm_render_node" };
const RmEglDeviceInfo kCuda { "EGL_NV_device_cuda" };
const RmEglDeviceInfo kLookalike { "EGL_EXT_device_drmX EGL_EXT_device_drm_render_nodes" };

TEST(RmEglDeviceChoiceTest, AccelerationTakesAGpuAndItsAbsenceMesasSoftwareDevice)
{
    using enum RmAcceleration;
    struct Case {
        const char* what;
        RmAcceleration wanted;
        std::vector<RmEglDeviceInfo> devices;
        int chosen;
    };
    const Case cases[] = {
        { "GPU listed after the software device", Hardware, { kSoftware, kGpu }, 1 },
        { "GPU known by its render node", Hardware, { kSoftware, kGpuNode }, 1 },
        { "first of two GPUs", Hardware, { kGpu, kGpuNode }, 0 },
        { "not asked", Software, { kSoftware, kGpu }, 0 },
        { "not asked, the GPU listed first", Software, { kGpu, kSoftware }, 1 },
        { "not asked, no software device", Software, { kGpu, kCuda }, -1 },
        { "only the software device", Hardware, { kSoftware }, -1 },
        { "no devices", Hardware, {}, -1 },
        { "no DRM device", Hardware, { kCuda }, -1 },
        { "names that only begin like the DRM ones", Hardware, { kLookalike }, -1 },
        { "an empty extension string", Hardware, { RmEglDeviceInfo {} }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseEglDevice(c.wanted, c.devices), c.chosen);
    }
}

// Run as a program of its own (as ctest runs each test), this is the context's first start: with
// no GPU on the machine, asking for one still ends on a software context that draws.
TEST(RmEglDeviceChoiceTest, AskingForAGpuWhereThereIsNoneStillDraws)
{
    RmContext::SetAcceleration(RmAcceleration::Hardware);
    RefPtr<RmContext> context = RmContext::Create();
    EXPECT_TRUE(context->HasGl()) << context->GetGlError();
    EXPECT_NE(context->CreateDevice(16, 16, nullptr), nullptr);
    RmContext::SetAcceleration(RmAcceleration::Software);
}

// Without acceleration the context draws with Mesa's software rasteriser, whatever GPU the
// machine has (first start of the context, as above).
TEST(RmEglDeviceChoiceTest, WithoutAccelerationMesasSoftwareRasteriserDraws)
{
    RmContext::SetAcceleration(RmAcceleration::Software);
    RefPtr<RmContext> context = RmContext::Create();
    ASSERT_TRUE(context->HasGl()) << context->GetGlError();
    const std::string renderer = context->GetGlRenderer();
    EXPECT_TRUE(renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe")) << renderer;
    EXPECT_NE(context->CreateDevice(16, 16, nullptr), nullptr);
}

} // namespace
} // namespace orbisk
