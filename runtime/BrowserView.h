#pragma once

#include "core/Matrix4f.h"
#include "core/Vec3f.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class Node;
class RenderObject;
class RenderSettings;
class WorldState;
struct DibSnapshot;

// What a pick through the viewport hit.
struct PickResult {
    // Null when no registered pickable node was hit.
    Node* node = nullptr;
    float point[3] = {};
    float normal[3] = {};
    float texCoord[2] = {};
};

// What the browser component needs of a browser's 3-D view: the renderer's view of one browser
// (its render view with the navigation engine, and the render-scene context made with it)
// implements it and is made by the factory the renderer installs (RuntimeHooks). The browser
// component owns it in the browser's context and destroys it when the browser unregisters.
// Everything here runs on the browser thread with the browser selected. Points and matrices are
// in the renderer's left-handed coordinates: the callers negate z.
class BrowserView {
public:
    // Binding modes: how a viewpoint bind moves the camera.
    enum BindingMode : int32_t { kBindNormally = 0, kBindAnimated = 1, kBindAgain = 2 };

    virtual ~BrowserView() = default;

    // Given right after construction; not owned.
    virtual void SetWorldState(WorldState* worldState) = 0;

    // The world.
    // Shows a newly built world (null: none): resets the world state, re-creates the view's scene
    // objects, puts the root into the world state's scene container, initialises and attaches it,
    // tells the UI side that the world is loaded, binds the initial viewpoint and sets the
    // scene-ready flag.
    virtual void SetWorld(Node* sceneRoot) = 0;
    // The render-scene context's update for the frame: levels of detail, billboards, bounds.
    // Every pass, rendered or not.
    virtual void UpdateSceneContext() = 0;
    // The frame of a grouping node attached in this browser, under the parent's render object
    // (null for a root).
    virtual std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) = 0;

    // Drawing.
    virtual void UpdateCamera() = 0;
    virtual void Render() = 0;
    // True when the camera changed since the last call or a viewpoint transition runs.
    virtual bool NeedsRedraw() = 0;
    // Whether anything the view draws may have changed since its last frame; a view that cannot
    // tell answers true.
    virtual bool SceneChangedSinceFrame() { return true; }
    // Client size in pixels; renders once.
    virtual void Resize(int32_t width, int32_t height) = 0;
    // Shows the last frame again in the view window.
    virtual void OnPaint() = 0;
    // 783 (query new palette) or 785 (palette changed).
    virtual void OnPaletteMessage(uint32_t message) = 0;
    // The current scene at that size on a window-less device; null when it cannot be read.
    virtual std::unique_ptr<DibSnapshot> RenderToDib(int32_t width, int32_t height) = 0;
    // Display settings changed: the device is made again.
    virtual void ResetD3drm() = 0;

    // Options; each stores the option and applies it. The record is the control's render
    // settings, shared with the poster and copied by the view.
    virtual void ReplaceSettings(std::shared_ptr<const RenderSettings> settings) = 0;
    // 0 wire frame, 1 flat, 2 smooth.
    virtual void SetQuality(int32_t quality) = 0;
    // As SetQuality; 3 leaves the quality unchanged while moving.
    virtual void SetQualityWhenMoving(int32_t quality) = 0;
    virtual void SetHeadlight(bool on) = 0;
    virtual void SetFullColor(bool on) = 0;
    virtual void SetDithering(bool on) = 0;
    virtual void SetPolygonalText(bool on) = 0;
    virtual void SetTextureLoading(bool on) = 0;
    virtual void SetHardwareAcceleration(bool on) = 0;
    virtual void SetCollisionDetection(bool on) = 0;
    virtual void SetAutoRotation(bool on) = 0;
    // Answers the previous value.
    virtual bool SetJoystick(bool on) = 0;

    // Navigation.
    virtual void OnButtonDown(int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void OnButtonUp(int32_t x, int32_t y) = 0;
    // Called every pass with the browser's latest pointer, moved or not.
    virtual void OnMouseMove(int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void BeginDrag(int32_t dx, int32_t dy, int32_t modifier) = 0;
    virtual void ContinueDrag(int32_t dx, int32_t dy, int32_t modifier) = 0;
    virtual void EndDrag() = 0;
    // 0 walk, 1 pan, 2 turn, 3 study, 4 roll, 5 go to.
    virtual void SetNavigationMode(int32_t mode) = 0;

    // Viewpoints.
    // Makes the camera of a Viewpoint node current (null: the default camera), as the binding
    // mode says.
    virtual void BindViewpoint(Node* viewpoint) = 0;
    // Advances a running viewpoint transition by one step; nothing when none runs.
    virtual void StepTransition() = 0;
    // Restore: the first-declared viewpoint again, or the default camera; then renders.
    virtual void OnViewpointChanged() = 0;
    // View all: the whole scene in view, by an animated transition.
    virtual void ReturnToViewpoint() = 0;
    virtual void StraightenUp() = 0;

    // Queries; a render object without a frame gives nothing.
    virtual void GetNodeBounds(RenderObject* object, Vec3f& centre, Vec3f& size) = 0;
    virtual void GetNodeMatrix(RenderObject* object, Matrix4f& matrix, bool accumulate) = 0;
    virtual void LocalToWorld(RenderObject* object, const Vec3f& point, Vec3f& result) = 0;
    virtual void WorldToLocal(RenderObject* object, const Vec3f& point, Vec3f& result) = 0;
    virtual void WorldToScreen(const Vec3f& point, float screen[4]) = 0;
    virtual void ScreenToWorld(const float screen[4], Vec3f& point) = 0;
    // False when the view has no camera; the bound Viewpoint may be null.
    virtual bool GetCameraPose(Vec3f& position, Vec3f& direction, Vec3f& up, Node*& viewpoint) = 0;
    // Height divided by width.
    virtual float GetAspectRatio() = 0;
    // Takes a reference of its own when the node is new to the picker.
    virtual void AddPickable(Node* node) = 0;
    // x and y in viewport pixels; nothing is filled without a viewport.
    virtual void Pick(int32_t x, int32_t y, PickResult& result) = 0;

    // Data the browser component and the world state read and write.
    float GetNavigationSpeed() const { return m_navigationSpeed; }
    void SetNavigationSpeed(float speed) { m_navigationSpeed = speed; }
    bool IsWorldReady() const { return m_worldReady; }
    void SetWorldReady(bool ready) { m_worldReady = ready; }
    // Pointer input is ignored while the flag is clear.
    bool IsSceneReady() const { return m_sceneReady; }
    void SetSceneReady(bool ready) { m_sceneReady = ready; }
    int32_t GetBindingMode() const { return m_bindingMode; }
    void SetBindingMode(int32_t mode) { m_bindingMode = mode; }

private:
    float m_navigationSpeed = 1.0f;
    bool m_worldReady = false;
    bool m_sceneReady = false;
    int32_t m_bindingMode = kBindNormally;
};

} // namespace orbisk
