/*
 * Ties a camera to a device through a retained-mode viewport. The viewport is built on the device
 * and the camera's frame, so a change of size has to release it, remake the device and build a new
 * one, in that order. Resize carries the position, field and clipping planes across that gap in
 * local variables.
 */
#include "render/ViewportObject.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmViewport.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"

#include <algorithm>

namespace orbisk {

namespace {

float AspectOf(int width, int height)
{
    // 800 by 600 gives 0.75; a width of 0 gives 1 instead of a division by zero.
    return width == 0 ? 1.0f : static_cast<float>(height) / static_cast<float>(width);
}

} // namespace

ViewportObject::ViewportObject(RenderView* view, DeviceObject* device, CameraObject* camera, int x,
    int y, int width, int height)
    : m_view(view)
    , m_device(device)
    , m_camera(camera)
{
    if (m_camera)
        m_camera->SetViewport(this);
    if (width <= 0)
        width = m_device->GetWidth();
    if (height <= 0)
        height = m_device->GetHeight();
    m_aspectRatio = AspectOf(width, height);
    // The device gets its final size before the viewport is made on it.
    if (width != m_device->GetWidth() || height != m_device->GetHeight())
        m_device->Recreate(width, height);
    MakeViewport(x, y, width, height);
}

ViewportObject::~ViewportObject() = default;

RmViewport* ViewportObject::GetViewport() const
{
    return static_cast<RmViewport*>(GetRmObject());
}

void ViewportObject::MakeViewport(int x, int y, int width, int height)
{
    RmDevice* device = m_device->GetDevice();
    RmFrame* frame = m_camera ? m_camera->GetFrame() : nullptr;
    if (!device || !frame)
        return;
    if (RmViewport* viewport = D3drmCreateViewport(device, frame, x, y, width, height)) {
        AttachRmObject(viewport);
        D3drmViewportSetCamera(viewport, frame);
    }
}

void ViewportObject::Resize(int width, int height)
{
    if (width == m_device->GetWidth() && height == m_device->GetHeight())
        return;
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
    int x = 0, y = 0;
    float field = 1.0f, front = 1.0f, back = 100.0f;
    // Everything to be kept is read now, because the viewport is released before the device is
    // remade.
    if (RmViewport* viewport = GetViewport()) {
        x = D3drmViewportGetX(viewport);
        y = D3drmViewportGetY(viewport);
        field = D3drmViewportGetField(viewport);
        front = D3drmViewportGetFront(viewport);
        back = D3drmViewportGetBack(viewport);
        // A side below 1 keeps the old viewport's size.
        if (width < 1)
            width = D3drmViewportGetWidth(viewport);
        if (height < 1)
            height = D3drmViewportGetHeight(viewport);
        // The camera of the viewport, found again through its frame.
        if (RmFrame* cameraFrame = D3drmViewportGetCamera(viewport)) {
            if (auto* camera = As<CameraObject>(RenderObject::FromRmObject(cameraFrame)))
                m_camera = camera;
            // Gives back the reference that came with the camera frame.
            D3drmObjectRelease(cameraFrame);
        }
        // The camera object's own clipping planes win over those read from the viewport.
        if (m_camera) {
            front = m_camera->GetFront();
            back = m_camera->GetBack();
        }
        ReleaseRmObject();
    }
    m_device->Recreate(width, height);
    // Without a new device no viewport is made, and the aspect ratio keeps its earlier value.
    if (!m_device->GetDevice())
        return;
    MakeViewport(x, y, width, height);
    m_aspectRatio = AspectOf(width, height);
    if (RmViewport* viewport = GetViewport()) {
        D3drmViewportSetBack(viewport, back);
        D3drmViewportSetFront(viewport, front);
        D3drmViewportSetField(viewport, field);
    }
}

void ViewportObject::SetCamera(CameraObject* camera)
{
    m_camera = camera;
    // The camera is remembered even when there is no viewport or frame yet; a later Resize then
    // builds with it.
    if (RmViewport* viewport = GetViewport(); viewport && camera && camera->GetFrame())
        D3drmViewportSetCamera(viewport, camera->GetFrame());
}

} // namespace orbisk
