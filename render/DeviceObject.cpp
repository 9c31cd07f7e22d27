#include "render/DeviceObject.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "render/D3drm.h"
#include "render/UserVisual.h"

#include <unistd.h>

#include <algorithm>

namespace orbisk {

void CreateD3drmObject()
{
    if (!D3drmProcessObject()) {
        RmContext* object = nullptr;
        Direct3DRMCreate(&object);
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
    }
    char directory[2048];
    if (getcwd(directory, sizeof directory))
        D3drmSetSearchPath(directory);
}

uint32_t DeviceQualityOf(int32_t code)
{
    switch (code) {
    case 0:
        // Lit as flat shading lights the faces: a line takes the colour its face would have (an
        // unlit emissive panel's lines are its emissive colour, not black).
        return kRmShadeFlat | kRmLightOn | kRmFillWireframe;
    case 1:
        return kRmRenderFlat;
    case 2:
        return kRmRenderGouraud;
    default:
        return static_cast<uint32_t>(code);
    }
}

DeviceObject::DeviceObject(
    RmPresentTarget* window, int width, int height, const DeviceOptions* options)
    : m_window(window)
{
    if (options)
        m_options = *options;
    // The last view made decides, as for every process-wide driver setting.
    D3drmSetHardwareAcceleration(m_options.hardwareAcceleration);
    Create(width, height);
}

DeviceObject::~DeviceObject()
{
    Release();
}

RmDevice* DeviceObject::GetDevice() const
{
    return static_cast<RmDevice*>(GetRmObject());
}

RmDevice* DeviceObject::Create(int width, int height)
{
    // The display is always true colour here, so no depth check and no shade settings apply.
    if (width < 2 || height < 2)
        return nullptr;
    RmDevice* device = nullptr;
    if (!D3drmProcessObject())
        CreateD3drmObject();
    if (m_window)
        D3drmCreateDeviceFromClipper(m_window, nullptr, width, height, &device);
    else
        D3drmCreateDeviceFromSurface(nullptr, width, height, &device);
    if (!device)
        return nullptr;
    AttachRmObject(device);
    D3drmDeviceSetDither(device, m_options.dithering);
    D3drmDeviceSetTextureQuality(device, m_options.dithering ? 1 : 0);
    SetQuality(m_options.quality);
    return device;
}

void DeviceObject::Recreate(int width, int height)
{
    Release();
    Create(width, height);
}

void DeviceObject::Release()
{
    // A visual may leave the list while it drops its data.
    std::vector<UserVisual*> visuals = m_userVisuals;
    for (UserVisual* visual : visuals)
        visual->DropDevice();
    ReleaseRmObject();
}

int DeviceObject::GetWidth() const
{
    RmDevice* device = GetDevice();
    return device ? D3drmDeviceGetWidth(device) : 1;
}

int DeviceObject::GetHeight() const
{
    RmDevice* device = GetDevice();
    return device ? D3drmDeviceGetHeight(device) : 1;
}

void DeviceObject::SetQuality(int32_t code)
{
    m_options.quality = code;
    if (RmDevice* device = GetDevice())
        D3drmDeviceSetQuality(device, DeviceQualityOf(code));
}

void DeviceObject::SetDithering(int32_t flag)
{
    if (flag == m_options.dithering)
        return;
    m_options.dithering = flag;
    if (RmDevice* device = GetDevice()) {
        D3drmDeviceSetDither(device, flag);
        D3drmDeviceSetTextureQuality(device, flag ? 1 : 0);
    }
}

void DeviceObject::AddUserVisual(UserVisual* visual)
{
    if (visual
        && std::find(m_userVisuals.begin(), m_userVisuals.end(), visual) == m_userVisuals.end())
        m_userVisuals.push_back(visual);
}

void DeviceObject::RemoveUserVisual(UserVisual* visual)
{
    auto found = std::find(m_userVisuals.begin(), m_userVisuals.end(), visual);
    if (found != m_userVisuals.end())
        m_userVisuals.erase(found);
}

} // namespace orbisk
