#pragma once

#include "platform/rm/RmTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// What an EGL device says of itself: its own extension string (EGL_EXTENSIONS of the device).
struct RmEglDeviceInfo {
    std::string extensions;
};

// The device whose display the GL context is made on, as an index into devices; -1 for the
// surfaceless display, where Mesa takes a GPU's render node when it finds one and its software
// rasteriser otherwise. A device counts as hardware when it is a DRM device and not Mesa's
// software device. Hardware wanted takes the first hardware device; software wanted takes Mesa's
// software device, so that no GPU draws even where the surfaceless display would take one.
// Without such a device, none is chosen.
int ChooseEglDevice(RmAcceleration wanted, const std::vector<RmEglDeviceInfo>& devices);

// Whether an EGL extension string (names separated by spaces) holds the name, whole.
bool HasEglExtension(std::string_view extensions, std::string_view name);

} // namespace orbisk
