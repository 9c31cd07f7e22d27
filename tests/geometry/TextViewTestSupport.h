#pragma once

#include "platform/rm/RmDevice.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

// A view large enough to read text in, on a window-less device, with its scene context
// selected and an empty world; the default camera stands at (0, 0, 10) looking down -z.
class TextViewTest : public RenderTest {
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 160;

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
        m_view->SetWorldReady(1);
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

    FrameObject* AddFrame(float x = 0, float y = 0, float z = 0)
    {
        auto frame = std::make_unique<FrameObject>(nullptr, m_view->GetRootObject());
        frame->AddTranslation(x, y, z);
        m_frames.push_back(std::move(frame));
        return m_frames.back().get();
    }

    // A box in a frame of its own, in scene coordinates.
    void AddBox(float x, float y, float z, float size, RmColor color)
    {
        FrameObject* frame = AddFrame(x, y, z);
        m_visuals.push_back(
            std::make_unique<MeshVisual>(frame, MakeBoxMesh(size, size, size, color)));
        m_view->GetRootObject()->InvalidateBounds();
    }

    // Renders, reads the device back and writes a PNG named after the test.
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
            WritePng(name, pixels, kWidth, kHeight);
        return pixels;
    }

    static Rgb PixelOf(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const size_t i = (size_t(y) * kWidth + x) * 4;
        return { pixels.at(i), pixels.at(i + 1), pixels.at(i + 2) };
    }

    RenderSettings m_settings;
    RenderSceneContext m_context;
    TestImageSource m_images;
    std::unique_ptr<RenderSceneContext::Selection> m_selection;
    std::unique_ptr<RenderView> m_view;
    std::vector<std::unique_ptr<SceneRenderObject>> m_visuals;
    std::vector<std::unique_ptr<FrameObject>> m_frames;
};

} // namespace orbisk::test
