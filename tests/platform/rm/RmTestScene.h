#pragma once

#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmViewport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {

struct Rgb {
    int r, g, b;
};

// A small headless scene: a scene root, a camera at (0, 0, -5) looking along +z and a
// viewport over a square device. Fails the test when no GL context can be made.
class RmSceneTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override;
    void TearDown() override;

    // Clears, renders the scene, reads the pixels and writes them to a PNG named after the test.
    void RenderScene(const std::string& suffix = "");
    Rgb Pixel(int x, int y) const;
    // Device pixel of a world point.
    void Project(RmVector world, int& x, int& y) const;

    RefPtr<RmContext> m_context;
    RefPtr<RmDevice> m_device;
    RefPtr<RmFrame> m_scene;
    RefPtr<RmFrame> m_camera;
    RefPtr<RmViewport> m_viewport;
    std::vector<uint8_t> m_pixels;
};

// A square of quads in the plane z = 0 from (x0, y0) to (x1, y1), facing -z (the camera),
// with n x n cells; vertex normals point to -z, texture coordinates run over the square with
// v = 0 at the top.
RefPtr<RmMeshBuilder> MakeGrid(RmContext& context, float x0, float y0, float x1, float y1, int n);
// The unit box centred on the origin, with a normal per face.
RefPtr<RmMeshBuilder> MakeBox(RmContext& context);
// A 24-bit true-colour image over rows of red, green, blue bytes, which it does not own.
RmImage RgbImage(int width, int height, uint8_t* pixels);

void WritePng(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height);

::testing::AssertionResult NearColor(Rgb actual, Rgb expected, int tolerance);

// Pixels whose colour differs between two RGBA pictures of the same size; -1 for other sizes.
int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace orbisk
