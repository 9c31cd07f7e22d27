#pragma once

#include "core/Node.h"
#include "core/NodeKind.h"
#include "loading/ImageRecord.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/CameraObject.h"
#include "render/Collision.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "render/FrameObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"
#include "tests/platform/rm/RmTestScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orbisk::test {

// The process's retained-mode object for one test; fails the test when no GL context can be
// made.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RmContext* object = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&object), kRmOk);
        ASSERT_TRUE(object->HasGl()) << object->GetGlError();
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
    }
    void TearDown() override { D3drmSetProcessObject(nullptr); }
};

// Console lines printed while it lives (no engine runs in these tests, so they go to the error
// stream).
class CapturedConsole {
public:
    CapturedConsole() { ::testing::internal::CaptureStderr(); }
    ~CapturedConsole()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> Lines()
    {
        m_taken = true;
        std::string text = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    bool m_taken = false;
};

inline std::string ReadDataFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, count);
        std::fclose(file);
    }
    return text;
}

// A node that counts the updates its render objects ask for.
class CountingNode final : public Node {
public:
    int32_t GetKind() const override { return kKindTexture; }
    void Update() override { ++updates; }
    int updates = 0;

protected:
    void DoAttach(Node*, bool) override { }
};

// A 32-bit image (red in the low byte) of frames stacked top to bottom, frame k filled with
// colours[k] (0xAABBGGRR).
inline ImagePtr MakeImage(
    int32_t width, int32_t height, const std::vector<uint32_t>& colours, int32_t delay = -1)
{
    auto frames = static_cast<int32_t>(colours.size());
    ImagePtr image = ImageRecord::Allocate(size_t(width) * 4 * height * frames);
    image->width = width;
    image->height = height;
    image->depth = 32;
    image->trueColor = 1;
    image->stride = width * 4;
    image->pixels = image->Data();
    image->redMask = 0xFF;
    image->greenMask = 0xFF00;
    image->blueMask = 0xFF0000;
    image->alphaMask = 0xFF000000;
    image->frameCount = frames;
    image->delay = delay;
    if (frames > 1)
        image->flags |= ImageRecord::kAnimated;
    auto* pixels = static_cast<uint32_t*>(image->pixels);
    for (int32_t k = 0; k < frames; ++k)
        std::fill(pixels + size_t(k) * width * height, pixels + size_t(k + 1) * width * height,
            colours[k]);
    return image;
}

// Image requests kept for the test to answer.
class TestImageSource final : public ImageSource {
public:
    struct Request {
        std::string url;
        RefPtr<TextureDecodeCookie> cookie;
    };

    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override
    {
        requests.push_back({ url, RefPtr<TextureDecodeCookie>(cookie) });
    }

    // Answers every request for the URL.
    void Answer(const std::string& url, const ImagePtr& image, bool more = false)
    {
        for (Request& request : requests) {
            if (request.url == url)
                request.cookie->Deliver(image ? image->Copy() : nullptr, more);
        }
    }

    std::vector<Request> requests;
};

// A render scene context selected on the test's thread, with its image source.
class SelectedContext {
public:
    SelectedContext()
        : m_selection(&context)
    {
        context.SetImageSource(&images);
    }
    ~SelectedContext() { context.Clear(); }

    RenderSceneContext context;
    TestImageSource images;

private:
    RenderSceneContext::Selection m_selection;
};

// A geometry visual for tests: a mesh builder under a frame, boxed as the geometry visuals do.
class MeshVisual final : public SceneRenderObject {
public:
    MeshVisual(FrameObject* parent, RmMeshBuilder* mesh)
        : SceneRenderObject(nullptr, parent)
    {
        AttachRmObject(mesh);
        parent->AddVisualObject(this);
    }

    RmMeshBuilder* GetMesh() const { return static_cast<RmMeshBuilder*>(GetRmObject()); }

    void GetBoundingBox(FrameObject* caller, RmBox& out) override
    {
        if (!GetMesh())
            return;
        if (m_boundsState != kBoundsValid) {
            D3drmMeshBuilderGetBox(GetMesh(), &m_box);
            m_boundsState = kBoundsValid;
        }
        m_hasBox = true;
        out = WorldBoundsOfVisual(caller ? caller->GetFrame() : nullptr, m_box);
    }
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override
    {
        return CollideMeshVisual(*this, GetMesh(), position, previous, radius);
    }
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override
    {
        return EstimateVisualNearDistance(*this, origin, target, distance, floor, cutoff);
    }
};

// An axis-aligned box of the given size centred on the origin, one colour, faces turned out.
inline RmMeshBuilder* MakeBoxMesh(float sx, float sy, float sz, RmColor color)
{
    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    RmVector v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = { i & 4 ? sx / 2 : -sx / 2, i & 2 ? sy / 2 : -sy / 2, i & 1 ? sz / 2 : -sz / 2 };
    // Clockwise seen from outside, in the layer's left-handed coordinates.
    const uint32_t faces[] = { 4, 0, 2, 6, 4, 4, 5, 7, 3, 1, 4, 0, 1, 3, 2, 4, 4, 6, 7, 5, 4, 0, 4,
        5, 1, 4, 2, 3, 7, 6, 0 };
    D3drmMeshBuilderAddFaces(mesh, 8, v, 0, nullptr, faces, nullptr, nullptr);
    D3drmMeshBuilderSetColor(mesh, color);
    return mesh;
}

// A view of kViewWidth x kViewHeight on a window-less device with its scene context selected,
// showing an empty world; the default camera stands at (0, 0, 10) looking down -z.
template <int kViewWidth, int kViewHeight> class SizedViewTest : public RenderTest {
protected:
    static constexpr int kWidth = kViewWidth;
    static constexpr int kHeight = kViewHeight;

    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure())
            return;
        m_selection = std::make_unique<RenderSceneContext::Selection>(&m_context);
        m_context.SetImageSource(&m_images);
        m_view = std::make_unique<RenderView>(nullptr, kWidth, kHeight, &m_settings);
        m_view->SetSceneContext(&m_context);
        m_view->ResetScene();
        m_view->SetWorldReady(true);
    }
    void TearDown() override
    {
        m_visuals.clear();
        m_frames.clear();
        m_view.reset();
        m_context.Clear();
        m_selection.reset();
        RenderTest::TearDown();
    }

    // A frame under the root, placed in scene coordinates.
    FrameObject* AddFrame(float x = 0, float y = 0, float z = 0)
    {
        auto frame = std::make_unique<FrameObject>(nullptr, m_view->GetRootObject());
        frame->AddTranslation(x, y, z);
        m_frames.push_back(std::move(frame));
        return m_frames.back().get();
    }

    // A box in a frame of its own, in scene coordinates.
    FrameObject* AddBox(float x, float y, float z, float size, RmColor color)
    {
        FrameObject* frame = AddFrame(x, y, z);
        m_visuals.push_back(
            std::make_unique<MeshVisual>(frame, MakeBoxMesh(size, size, size, color)));
        m_view->GetRootObject()->InvalidateBounds();
        return frame;
    }

    // Updates bounds and camera, renders, reads the device back and writes a PNG named after the
    // test.
    std::vector<uint8_t> RenderAndRead(const std::string& suffix = "")
    {
        m_context.UpdateFrame();
        m_view->UpdateCamera();
        m_view->Render();
        std::vector<uint8_t> pixels;
        RmDevice* device = m_view->GetDevice()->GetDevice();
        if (device)
            device->ReadPixels(pixels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        if (!suffix.empty())
            name += "." + suffix;
        if (!pixels.empty())
            WritePng(name, pixels, device->GetWidth(), device->GetHeight());
        return pixels;
    }

    static Rgb PixelOf(const std::vector<uint8_t>& pixels, int x, int y, int width = kWidth)
    {
        const size_t i = (size_t(y) * width + x) * 4;
        return { pixels.at(i), pixels.at(i + 1), pixels.at(i + 2) };
    }

    RenderSettings m_settings;
    RenderSceneContext m_context;
    TestImageSource m_images;
    std::unique_ptr<RenderSceneContext::Selection> m_selection;
    std::unique_ptr<RenderView> m_view;
    std::vector<std::unique_ptr<MeshVisual>> m_visuals;
    std::vector<std::unique_ptr<FrameObject>> m_frames;
};

using ViewTest = SizedViewTest<96, 96>;

} // namespace orbisk::test
