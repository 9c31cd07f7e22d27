/*
 * Supplies the viewer's texts by numeric id. LoadUIString looks in the small table here first and
 * falls back to the runtime's string table; FormatUIString builds on it to fill one argument into
 * a message.
 */
#include "control/ui/UIStrings.h"

#include "runtime/StringTable.h"

#include <array>

namespace orbisk::control {

namespace {

// Sorted by id.
constexpr StringEntry kUIStrings[] = {
    { kStrHomePageUrl, "https://www.verandel.example/orbisk/" },
    { kStrHardwarePageUrl, "https://www.verandel.example/orbisk/hardware/" },
    { kStrOptionsCaption, "Orbisk Options" },
    { kStrRegistrySubkey, "Verandel\\Orbisk for Developers 2.1\\ActiveX" },
    { kStrPrinting, "Printing '%s'" },
    { kStrSendingBitmap, "Sending bitmap to printer..." },
    { kStrToPrinterOnPort, "to %s on %s" },
    { kStrPropertiesFor, "Properties for %s" },
    { kStrConsoleLogFilter, "VRML Console logs (*.log)|*.log|All files (*.*)|*.*||" },
    { kStrConsoleLogExtension, "*.log" },
    { kStrNextViewpointStatus, "Moves to the next viewpoint (%s)" },
    { kStrPreviousViewpointStatus, "Moves to the previous viewpoint (%s)" },
};

// A new entry must go in at its id's place, or the build stops here.
static_assert(IsSortedById(kUIStrings), "the viewer's texts are sorted by id");

} // namespace

std::string LoadUIString(int32_t id)
{
    const char* text = FindStringEntry(kUIStrings, id);
    if (!text)
        text = LoadStringResource(id);
    // An id that neither table knows gives an empty string, since std::string cannot be built from
    // a null pointer.
    return text ? text : "";
}

std::string FormatUIString(int32_t id, std::string_view argument)
{
    std::array<std::string_view, 1> arguments { argument };
    return FillMessageText(LoadUIString(id), arguments);
}

} // namespace orbisk::control
