#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk::control {

// Texts of the viewer's own windows, by the ids its resources give them.
enum UIStringId : int32_t {
    kStrHomePageUrl = 100,
    kStrHardwarePageUrl = 102,
    kStrOptionsCaption = 203,
    kStrRegistrySubkey = 204,
    kStrPrinting = 601,
    kStrSendingBitmap = 603,
    kStrToPrinterOnPort = 604,
    kStrPropertiesFor = 2005,
    kStrConsoleLogFilter = 3000,
    kStrConsoleLogExtension = 3001,
    kStrNextViewpointStatus = 40162,
    kStrPreviousViewpointStatus = 40163,
};

// The text of an id: the viewer's own texts, then the engine's string table; empty when neither
// has one.
std::string LoadUIString(int32_t id);

// A text with one "%s" or "%d" filled in with the argument as it stands.
std::string FormatUIString(int32_t id, std::string_view argument);

} // namespace orbisk::control
