#pragma once

#include "core/Matrix4f.h"
#include "platform/rm/RmTypes.h"
#include "platform/sys/RefPtr.h"
#include "render/RenderSettings.h"
#include "runtime/BrowserView.h"
#include "runtime/DibSnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orbisk {

class BackgroundRenderer;
class CameraObject;
class DeviceObject;
class FrameObject;
class GroupingNode;
class Node;
class RenderObject;
class RenderSceneContext;
class RmFrame;
class RmLight;
class RmPresentTarget;
class RmTexture;
class ViewportObject;

// The 3-D view of one browser: its device, viewport, cameras and scene root frame. It shows a
// newly built world, draws a frame on request and answers the coordinate queries of hosts. A view
// draws nothing between a new world and the acknowledgement that the user interface has seen it.
// It is what the browser component drives; the navigation engine derives from it and fills the
// navigation operations, which do nothing here. Browser thread, with the instance lock held.
class RenderView : public BrowserView {
public:
    // window null makes a window-less device.
    RenderView(RmPresentTarget* window, int width, int height, const RenderSettings* settings);
    ~RenderView() override;
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    // The world.
    void SetWorldState(WorldState* worldState) override { m_worldState = worldState; }
    void SetWorld(Node* sceneRoot) override;
    void UpdateSceneContext() override;
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override;
    // The group that holds the world's root, drawn into the root frame.
    GroupingNode* GetSceneGroup() const { return m_sceneGroup.Get(); }
    // Lets the world go (its nodes and their render objects), leaving an empty scene.
    void ReleaseWorld();

    // Drawing.
    // Clip planes, the background following the camera, the sound listener.
    void UpdateCamera() override;
    void Render() override;
    // Whether the camera moved since the last call.
    bool NeedsRedraw() override;
    bool SceneChangedSinceFrame() override;
    void Resize(int32_t width, int32_t height) override;
    void OnPaint() override;
    void OnPaletteMessage(uint32_t message) override;
    // Renders at that size on a window-less device and reads it back; the window device is
    // restored in every case. Null when nothing could be read.
    std::unique_ptr<DibSnapshot> RenderToDib(int32_t width, int32_t height) override;
    // The process's retained-mode object is made anew (the display changed).
    void ResetD3drm() override;
    // A fresh root frame and cameras.
    virtual void ResetScene();
    void RefreshView();

    // Options.
    void ReplaceSettings(std::shared_ptr<const RenderSettings> settings) override;
    virtual void ApplySettings(const RenderSettings& settings);
    void SetQuality(int32_t quality) override;
    void SetQualityWhenMoving(int32_t quality) override { m_qualityWhenMoving = quality; }
    void SetHeadlight(bool on) override;
    void SetFullColor(bool on) override;
    void SetDithering(bool on) override;
    void SetPolygonalText(bool on) override;
    void SetTextureLoading(bool on) override;
    void SetHardwareAcceleration(bool on) override;
    void SetCollisionDetection(bool on) override { m_collisionDetection = on; }
    void SetAutoRotation(bool on) override { m_autoRotation = on; }
    bool SetJoystick(bool on) override { return std::exchange(m_joystick, on); }
    void SetWindow(RmPresentTarget* window, int width, int height);
    void RecreateDevice();
    void RebuildTextNodes();

    // Navigation: the navigation engine's.
    void OnButtonDown(int32_t x, int32_t y, uint32_t flags) override { }
    void OnButtonUp(int32_t x, int32_t y) override { }
    void OnMouseMove(int32_t x, int32_t y, uint32_t flags) override { }
    void BeginDrag(int32_t dx, int32_t dy, int32_t modifier) override { }
    void ContinueDrag(int32_t dx, int32_t dy, int32_t modifier) override { }
    void EndDrag() override { }
    void SetNavigationMode(int32_t mode) override { m_navigationMode = mode; }
    void StepTransition() override { }
    void StraightenUp() override { }

    // Viewpoints.
    // The camera of a Viewpoint node (null: the default camera).
    void BindViewpoint(Node* viewpoint) override;
    void BindViewpointCamera(CameraObject* viewpointCamera);
    // The first viewpoint again, or the default placement.
    void OnViewpointChanged() override;
    void ReturnToViewpoint() override { ViewAll(); }
    virtual void ViewAll();

    void SetBackgroundColor(float red, float green, float blue);
    void ApplyBackgroundColor();
    void SetBackgroundImage(RmTexture* texture);
    void SetBackgroundRenderer(BackgroundRenderer* renderer) { m_background = renderer; }
    BackgroundRenderer* GetBackgroundRenderer() const { return m_background; }
    void CreateAmbientLight();
    void SetAmbientLevel(float level);
    // Maps a Fog node (or none) onto the scene fog.
    void ApplyFog(Node* fog);

    // Coordinate queries, in the renderer's coordinates.
    void WorldToScreen(const RmVector& world, RmVector4& screen) const;
    void ScreenToWorld(const RmVector4& screen, RmVector& world) const;
    void WorldToScreen(const Vec3f& point, float screen[4]) override;
    void ScreenToWorld(const float screen[4], Vec3f& point) override;
    // An object without a frame gives nothing.
    void LocalToWorld(RenderObject* object, const Vec3f& point, Vec3f& result) override;
    void WorldToLocal(RenderObject* object, const Vec3f& point, Vec3f& result) override;
    // The object's frame transform, and with throughParents those of every frame up to the root,
    // as a column-vector matrix; the identity for an object without a frame.
    void GetNodeMatrix(RenderObject* object, Matrix4f& out, bool throughParents) override;
    // Nothing for an object that is not a scene render object.
    void GetNodeBoxCorners(RenderObject* object, RmVector corners[8]) const;
    void GetNodeBounds(RenderObject* object, RmVector& centre, RmVector& size) const;
    void GetNodeBounds(RenderObject* object, Vec3f& centre, Vec3f& size) override;
    bool GetCameraPose(Vec3f& position, Vec3f& direction, Vec3f& up, Node*& viewpoint) override;
    float GetAspectRatio() override;
    // Picking is the navigation engine's.
    void AddPickable(Node* node) override { }
    void Pick(int32_t x, int32_t y, PickResult& result) override { }

    // The Text nodes of the view, rebuilt when polygonal text is switched.
    void AddTextNode(Node* text);
    void RemoveTextNode(Node* text);

    const RenderSettings& GetSettings() const { return m_settings; }
    RenderSceneContext* GetSceneContext() const { return m_sceneContext; }
    void SetSceneContext(RenderSceneContext* context);
    FrameObject* GetRootObject() const { return m_rootObject.get(); }
    RmFrame* GetSceneFrame() const { return m_sceneFrame; }
    CameraObject* GetCamera() const { return m_camera.get(); }
    CameraObject* GetDefaultCamera() const { return m_defaultCamera.get(); }
    DeviceObject* GetDevice() const { return m_device.get(); }
    ViewportObject* GetViewport() const { return m_viewport.get(); }
    RmLight* GetAmbientLight() const { return m_ambientLight; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    float GetInvWidth() const { return m_invWidth; }
    float GetInvHeight() const { return m_invHeight; }
    RmVector GetBackgroundColor() const
    {
        return { m_backgroundRed, m_backgroundGreen, m_backgroundBlue };
    }

    int32_t IsAttaching() const { return m_attaching; }

protected:
    void SetAttaching(int32_t attaching) { m_attaching = attaching; }
    void MakeCameras();

    RenderSettings m_settings;
    // The ambient lights stay on the scene frame; this one follows the lights' level.
    RmLight* m_ambientLight = nullptr;
    RmFrame* m_sceneFrame = nullptr;
    RmPresentTarget* m_window;
    RenderSceneContext* m_sceneContext = nullptr;
    std::unique_ptr<FrameObject> m_rootObject;
    std::unique_ptr<CameraObject> m_camera;
    std::unique_ptr<DeviceObject> m_device;
    std::unique_ptr<ViewportObject> m_viewport;
    BackgroundRenderer* m_background = nullptr;
    std::unique_ptr<CameraObject> m_defaultCamera;
    int m_width = 0;
    int m_height = 0;
    float m_invWidth = 0;
    float m_invHeight = 0;
    float m_backgroundRed = -1.0f;
    float m_backgroundGreen = 0;
    float m_backgroundBlue = 0;
    int32_t m_attaching = 0;
    std::vector<Node*> m_textNodes;
    WorldState* m_worldState = nullptr;
    RefPtr<GroupingNode> m_sceneGroup;
    int32_t m_qualityWhenMoving = 3;
    int32_t m_navigationMode = 0;
    bool m_collisionDetection = true;
    bool m_autoRotation = false;
    bool m_joystick = false;
    // A mesh of the world shown found no memory to be drawn in, and the console was told.
    bool m_meshOutOfMemoryTold = false;

private:
    // The render objects' change count when the last frame was drawn; none before the first.
    std::optional<uint64_t> m_drawnChanges;
    void StoreSize(int width, int height);
};

} // namespace orbisk
