#pragma once

#include "core/RenderObject.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class RmDevice;
class RmPresentTarget;
class UserVisual;

// The settings a device is made with.
struct DeviceOptions {
    // Colour is always RGB here; the flag is kept and reported.
    int32_t fullColor = 1;
    // Dithering and linear texture filtering.
    int32_t dithering = 0;
    int32_t hardwareAcceleration = 0;
    // 0 wireframe, 1 flat, 2 smooth; any other value is a retained-mode quality as it stands.
    int32_t quality = 2;
};

// Makes the process's retained-mode object when there is none and sets its search path to the
// current directory. Without a GL context the object draws nothing; that is reported once and the
// engine runs on.
void CreateD3drmObject();

// The retained-mode device of a view: on the view window, which receives every finished frame,
// or window-less for snapshots. No device is made for a side below 2 pixels. Browser thread.
class DeviceObject : public RenderObject {
    ORBISK_TYPE(DeviceObject, RenderObject)
public:
    DeviceObject(RmPresentTarget* window, int width, int height, const DeviceOptions* options);
    ~DeviceObject() override;

    RmDevice* GetDevice() const;
    RmPresentTarget* GetWindow() const { return m_window; }
    const DeviceOptions& GetOptions() const { return m_options; }

    // Makes and attaches a device of that size; null when none can be made.
    RmDevice* Create(int width, int height);
    void Recreate(int width, int height);
    // Lets go of the device; the user visuals drop what they built for it.
    void Release();

    // 1 without a device.
    int GetWidth() const;
    int GetHeight() const;

    void SetQuality(int32_t code);
    void SetDithering(int32_t flag);

    void AddUserVisual(UserVisual* visual);
    void RemoveUserVisual(UserVisual* visual);
    const std::vector<UserVisual*>& GetUserVisuals() const { return m_userVisuals; }

private:
    RmPresentTarget* m_window;
    DeviceOptions m_options;
    std::vector<UserVisual*> m_userVisuals;
};

// The device quality of a render quality code: 0 wireframe, 1 flat, 2 Gouraud; others unchanged.
uint32_t DeviceQualityOf(int32_t code);

} // namespace orbisk
