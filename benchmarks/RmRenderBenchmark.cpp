/*
 * Measures how fast a fixed scene of 1,000 small meshes is drawn once its meshes have been built.
 * Scene sets up the device, camera, lights and a tree of frames, and MakePatch supplies a
 * separately coloured mesh for each leaf. The benchmark draws one frame untimed, then times Clear,
 * Render and Update together, and reads the viewport's statistics after each frame to split its
 * cost into preparing and submitting.
 */
#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmViewport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace orbisk {

namespace {

// A 5 x 10 patch of quads bent into a half cylinder: 50 faces, 100 triangles.
RefPtr<RmMeshBuilder> MakePatch(RmContext& context, float hue)
{
    constexpr int columns = 5, rows = 10;
    auto builder = context.CreateMeshBuilder();
    std::vector<RmVector> vertices;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            // The angle runs from 0 to pi, so x goes from 0.4 to -0.4 while z dips to -0.4
            // halfway; y climbs from -0.4 to 0.4.
            float angle = 3.14159f * i / columns;
            vertices.push_back(
                { 0.4f * std::cos(angle), 0.08f * j - 0.4f, -0.4f * std::sin(angle) });
        }
    }
    std::vector<uint32_t> faces;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // A row has 6 vertices. For j = 1 and i = 2, a is 8 and the face is 4 corners: 8, 14,
            // 15, 9.
            uint32_t a = j * (columns + 1) + i;
            faces.insert(faces.end(), { 4, a, a + columns + 1, a + columns + 2, a + 1 });
        }
    }
    // A corner count of 0 closes the list, which makes 50 * 5 + 1 = 251 values.
    faces.push_back(0);
    builder->AddFaces(static_cast<uint32_t>(vertices.size()), vertices.data(), 0, nullptr,
        faces.data(), faces.size());
    builder->GenerateNormals();
    // The halved sine and cosine stay within 0 to 1; a hue of 0 gives 0.5, 1, 0.6.
    builder->SetColorRGB(0.5f + 0.5f * std::sin(hue), 0.5f + 0.5f * std::cos(hue), 0.6f);
    return builder;
}

struct Scene {
    // Declared first, so this reference is released last, after those to the objects created from
    // it.
    RefPtr<RmContext> context = RmContext::Create();
    RefPtr<RmDevice> device;
    RefPtr<RmFrame> root;
    RefPtr<RmFrame> camera;
    RefPtr<RmViewport> viewport;

    Scene()
    {
        device = context->CreateDevice(640, 480, nullptr);
        root = context->CreateFrame(nullptr);
        camera = context->CreateFrame(root.Get());
        camera->SetPosition(nullptr, 0, 0, -14);
        viewport = context->CreateViewport(device.Get(), camera.Get(), 0, 0, 640, 480);
        viewport->SetBack(100);
        auto ambient = context->CreateLightRGB(RmLightType::Ambient, 0.2f, 0.2f, 0.2f);
        auto headlight = context->CreateLightRGB(RmLightType::Directional, 0.8f, 0.8f, 0.8f);
        root->AddLight(ambient.Get());
        camera->AddLight(headlight.Get());
        // 10 groups of 100 frames, each frame with a mesh of its own: 1,010 frames,
        // 1,000 meshes, 100,000 triangles.
        for (int g = 0; g < 10; ++g) {
            auto group = context->CreateFrame(root.Get());
            // The groups stand at z = 0 to 13.5, at most 27.5 from the camera and well within the
            // back distance of 100.
            group->AddTranslation(RmCombine::Replace, 0, 0, 1.5f * g);
            for (int k = 0; k < 100; ++k) {
                auto frame = context->CreateFrame(group.Get());
                // The patch turns about its own axis first and is then moved to its place in a 10
                // x 10 grid: k = 37 lands at x = 2.7, y = -1.7.
                frame->AddRotation(RmCombine::Replace, 0, 1, 0, 0.1f * k);
                frame->AddTranslation(
                    RmCombine::After, 1.1f * (k % 10) - 5, 1.1f * (k / 10) - 5, 0);
                frame->AddVisual(MakePatch(*context, 0.37f * (g * 100 + k)).Get());
            }
        }
    }
};

} // namespace

static void BM_RenderThousandMeshes(benchmark::State& state)
{
    Scene scene;
    if (!scene.context->HasGl() || !scene.device->CanDraw()) {
        state.SkipWithError("no GL context");
        return;
    }
    // The first frame builds and uploads every mesh; measure the frames after it.
    scene.viewport->Clear();
    scene.viewport->Render(scene.root.Get());
    scene.device->Update();
    double layerSeconds = 0, submitSeconds = 0;
    uint32_t triangles = 0, drawCalls = 0;
    for (auto _ : state) {
        scene.viewport->Clear();
        scene.viewport->Render(scene.root.Get());
        scene.device->Update();
        // The times add up over all frames, while the two counts keep the last frame's values.
        const RmRenderStats& stats = scene.viewport->GetLastStats();
        layerSeconds += stats.prepareSeconds;
        submitSeconds += stats.submitSeconds;
        triangles = stats.triangles;
        drawCalls = stats.drawCalls;
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Seconds summed over the run become milliseconds per frame: 0.6 s over 200 frames is 3 ms.
    state.counters["layer_ms"] = 1000 * layerSeconds / frames;
    state.counters["submit_ms"] = 1000 * submitSeconds / frames;
    state.counters["triangles"] = triangles;
    state.counters["draw_calls"] = drawCalls;
}
BENCHMARK(BM_RenderThousandMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace orbisk

BENCHMARK_MAIN();
