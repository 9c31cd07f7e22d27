#include "control/ui/UIStrings.h"

#include "runtime/StringTable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace orbisk::control {

namespace {

struct UIString {
    int32_t id;
    const char* text;
};

// Sorted by id.
constexpr UIString kUIStrings[] = {
    { kStrHomePageUrl, "https://www.verandel.example/orbisk/" },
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

static_assert(std::is_sorted(std::begin(kUIStrings), std::end(kUIStrings),
                  [](const UIString& a, const UIString& b) { return a.id < b.id; }),
    "the viewer's texts are sorted by id");

} // namespace

std::string LoadUIString(int32_t id)
{
    auto found = std::lower_bound(std::begin(kUIStrings), std::end(kUIStrings), id,
        [](const UIString& entry, int32_t key) { return entry.id < key; });
    if (found != std::end(kUIStrings) && found->id == id)
        return found->text;
    const char* text = LoadStringResource(id);
    return text ? text : "";
}

std::string FormatUIString(int32_t id, std::string_view argument)
{
    std::array<std::string_view, 1> arguments { argument };
    return FillMessageText(LoadUIString(id), arguments);
}

} // namespace orbisk::control
