#pragma once

#include "core/Node.h"
#include "core/RenderObject.h"
#include "core/SFVec3f.h"
#include "platform/rm/RmPresentTarget.h"
#include "render/RenderView.h"
#include "runtime/BrowserView.h"
#include "runtime/EngineAssembly.h"
#include "runtime/WorldState.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orbisk::test {

// A browser view that draws nothing and writes down what the browser component asks of it, in
// order. Created by the RecordingViews stand-in renderer; found again by its window. Browser
// thread, like a real view; tests read the log after the pass (or a synchronous request) that
// made it.
class RecordingView : public BrowserView {
public:
    struct Size {
        int32_t width;
        int32_t height;
        bool operator==(const Size&) const = default;
    };
    struct Move {
        int32_t x;
        int32_t y;
        bool operator==(const Move&) const = default;
    };

    void SetWorldState(WorldState* worldState) override { m_world = worldState; }
    void SetWorld(Node* sceneRoot) override
    {
        log.push_back("world");
        worlds.push_back(sceneRoot);
        if (m_world) {
            m_world->Reset();
            m_world->ShowScene(sceneRoot);
        }
        SetSceneReady(true);
    }
    void UpdateSceneContext() override { ++sceneUpdates; }
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override
    {
        ++frames;
        return std::make_unique<RenderObject>(&node, parent);
    }
    void UpdateCamera() override { }
    void Render() override
    {
        log.push_back("render");
        ++renders;
    }
    bool NeedsRedraw() override { return alwaysRedraw; }
    bool SceneChangedSinceFrame() override { return sceneChanged; }
    void Resize(int32_t width, int32_t height) override { resizes.push_back({ width, height }); }
    void OnPaint() override { log.push_back("paint"); }
    void OnPaletteMessage(uint32_t message) override { log.push_back(std::to_string(message)); }
    // A blank picture of the size asked for.
    std::unique_ptr<DibSnapshot> RenderToDib(int32_t width, int32_t height) override
    {
        log.push_back("snapshot " + std::to_string(width) + "x" + std::to_string(height));
        auto snapshot = std::make_unique<DibSnapshot>();
        snapshot->header.biWidth = width;
        snapshot->header.biHeight = -height;
        return snapshot;
    }
    void ResetD3drm() override { log.push_back("reset"); }
    void ReplaceSettings(std::shared_ptr<const RenderSettings>) override
    {
        log.push_back("settings");
    }
    void SetQuality(int32_t quality) override
    {
        log.push_back("quality " + std::to_string(quality));
    }
    void SetQualityWhenMoving(int32_t quality) override
    {
        log.push_back("moving quality " + std::to_string(quality));
    }
    void SetHeadlight(bool on) override { Flag("headlight", on); }
    void SetFullColor(bool on) override { Flag("full colour", on); }
    void SetDithering(bool on) override { Flag("dithering", on); }
    void SetPolygonalText(bool on) override { Flag("polygonal text", on); }
    void SetTextureLoading(bool on) override { Flag("textures", on); }
    void SetHardwareAcceleration(bool on) override { Flag("acceleration", on); }
    void SetCollisionDetection(bool on) override { Flag("collisions", on); }
    void SetAutoRotation(bool on) override { Flag("auto rotation", on); }
    bool SetJoystick(bool on) override
    {
        Flag("joystick", on);
        return false;
    }
    void OnButtonDown(int32_t x, int32_t y, uint32_t) override { buttons.push_back({ x, y }); }
    void OnButtonUp(int32_t x, int32_t y) override { buttons.push_back({ -x, -y }); }
    void OnMouseMove(int32_t x, int32_t y, uint32_t) override { moves.push_back({ x, y }); }
    void BeginDrag(int32_t, int32_t, int32_t) override { log.push_back("drag"); }
    void ContinueDrag(int32_t, int32_t, int32_t) override { log.push_back("drag on"); }
    void EndDrag() override { log.push_back("drag end"); }
    void SetNavigationMode(int32_t mode) override { log.push_back("mode " + std::to_string(mode)); }
    void BindViewpoint(Node* viewpoint) override { bound.push_back(viewpoint); }
    void StepTransition() override { }
    void OnViewpointChanged() override { log.push_back("restore"); }
    void ReturnToViewpoint() override { log.push_back("view all"); }
    void StraightenUp() override { log.push_back("straighten"); }
    void GetNodeBounds(RenderObject*, Vec3f&, Vec3f&) override { }
    // The frame's translation, in the renderer's coordinates, when the node has one.
    void GetNodeMatrix(RenderObject* object, Matrix4f& matrix, bool) override
    {
        const FieldValue* value
            = object->GetNode() ? object->GetNode()->GetFieldByName("translation") : nullptr;
        if (const auto* translation = dynamic_cast<const SFVec3f*>(value))
            matrix.SetTranslation(
                Vec3f(translation->GetX(), translation->GetY(), -translation->GetZ()));
    }
    void LocalToWorld(RenderObject*, const Vec3f& point, Vec3f& result) override { result = point; }
    void WorldToLocal(RenderObject*, const Vec3f& point, Vec3f& result) override { result = point; }
    void WorldToScreen(const Vec3f&, float screen[4]) override { screen[0] = screen[1] = 0; }
    void ScreenToWorld(const float[4], Vec3f& point) override { point = Vec3f(); }
    // The camera at cameraPosition (by default (0, 0, 10)) looking down the scene's -z, once
    // hasCamera is set; in the renderer's coordinates, which negate z.
    bool GetCameraPose(Vec3f& position, Vec3f& direction, Vec3f& up, Node*& viewpoint) override
    {
        viewpoint = nullptr;
        position = cameraPosition;
        direction = Vec3f(0, 0, 1);
        up = Vec3f(0, 1, 0);
        return hasCamera;
    }
    float GetAspectRatio() override { return aspectRatio; }
    void AddPickable(Node*) override { }
    void Pick(int32_t, int32_t, PickResult&) override { }

    bool alwaysRedraw = false;
    // What the view answers when asked whether its scene changed since its last frame.
    bool sceneChanged = true;
    bool hasCamera = false;
    Vec3f cameraPosition { 0, 0, -10 };
    float aspectRatio = 1.0f;
    std::vector<std::string> log;
    std::vector<Node*> worlds;
    std::vector<Size> resizes;
    std::vector<Move> moves;
    std::vector<Move> buttons;
    std::vector<Node*> bound;
    int renders = 0;
    int sceneUpdates = 0;
    int frames = 0;

private:
    void Flag(const std::string& what, bool on) { log.push_back(what + (on ? " on" : " off")); }

    WorldState* m_world = nullptr;
};

// A view window that only stands for one: the recording views present nothing.
class TestViewWindow final : public RmPresentTarget {
public:
    void Present(const uint8_t*, int, int, int) override { }
};

// The views made by the RecordingViews stand-in, by window. Destroyed views leave their entries.
class RecordingViews {
public:
    // Stand-in: a renderer that starts without a device and makes recording views.
    static void Install(EngineAssembly& engine)
    {
        RuntimeHooks::Renderer renderer;
        renderer.start = [] { return Started(); };
        renderer.end = [] {};
        renderer.createView
            = [](RmPresentTarget* window, int32_t, int32_t, std::shared_ptr<const RenderSettings>) {
                  auto view = std::make_unique<RecordingView>();
                  std::lock_guard lock(Lock());
                  Views()[window] = view.get();
                  return std::unique_ptr<BrowserView>(std::move(view));
              };
        engine.Hooks<RuntimeHooks>().SetRenderer(renderer);
    }
    static RecordingView* Find(WindowHandle window)
    {
        std::lock_guard lock(Lock());
        auto found = Views().find(window);
        return found == Views().end() ? nullptr : found->second;
    }
    static void Forget()
    {
        std::lock_guard lock(Lock());
        Views().clear();
    }
    // What the renderer's start answers.
    static bool& Started()
    {
        static bool s_started = true;
        return s_started;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex s_lock;
        return s_lock;
    }
    static std::map<WindowHandle, RecordingView*>& Views()
    {
        static std::map<WindowHandle, RecordingView*> s_views;
        return s_views;
    }
};

} // namespace orbisk::test
