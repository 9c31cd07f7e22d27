#pragma once

#include "core/RenderObject.h"

namespace orbisk {

class CameraObject;
class DeviceObject;
class RenderView;
class RmViewport;

// The viewport through which a camera looks into a view's device. Its aspect ratio is height
// over width. Resizing replaces the retained-mode viewport (and the device) but keeps the object,
// the camera and the clipping planes. Browser thread.
class ViewportObject : public RenderObject {
public:
    // A width or height of 0 or less takes the device's; a size other than the device's remakes
    // the device at that size.
    ViewportObject(RenderView* view, DeviceObject* device, CameraObject* camera, int x, int y,
        int width, int height);
    ~ViewportObject() override;

    RmViewport* GetViewport() const;
    RenderView* GetView() const { return m_view; }
    DeviceObject* GetDeviceObject() const { return m_device; }
    CameraObject* GetCamera() const { return m_camera; }
    float GetAspectRatio() const { return m_aspectRatio; }

    void Resize(int width, int height);
    void SetCamera(CameraObject* camera);

    // Sides are clamped to this, the largest client area a window may have.
    static constexpr int kMaxSide = 8192;

private:
    void MakeViewport(int x, int y, int width, int height);

    RenderView* m_view;
    DeviceObject* m_device;
    CameraObject* m_camera;
    float m_aspectRatio = 1.0f;
};

} // namespace orbisk
