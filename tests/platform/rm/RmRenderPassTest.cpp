#include "platform/rm/RmRenderPass.h"

#include "RmTestScene.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"

#include <algorithm>
#include <functional>

namespace orbisk {

// A steady view keeps its walk and draw list from frame to frame: boxes lit by every kind of
// light, one of them limited to a subtree, so that each change a kept list could miss shows.
class RmRenderPassTest : public RmSceneTest {
protected:
    static constexpr int kBoxes = 16;

    void SetUp() override
    {
        RmSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        m_camera->SetPosition(m_scene.Get(), 0, 0, -7);
        m_scene->SetSceneBackgroundRGB(0.1f, 0.1f, 0.2f);
        for (int m = 0; m < 2; ++m) {
            m_materials.push_back(m_context->CreateMaterial(4.0f + 8 * m));
            m_materials[m]->SetSpecular(0.4f, 0.4f, 0.4f);
        }
        for (int i = 0; i < kBoxes; ++i) {
            auto box = MakeBox(*m_context);
            box->SetColorRGB(0.4f + 0.1f * (i % 5), 0.7f - 0.1f * (i % 4), 0.5f);
            box->SetMaterial(m_materials[i % 2].Get());
            auto frame = m_context->CreateFrame(m_scene.Get());
            frame->AddScale(RmCombine::Replace, 0.6f, 0.6f, 0.6f);
            frame->AddRotation(RmCombine::After, 1, 1, 0, 0.5f + 0.1f * i);
            frame->AddTranslation(RmCombine::After, 1.3f * (i % 4) - 2, 1.3f * (i / 4) - 2, 0);
            frame->AddVisual(box.Get());
            m_frames.push_back(frame);
            m_boxes.push_back(box);
        }
        // Behind a box and larger than it: the depth test hides its middle.
        m_behind = m_context->CreateFrame(m_scene.Get());
        m_behind->AddScale(RmCombine::Replace, 0.9f, 0.9f, 0.9f);
        m_behind->AddTranslation(RmCombine::After, -0.7f, -0.7f, 1.5f);
        m_behind->AddVisual(m_boxes[1].Get());
        m_point = m_context->CreateLightRGB(RmLightType::Point, 0.6f, 0.5f, 0.4f);
        m_lamp = m_context->CreateFrame(m_scene.Get());
        m_lamp->SetPosition(nullptr, -1, 1, -2);
        m_lamp->AddLight(m_point.Get());
        m_spot = m_context->CreateLightRGB(RmLightType::Spot, 0.4f, 0.4f, 0.9f);
        m_spot->SetUmbra(0.3f);
        m_spot->SetPenumbra(0.6f);
        m_lamp->AddLight(m_spot.Get());
        m_scoped = m_context->CreateLightRGB(RmLightType::Directional, 0, 0.7f, 0);
        m_scoped->SetEnableFrame(m_frames[5].Get());
        m_lamp->AddLight(m_scoped.Get());
        m_ambient = m_context->CreateLightRGB(RmLightType::Ambient, 0.15f, 0.1f, 0.1f);
        m_scene->AddLight(m_ambient.Get());
        m_headlight = m_context->CreateLightRGB(RmLightType::Directional, 0.5f, 0.5f, 0.3f);
    }

    std::vector<uint8_t> Render(RmViewport& viewport, RmFrame* scene = nullptr)
    {
        std::vector<uint8_t> pixels;
        EXPECT_EQ(viewport.Clear(), kRmOk);
        EXPECT_EQ(viewport.Render(scene ? scene : m_scene.Get()), kRmOk);
        EXPECT_EQ(m_device->ReadPixels(pixels), kRmOk);
        return pixels;
    }
    // What a viewport that has never drawn the scene shows, set as the given one is.
    std::vector<uint8_t> RenderFresh(
        const RmViewport& like, RmFrame* scene = nullptr, RmRenderStats* stats = nullptr)
    {
        auto fresh = m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
        fresh->SetFront(like.GetFront());
        fresh->SetBack(like.GetBack());
        fresh->SetField(like.GetField());
        std::vector<uint8_t> pixels = Render(*fresh, scene);
        if (stats)
            *stats = fresh->GetLastStats();
        return pixels;
    }

    std::vector<RefPtr<RmMaterial>> m_materials;
    std::vector<RefPtr<RmFrame>> m_frames;
    std::vector<RefPtr<RmMeshBuilder>> m_boxes;
    RefPtr<RmFrame> m_behind;
    RefPtr<RmFrame> m_lamp;
    RefPtr<RmLight> m_point;
    RefPtr<RmLight> m_spot;
    RefPtr<RmLight> m_scoped;
    RefPtr<RmLight> m_ambient;
    RefPtr<RmLight> m_headlight;
    RefPtr<RmFrame> m_carried;
};

// Each change shows in the frame right after a run of steady ones, and in the steady frames
// after it; the oracle is a viewport that walks the scene for the first time.
TEST_F(RmRenderPassTest, EveryChangeShowsAfterSteadyFrames)
{
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "a light's colour", [&] { m_point->SetColorRGB(1, 0.2f, 0.2f); } },
        { "a light's range", [&] { m_point->SetRange(2.5f); } },
        { "a light's fall-off", [&] { m_point->SetLinearAttenuation(0.8f); } },
        { "a spot's cone", [&] { m_spot->SetUmbra(0.8f); } },
        { "a light's kind", [&] { m_spot->SetType(RmLightType::Directional); } },
        { "a light's subtree", [&] { m_scoped->SetEnableFrame(m_frames[10].Get()); } },
        { "a light goes", [&] { m_lamp->DeleteLight(m_point.Get()); } },
        { "a light comes", [&] { m_frames[3]->AddLight(m_point.Get()); } },
        { "an ambient light brightens", [&] { m_ambient->SetColorRGB(0.5f, 0.5f, 0.5f); } },
        { "a material's power", [&] { m_materials[1]->SetPower(60); } },
        { "a frame's depth test", [&] { m_behind->SetZbufferMode(RmZBufferMode::Disable); } },
        { "a mesh's quality", [&] { m_boxes[7]->SetQuality(kRmRenderWireframe); } },
        { "a visual goes", [&] { m_frames[8]->DeleteVisual(m_boxes[8].Get()); } },
        { "a visual comes", [&] { m_frames[9]->AddVisual(m_boxes[0].Get()); } },
        // Frames without visuals or children move without a new walk: each such move must
        // still reach the lights on them, with the camera still or moving.
        { "a lamp turns", [&] { m_lamp->AddRotation(RmCombine::Before, 1, 0, 0, 0.6f); } },
        { "a headlight comes", [&] { m_camera->AddLight(m_headlight.Get()); } },
        { "the camera turns with its headlight",
            [&] { m_camera->AddRotation(RmCombine::Before, 0, 1, 0, 0.2f); } },
        { "a light comes under the camera",
            [&] {
                m_carried = m_context->CreateFrame(m_camera.Get());
                m_carried->SetPosition(m_camera.Get(), 0.5f, 0.5f, 3);
                m_carried->AddLight(
                    m_context->CreateLightRGB(RmLightType::Point, 0.7f, 0.7f, 0.7f).Get());
            } },
        { "the light under the camera moves",
            [&] { m_carried->SetPosition(m_camera.Get(), -0.4f, 0.2f, 2.5f); } },
        { "the camera moves with a light under it",
            [&] { m_camera->AddTranslation(RmCombine::Before, -0.7f, 0.3f, 0); } },
        { "a visual comes under the camera", [&] { m_carried->AddVisual(m_boxes[4].Get()); } },
        { "the camera moves with a visual under it",
            [&] { m_camera->AddTranslation(RmCombine::Before, 0.4f, -0.3f, 0); } },
        { "the device's quality", [&] { m_device->SetQuality(kRmRenderUnlitFlat); } },
        { "the view's field", [&] { m_viewport->SetField(0.35f); } },
        { "the front plane", [&] { m_viewport->SetFront(4.5f); } },
        { "the camera moves", [&] { m_camera->AddTranslation(RmCombine::Before, 0.5f, 0, 0); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        std::vector<uint8_t> before = Render(*m_viewport);
        Render(*m_viewport);
        EXPECT_EQ(DifferingPixels(Render(*m_viewport), before), 0);
        change.apply();
        // Drawn before the oracle: a viewport going away counts as a change of its own.
        std::vector<uint8_t> changed = Render(*m_viewport);
        std::vector<uint8_t> expected = RenderFresh(*m_viewport);
        EXPECT_GT(DifferingPixels(expected, before), 0);
        EXPECT_EQ(DifferingPixels(changed, expected), 0);
        Render(*m_viewport);
        EXPECT_EQ(DifferingPixels(Render(*m_viewport), expected), 0);
    }
    WritePng("RmRenderPassTest.changed", Render(*m_viewport), kSize, kSize);
}

// A moving camera keeps the walk and draw list and culls again: boxes leave the view and come
// back, among them boxes out of view when the list was made (a material change midway makes it
// anew), a transparent and a wireframe box; then again under more lights than a box takes, one
// riding on the camera, so that its moves change which lights are nearest. The whole path is
// drawn first, since a fresh viewport going away would cost the kept one its walk; then each
// place is drawn again by a fresh viewport.
TEST_F(RmRenderPassTest, AMovingCameraShowsWhatAFreshViewShows)
{
    // Two glass boxes through each other, whose order from back to front turns with the camera.
    std::vector<RefPtr<RmMeshBuilder>> glass;
    for (int i = 0; i < 2; ++i) {
        glass.push_back(MakeBox(*m_context));
        glass[i]->SetColor(i ? 0x804060FF : 0x80FF8040);
        auto frame = m_context->CreateFrame(m_scene.Get());
        frame->AddScale(RmCombine::Replace, 0.5f, 0.5f, 0.5f);
        frame->AddTranslation(RmCombine::After, 0.3f * i, 0.2f + 0.1f * i, -1 + 0.05f * i);
        frame->AddVisual(glass[i].Get());
    }
    m_boxes[5]->SetQuality(kRmRenderWireframe);
    struct Step {
        float dx, dy, turn;
        bool change = false;
    };
    const Step steps[] = { { 4.5f, 0, 0 }, { -1, 0, 0 }, { -1, 0, 0 }, { -1, 0, 0 },
        { -1, 0, 0, true }, { -1, 0, 0 }, { -1, 0, 0 }, { -1.5f, 0, 0 }, { -1.5f, 0, 0 },
        { 2, 0, 0 }, { 0, 0, 0.3f }, { 0, 2.5f, 0 }, { 0, -5, 0 }, { 0, 2.5f, -0.3f }, { 1, 0, 0 },
        { 0, 0, 0 }, { 1.5f, 0, 0 }, { 0, 0, -0.3f, true }, { 0, 0, 0.3f }, { 0, 0, 0.3f } };
    std::vector<RefPtr<RmFrame>> lamps;
    for (bool manyLights : { false, true }) {
        SCOPED_TRACE(manyLights ? "lights chosen by distance" : "few lights");
        if (manyLights) {
            for (int i = 0; i < RmRenderPass::kMaxLights; ++i) {
                auto lamp = m_context->CreateFrame(m_scene.Get());
                lamp->SetPosition(nullptr, 7.0f * (i % 3) - 7, 7.0f * (i / 3) - 7, -1.5f);
                lamp->AddLight(
                    m_context
                        ->CreateLightRGB(RmLightType::Point, 0.1f * (i % 3), 0.3f, 0.1f * (i % 4))
                        .Get());
                lamps.push_back(lamp);
            }
            m_camera->AddLight(
                m_context->CreateLightRGB(RmLightType::Point, 0.9f, 0.9f, 0.9f).Get());
        }
        struct Place {
            RmMatrix camera;
            float power;
            std::vector<uint8_t> pixels;
            uint32_t visuals;
            uint32_t triangles;
        };
        std::vector<Place> places;
        for (int warm = 0; warm < 3; ++warm)
            Render(*m_viewport);
        for (const Step& step : steps) {
            m_camera->AddTranslation(RmCombine::Before, step.dx, step.dy, 0);
            if (step.turn != 0)
                m_camera->AddRotation(RmCombine::Before, 0, 1, 0, step.turn);
            if (step.change)
                m_materials[0]->SetPower(m_materials[0]->GetPower() + 3);
            std::vector<uint8_t> pixels = Render(*m_viewport);
            const RmRenderStats& stats = m_viewport->GetLastStats();
            places.push_back({ m_camera->GetTransform(), m_materials[0]->GetPower(), pixels,
                stats.visuals, stats.triangles });
        }
        std::vector<uint32_t> visuals;
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            m_camera->AddTransform(RmCombine::Replace, places[i].camera);
            m_materials[0]->SetPower(places[i].power);
            RmRenderStats fresh;
            EXPECT_EQ(
                DifferingPixels(places[i].pixels, RenderFresh(*m_viewport, nullptr, &fresh)), 0);
            EXPECT_EQ(places[i].visuals, fresh.visuals);
            EXPECT_EQ(places[i].triangles, fresh.triangles);
            visuals.push_back(fresh.visuals);
        }
        std::sort(visuals.begin(), visuals.end());
        EXPECT_GE(std::unique(visuals.begin(), visuals.end()) - visuals.begin(), 4)
            << "the path takes boxes out of view and back";
        WritePng("RmRenderPassTest.moving", places.back().pixels, kSize, kSize);
    }
}

// More views and scenes drawn in turn than a thread keeps walks for: each still shows a change
// made while the others drew.
TEST_F(RmRenderPassTest, ViewsAndScenesDrawnInTurnEachShowAChange)
{
    auto other = m_context->CreateFrame(nullptr);
    auto otherCamera = m_context->CreateFrame(other.Get());
    otherCamera->SetPosition(other.Get(), 0, 0, -4);
    for (int i = 0; i < 3; ++i) {
        auto frame = m_context->CreateFrame(other.Get());
        frame->AddTranslation(RmCombine::Replace, 1.2f * i - 1.2f, 0, 0);
        frame->AddVisual(m_boxes[i].Get());
    }
    other->AddLight(m_ambient.Get());
    std::vector<RefPtr<RmViewport>> views;
    for (int v = 0; v < 6; ++v) {
        views.push_back(
            m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize));
        views.back()->SetBack(50);
        views.back()->SetField(0.3f + 0.05f * v);
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& view : views) {
            Render(*view);
            Render(*view, other.Get());
        }
    }
    m_materials[0]->SetEmissive(0.6f, 0.3f, 0);
    for (size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(DifferingPixels(Render(*views[v]), RenderFresh(*views[v])), 0);
        EXPECT_EQ(
            DifferingPixels(Render(*views[v], other.Get()), RenderFresh(*views[v], other.Get())),
            0);
    }
}

} // namespace orbisk
