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
// software path (the surfaceless display). A device counts as hardware when it is a DRM device
// and not Mesa's software device; with software wanted, or no hardware device listed, none is
// chosen.
int ChooseEglDevice(RmAcceleration wanted, const std::vector<RmEglDeviceInfo>& devices);

// Whether an EGL extension string (names separated by spaces) holds the name, whole.
bool HasEglExtension(std::string_view extensions, std::string_view name);

} // namespace orbisk
