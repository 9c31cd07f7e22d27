/*
 * Picks an EGL device by searching each device's extension string for whole names; the first
 * device of the wanted kind wins, and -1 means that none fits.
 */
#include "platform/rm/RmEglDeviceChoice.h"

namespace orbisk {

namespace {

bool IsHardware(const RmEglDeviceInfo& device)
{
    // Asked first, so that a device naming both this and a DRM extension counts as software.
    if (HasEglExtension(device.extensions, "EGL_MESA_device_software"))
        return false;
    return HasEglExtension(device.extensions, "EGL_EXT_device_drm")
        || HasEglExtension(device.extensions, "EGL_EXT_device_drm_render_node");
}

} // namespace

bool HasEglExtension(std::string_view extensions, std::string_view name)
{
    // "EGL_EXT_device_drm" must not match the longer "EGL_EXT_device_drm_render_node".
    size_t start = 0;
    while (start < extensions.size()) {
        size_t end = extensions.find(' ', start);
        if (end == std::string_view::npos)
            end = extensions.size();
        if (extensions.substr(start, end - start) == name)
            return true;
        // Steps over the space. After the last name this passes the string's size, which ends the
        // loop; two spaces in a row just give an empty piece.
        start = end + 1;
    }
    return false;
}

int ChooseEglDevice(RmAcceleration wanted, const std::vector<RmEglDeviceInfo>& devices)
{
    for (size_t i = 0; i < devices.size(); ++i) {
        const bool fits = wanted == RmAcceleration::Hardware
            ? IsHardware(devices[i])
            : HasEglExtension(devices[i].extensions, "EGL_MESA_device_software");
        if (fits)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace orbisk
