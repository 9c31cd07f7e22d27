#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmPresentTarget.h"
#include "platform/rm/RmViewport.h"
#include "render/CameraObject.h"
#include "render/Collision.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "render/ViewportObject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<uint64_t> g_allocations { 0 };

} // namespace

// gcc takes the replaced operators below for a mismatched pair when it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of the process is counted, so a steady frame can show that it makes none.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace orbisk {

namespace {

// A visual that holds a mesh builder under a frame, boxed as the geometry visuals box theirs.
class BoxVisual final : public SceneRenderObject {
public:
    BoxVisual(FrameObject* parent, RmMeshBuilder* mesh)
        : SceneRenderObject(nullptr, parent)
    {
        AttachRmObject(mesh);
        parent->AddVisualObject(this);
    }
    void GetBoundingBox(FrameObject* caller, RmBox& out) override
    {
        if (m_boundsState != kBoundsValid) {
            D3drmMeshBuilderGetBox(static_cast<RmMeshBuilder*>(GetRmObject()), &m_box);
            m_boundsState = kBoundsValid;
        }
        m_hasBox = true;
        out = WorldBoundsOfVisual(caller->GetFrame(), m_box);
    }
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override
    {
        return CollideMeshVisual(
            *this, static_cast<RmMeshBuilder*>(GetRmObject()), position, previous, radius);
    }
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override
    {
        return EstimateVisualNearDistance(*this, origin, target, distance, floor, cutoff);
    }
};

// The mesh of a VRML Box: six faces of four corners, a normal per face.
RmMeshBuilder* MakeBox(RmMaterial* material, RmColor colour)
{
    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    RmVector v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = { i & 4 ? 0.4f : -0.4f, i & 2 ? 0.4f : -0.4f, i & 1 ? 0.4f : -0.4f };
    const RmVector normals[6]
        = { { 0, 0, -1 }, { 0, 0, 1 }, { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 } };
    const uint32_t corners[6][4] = { { 0, 2, 6, 4 }, { 5, 7, 3, 1 }, { 0, 1, 3, 2 }, { 4, 6, 7, 5 },
        { 0, 4, 5, 1 }, { 2, 3, 7, 6 } };
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < 6; ++f) {
        faces.push_back(4);
        for (uint32_t c : corners[f])
            faces.insert(faces.end(), { c, f });
    }
    faces.push_back(0);
    D3drmMeshBuilderAddFaces(mesh, 8, v, 6, normals, faces.data(), nullptr, nullptr);
    D3drmMeshBuilderSetColor(mesh, colour);
    D3drmMeshBuilderSetMaterial(mesh, material);
    return mesh;
}

// A window that takes every frame and shows none: the frame is read back as a view's is.
class NullWindow final : public RmPresentTarget {
public:
    void Present(const uint8_t*, int, int, int) override { }
};
NullWindow g_window;

// 50,000 Boxes under Transforms in a 50 x 40 x 25 block, five materials, two lights.
struct World {
    static constexpr int kShapes = 50000;

    RenderSceneContext context;
    RenderSceneContext::Selection selection { &context };
    std::unique_ptr<NavigationView> view;
    std::vector<std::unique_ptr<FrameObject>> transforms;
    std::vector<std::unique_ptr<BoxVisual>> boxes;

    explicit World(RmPresentTarget* window = nullptr)
    {
        RmContext* object = nullptr;
        Direct3DRMCreate(&object);
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
        view = std::make_unique<NavigationView>(window, 640, 480, nullptr);
        view->SetSceneContext(&context);
        view->ResetScene();
        view->SetWorldReady(1);
        FrameObject* root = view->GetRootObject();
        RmMaterial* materials[5];
        for (int m = 0; m < 5; ++m)
            materials[m] = D3drmCreateMaterial(0.2f * m, 1 + 8 * m);
        const RmColor colours[5] = { 0xFFCC3333, 0xFF33CC33, 0xFF3333CC, 0xFFCCCC33, 0xFFCC33CC };
        for (int i = 0; i < kShapes; ++i) {
            auto transform = std::make_unique<FrameObject>(nullptr, root);
            transform->AddTranslation(
                float(i % 50) - 25, float((i / 50) % 40) - 20, float(i / 2000));
            boxes.push_back(std::make_unique<BoxVisual>(
                transform.get(), MakeBox(materials[i % 5], colours[i % 5])));
            transforms.push_back(std::move(transform));
        }
        for (RmMaterial* material : materials)
            D3drmObjectRelease(material);
        RmLight* sun = D3drmCreateLightRGB(3, 0.8f, 0.8f, 0.7f);
        RmLight* lamp = D3drmCreateLightRGB(1, 0.6f, 0.6f, 0.6f);
        D3drmFrameAddLight(root->GetFrame(), sun);
        D3drmFrameAddLight(transforms[kShapes / 2]->GetFrame(), lamp);
        D3drmObjectRelease(sun);
        D3drmObjectRelease(lamp);
        root->InvalidateBounds();
        context.UpdateBounds();
        view->GetCamera()->UpdateClipPlanes();
        view->ViewAll();
    }
    ~World()
    {
        boxes.clear();
        transforms.clear();
        view.reset();
        context.Clear();
        D3drmSetProcessObject(nullptr);
    }

    // One pass's share of the view: what the browser component calls, then the draw.
    void Frame()
    {
        context.UpdateFrame();
        view->UpdateCamera();
        view->Render();
    }
};

// The calling thread's own processor time: other work on a loaded machine does not count.
double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

} // namespace

// presented 1: the view presents to a window, so every frame is read back; 0: a memory device.
// moving 1: the camera steps sideways and back, one step a frame, as while the user navigates.
static void BM_RenderFiftyThousandShapes(benchmark::State& state)
{
    World world(state.range(0) ? &g_window : nullptr);
    if (!D3drmProcessObject()->HasGl()) {
        state.SkipWithError("no GL context");
        return;
    }
    // The first frames build and upload every mesh, then merge the draws of those that settled.
    for (int frame = 0; frame < 10; ++frame)
        world.Frame();
    RmViewport* viewport = world.view->GetViewport()->GetViewport();
    double updateSeconds = 0, prepareSeconds = 0, glSeconds = 0;
    uint64_t allocations = 0;
    const bool moving = state.range(1) != 0;
    float step = 0.05f;
    for (auto _ : state) {
        if (moving) {
            world.view->GetCamera()->AddTranslation(
                static_cast<int>(RmCombine::Before), step, 0, 0);
            step = -step;
        }
        uint64_t before = g_allocations.load();
        double start = ThreadSeconds();
        world.context.UpdateFrame();
        world.view->UpdateCamera();
        double updated = ThreadSeconds();
        world.view->Render();
        double rendered = ThreadSeconds();
        allocations += g_allocations.load() - before;
        // The layer's own share of the render, as it timed it; the rest is GL's.
        const RmRenderStats& stats = viewport->GetLastStats();
        updateSeconds += updated - start;
        prepareSeconds += stats.prepareSeconds;
        glSeconds += rendered - updated - stats.prepareSeconds;
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["view_ms"] = 1000 * (updateSeconds + prepareSeconds) / frames;
    state.counters["update_ms"] = 1000 * updateSeconds / frames;
    state.counters["layer_ms"] = 1000 * prepareSeconds / frames;
    state.counters["gl_ms"] = 1000 * glSeconds / frames;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
    state.counters["draw_calls"] = viewport->GetLastStats().drawCalls;
    state.counters["visuals"] = viewport->GetLastStats().visuals;
}
BENCHMARK(BM_RenderFiftyThousandShapes)
    ->ArgNames({ "presented", "moving" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// The pointer picker's pick under the middle of the view, as every pass with sensors makes one.
static void BM_PickFiftyThousandShapes(benchmark::State& state)
{
    World world;
    if (!D3drmProcessObject()->HasGl()) {
        state.SkipWithError("no GL context");
        return;
    }
    world.Frame();
    PointerPicker& picker = world.view->GetPicker();
    bool hit = false;
    for (auto _ : state)
        hit = picker.Pick(320, 240);
    state.counters["hit"] = hit;
}
BENCHMARK(BM_PickFiftyThousandShapes)->Unit(benchmark::kMicrosecond);

// The same pick after one Transform of the block moved, as in a world that animates one while
// the pointer is over it: the boxes the move made stale are redone.
static void BM_PickAfterAMove(benchmark::State& state)
{
    World world;
    if (!D3drmProcessObject()->HasGl()) {
        state.SkipWithError("no GL context");
        return;
    }
    world.Frame();
    PointerPicker& picker = world.view->GetPicker();
    bool hit = false;
    float step = 0.01f;
    for (auto _ : state) {
        world.transforms[World::kShapes / 3]->AddTranslation(step, 0, 0);
        step = -step;
        hit = picker.Pick(320, 240);
    }
    state.counters["hit"] = hit;
}
BENCHMARK(BM_PickAfterAMove)->Unit(benchmark::kMicrosecond);

// One collision step of a viewer walking up to a Box in the middle of the block.
static void BM_CollideFiftyThousandShapes(benchmark::State& state)
{
    World world;
    world.Frame();
    FrameObject* root = world.view->GetRootObject();
    // The Box at (0, 0, 12) in the scene is at renderer z = -12; the viewer stands 0.5 before it.
    const RmVector previous { 0, 0, -12.95f }, position { 0, 0, -12.8f };
    bool touched = false;
    for (auto _ : state)
        touched = root->Collide(position, previous, 0.25f);
    state.counters["touched"] = touched;
}
BENCHMARK(BM_CollideFiftyThousandShapes)->Unit(benchmark::kMicrosecond);

} // namespace orbisk

BENCHMARK_MAIN();
