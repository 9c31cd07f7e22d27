/*
 * Sets up a small scene for rendering tests, draws it into pixels they can inspect, and supplies
 * meshes and images to draw. SetUp builds the scene, a test adds its visuals, and RenderScene
 * copies the picture into m_pixels, which Pixel reads, so a render has to come first. Project
 * finds the pixel to look at for a world point. NearColor and DifferingPixels compare by colour
 * and leave alpha out.
 */
#include "RmTestScene.h"

#include "tests/support/TestPaths.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace orbisk {

void RmSceneTest::SetUp()
{
    // A failed ASSERT leaves SetUp at once; googletest then skips the test body but still calls
    // TearDown.
    m_context = RmContext::Create();
    ASSERT_TRUE(m_context->HasGl()) << "no GL context: " << m_context->GetGlError();
    m_device = m_context->CreateDevice(kSize, kSize, nullptr);
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(m_device->CanDraw());
    m_scene = m_context->CreateFrame(nullptr);
    m_camera = m_context->CreateFrame(m_scene.Get());
    m_camera->SetPosition(m_scene.Get(), 0, 0, -5);
    m_viewport = m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
    ASSERT_TRUE(m_viewport);
    m_viewport->SetBack(50);
}

void RmSceneTest::TearDown()
{
    // Released in the reverse of the order SetUp made them, so the context goes last.
    m_viewport = nullptr;
    m_camera = nullptr;
    m_scene = nullptr;
    m_device = nullptr;
    m_context = nullptr;
}

void RmSceneTest::RenderScene(const std::string& suffix)
{
    ASSERT_EQ(m_viewport->Clear(), kRmOk);
    ASSERT_EQ(m_viewport->Render(m_scene.Get()), kRmOk);
    ASSERT_EQ(m_device->ReadPixels(m_pixels), kRmOk);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suffix keeps apart the pictures of a test that renders more than once; under one name
    // the later would overwrite the earlier.
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (!suffix.empty())
        name += "." + suffix;
    WritePng(name, m_pixels, kSize, kSize);
}

Rgb RmSceneTest::Pixel(int x, int y) const
{
    // Four bytes a pixel, rows from the top: Pixel(2, 1) starts at (1 * 64 + 2) * 4 = 264. at()
    // throws beyond the buffer, but an x of 64 would read the next row.
    size_t i = (size_t(y) * kSize + x) * 4;
    return { m_pixels.at(i), m_pixels.at(i + 1), m_pixels.at(i + 2) };
}

void RmSceneTest::Project(RmVector world, int& x, int& y) const
{
    RmVector4 screen;
    m_viewport->Transform(screen, world);
    // Dividing by w gives device coordinates. Unlike a plain cast, floor sends -0.5 to pixel -1,
    // so a point just left of the device does not pass for column 0.
    x = static_cast<int>(std::floor(screen.x / screen.w));
    y = static_cast<int>(std::floor(screen.y / screen.w));
}

RefPtr<RmMeshBuilder> MakeGrid(RmContext& context, float x0, float y0, float x1, float y1, int n)
{
    auto builder = context.CreateMeshBuilder();
    std::vector<RmVector> vertices;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i)
            vertices.push_back({ x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * j / n, 0 });
    }
    RmVector normal { 0, 0, -1 };
    std::vector<uint32_t> faces;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // The lower left vertex of cell (i, j) when y0 < y1. With n = 1 the face is 0, 2, 3,
            // 1; with n = 2 cell (1, 1) starts at vertex 4.
            uint32_t a = j * (n + 1) + i;
            // Clockwise as the camera sees it: up, right, down.
            uint32_t corners[4] = { a, a + n + 1, a + n + 2, a + 1 };
            // A face is its corner count followed by pairs of vertex and normal index; a 0 after
            // the last face ends the list.
            faces.push_back(4);
            for (uint32_t c : corners) {
                faces.push_back(c);
                faces.push_back(0);
            }
        }
    }
    faces.push_back(0);
    EXPECT_EQ(builder->AddFaces(static_cast<uint32_t>(vertices.size()), vertices.data(), 1, &normal,
                  faces.data(), faces.size()),
        kRmOk);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i)
            builder->SetTextureCoordinates(j * (n + 1) + i, float(i) / n, 1.0f - float(j) / n);
    }
    return builder;
}

RefPtr<RmMeshBuilder> MakeBox(RmContext& context)
{
    auto builder = context.CreateMeshBuilder();
    // The eight corners three times over, so that each vertex belongs to one face and has one
    // normal. Bits 4, 2 and 1 of i pick +0.5 in x, y and z: vertex 13 is corner 5, (0.5, -0.5,
    // 0.5).
    RmVector vertices[24];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i)
            vertices[8 * c + i]
                = { i & 4 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 1 ? 0.5f : -0.5f };
    }
    RmVector normals[6]
        = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, -1 }, { 0, -1, 0 }, { -1, 0, 0 } };
    const uint32_t corners[6][4] = { { 7, 3, 1, 5 }, { 11, 15, 6, 2 }, { 14, 23, 13, 4 },
        { 10, 22, 12, 0 }, { 8, 20, 21, 9 }, { 19, 18, 16, 17 } };
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < 6; ++f) {
        faces.push_back(4);
        for (uint32_t c : corners[f]) {
            faces.push_back(c);
            // Faces and normals are listed in the same order, so f indexes both.
            faces.push_back(f);
        }
    }
    faces.push_back(0);
    EXPECT_EQ(builder->AddFaces(24, vertices, 6, normals, faces.data(), faces.size()), kRmOk);
    return builder;
}

RmImage RgbImage(int width, int height, uint8_t* pixels)
{
    RmImage image {};
    image.width = width, image.height = height, image.aspectX = image.aspectY = 1;
    image.depth = 24, image.trueColor = 1, image.stride = width * 3;
    image.pixels = pixels;
    image.redMask = 0xFF, image.greenMask = 0xFF00, image.blueMask = 0xFF0000;
    return image;
}

void WritePng(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height)
{
    std::filesystem::create_directories(test::ImageDir());
    std::string path = test::ImageDir() + "/" + name + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    // The pictures are there to be looked at, so a file that cannot be opened does not fail the
    // test.
    if (!file)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error jumps back here with a nonzero setjmp, which skips the block and goes on to
    // the clean-up below.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<uint8_t*>(&rgba[size_t(y) * width * 4]));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

::testing::AssertionResult NearColor(Rgb actual, Rgb expected, int tolerance)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance
        && std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "colour (" << actual.r << ", " << actual.g << ", " << actual.b << ") is not within "
        << tolerance << " of (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    // A pixel counts once however many of its channels differ.
    for (size_t i = 0; i < a.size(); i += 4)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count;
}

} // namespace orbisk

#ifdef ORBISK_SANITIZE
// The model importer leaks a little on some malformed files; that is its own memory, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\n";
}
#endif
