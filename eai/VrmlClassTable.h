#pragma once

#include "platform/com/ComTypes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

// One row per class of the authoring interface. The creator makes an object of the class for an
// outer object (null: an object of its own) and returns its nondelegating unknown with one
// reference; null for the classes that are not made through their row.
struct VrmlClassEntry {
    CLSID clsid;
    std::string_view name;
    IUnknown* (*creator)(IUnknown* outer) = nullptr;
    uint16_t majorVersion = 1;
    IID primaryIid;
    IID eventsDiid;
};

inline constexpr size_t kVrmlClassCount = 59;

// Row 0 "Field" to row 58 "JavaSupport", in the table's fixed order.
std::span<const VrmlClassEntry> GetVrmlClassTable();
// The row of that class-table name; null for none.
const VrmlClassEntry* FindVrmlClass(std::string_view name);

// The interfaces that hosts implement, with their events dispinterfaces.
struct VrmlCallbackInterface {
    std::string_view name;
    IID iid;
    IID eventsDiid;
};
std::span<const VrmlCallbackInterface> GetVrmlCallbackInterfaces();

// The interfaces of the browser and node objects beside their primary ones, and the browser's
// private one, which the type library does not describe.
struct VrmlExtraInterface {
    std::string_view name;
    IID iid;
    bool isPrivate = false;
};
std::span<const VrmlExtraInterface> GetVrmlExtraInterfaces();

// The rows whose classes the type library does not describe ("Stream", "ByteArray",
// "JavaSupport").
bool IsPrivateVrmlClass(const VrmlClassEntry& entry);

} // namespace orbisk
