#pragma once

#include "core/Matrix4f.h"
#include "platform/rm/RmTypes.h"
#include "render/RenderSettings.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class BackgroundRenderer;
class CameraObject;
class DeviceObject;
class FrameObject;
class Node;
class RenderObject;
class RenderSceneContext;
class RmFrame;
class RmLight;
class RmPresentTarget;
class RmTexture;
class ViewportObject;

// The 40-byte bitmap header of a snapshot, followed in the snapshot by the red, green and blue
// masks.
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    // Negative: rows run top to bottom.
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap headers are 40 bytes");

// A picture of the view: a 32-bit top-down device-independent bitmap. Each pixel is one
// little-endian word under the masks (blue in the low byte, then green, red and an unused byte),
// rows of width x 4 bytes.
struct DibSnapshot {
    static constexpr uint32_t kBitFields = 3;
    BitmapInfoHeader header;
    uint32_t masks[3];
    std::vector<uint8_t> bits;
};

// The 3-D view of one browser: its device, viewport, cameras and scene root frame. It shows a
// newly built world, draws a frame on request and answers the coordinate queries of hosts. A view
// draws nothing between a new world and the acknowledgement that the user interface has seen it.
// Browser thread, with the instance lock held.
class RenderView {
public:
    // window null makes a window-less device.
    RenderView(RmPresentTarget* window, int width, int height, const RenderSettings* settings);
    virtual ~RenderView();
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    virtual void BindViewpoint(CameraObject* viewpointCamera);
    virtual void ViewAll();
    // Clip planes, the background following the camera, the sound listener.
    virtual void UpdateCamera();
    virtual void Render();
    // A fresh root frame and cameras.
    virtual void ResetScene();
    // Whether the camera moved since the last call.
    virtual bool NeedsRedraw();
    virtual void ApplySettings(const RenderSettings& settings);
    virtual void SetQuality(int32_t quality);

    void SetWindow(RmPresentTarget* window, int width, int height);
    void RecreateDevice();
    // The process's retained-mode object is made anew (the display changed).
    void ResetD3drm();
    void SetFullColor(int32_t flag);
    int32_t SetHardwareAcceleration(int32_t flag);
    void SetDithering(int32_t flag);
    void SetHeadlight(int32_t flag);
    int32_t SetTextureLoading(int32_t flag);
    int32_t SetPolygonalText(int32_t flag);
    void RebuildTextNodes();
    void OnPaint();
    void Resize(int width, int height);
    void RefreshView();

    void SetBackgroundColor(float red, float green, float blue);
    void ApplyBackgroundColor();
    void SetBackgroundImage(RmTexture* texture);
    void SetBackgroundRenderer(BackgroundRenderer* renderer) { m_background = renderer; }
    BackgroundRenderer* GetBackgroundRenderer() const { return m_background; }
    void CreateAmbientLight();
    void SetAmbientLevel(float level);
    // Maps a Fog node (or none) onto the scene fog.
    void ApplyFog(Node* fog);

    // Renders at that size on a window-less device and reads it back; the window device is
    // restored in every case. Null when nothing could be read.
    std::unique_ptr<DibSnapshot> RenderToDib(int width, int height);

    // Coordinate queries, in the renderer's coordinates.
    void WorldToScreen(const RmVector& world, RmVector4& screen) const;
    void ScreenToWorld(const RmVector4& screen, RmVector& world) const;
    // The node must have a render object with a frame.
    void LocalToWorld(Node* node, const RmVector& local, RmVector& world) const;
    void WorldToLocal(Node* node, const RmVector& world, RmVector& local) const;
    // The node's frame transform, and with throughParents those of every frame up to the root,
    // as a column-vector matrix; the identity for a node without a render object.
    void GetNodeMatrix(Node* node, Matrix4f& out, bool throughParents) const;
    // Nothing for an object that is not a scene render object.
    void GetNodeBoxCorners(RenderObject* object, RmVector corners[8]) const;
    void GetNodeBounds(RenderObject* object, RmVector& centre, RmVector& size) const;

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

    int32_t GetWorldReady() const { return m_worldReady; }
    void SetWorldReady(int32_t ready) { m_worldReady = ready; }
    int32_t GetBindMode() const { return m_bindMode; }
    void SetBindMode(int32_t mode) { m_bindMode = mode; }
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
    int32_t m_bindMode = 0;
    int32_t m_worldReady = 0;
    int32_t m_attaching = 0;
    std::vector<Node*> m_textNodes;

private:
    void StoreSize(int width, int height);
};

} // namespace orbisk
