/*
 * Builds the constant dispatch tables of the browser-side interfaces by expanding one macro list,
 * ORBISK_VRML_BROWSER_INTERFACES, three times: for a method table per interface, for the list of
 * those tables, and for each interface's Table() accessor. The kind column decides what a row
 * yields, since Dual rows get all three and Custom rows expand to nothing.
 * FindVrmlBrowserInterface then searches the list by IID at run time.
 */
#include "eai/VrmlTypeLibrary.h"

#include <iterator>

namespace orbisk {

namespace {

// Within one interface, a dispatch id or a name means one method.
constexpr bool MembersAreDistinct(const DispatchInterface& table)
{
    for (size_t i = 0; i < table.methods.size(); ++i)
        for (size_t j = i + 1; j < table.methods.size(); ++j)
            if (table.methods[i].id == table.methods[j].id
                || table.methods[i].name == table.methods[j].name)
                return false;
    return true;
}

#define ORBISK_VRML_TABLE_ENTRY(method, id, params)                                                \
    DispatchMethod { #method, id, &dispatch::MethodThunk<&Self::method>::Call },
#define ORBISK_VRML_TABLE_Custom(name, base)
// The empty first entry keeps the array valid when an interface's method list is empty, as C++ has
// no zero-length arrays. The span skips it: three methods make an array of four and a span of
// three that starts at index 1. The namespace per interface keeps each Self and kMethods apart.
#define ORBISK_VRML_TABLE_Dual(name, base)                                                         \
    namespace table_##name                                                                         \
    {                                                                                              \
        using Self = name;                                                                         \
        constexpr DispatchMethod kMethods[]                                                        \
            = { DispatchMethod {}, ORBISK_VRML_METHODS_##name(ORBISK_VRML_TABLE_ENTRY) };          \
    }                                                                                              \
    constexpr DispatchInterface kTable_##name { #name, &name::kIid, nullptr,                       \
        std::span<const DispatchMethod>(                                                           \
            table_##name::kMethods + 1, std::size(table_##name::kMethods) - 1) };                  \
    static_assert(MembersAreDistinct(kTable_##name));
#define ORBISK_VRML_TABLE(name, base, iid, kind) ORBISK_VRML_TABLE_##kind(name, base)
ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_TABLE)

#define ORBISK_VRML_LIST_Custom(name)
#define ORBISK_VRML_LIST_Dual(name) &kTable_##name,
#define ORBISK_VRML_LIST(name, base, iid, kind) ORBISK_VRML_LIST_##kind(name)
constexpr const DispatchInterface* kAllTables[]
    = { ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_LIST) };

} // namespace

#define ORBISK_VRML_ACCESS_Custom(name)
#define ORBISK_VRML_ACCESS_Dual(name)                                                              \
    const DispatchInterface& name::Table()                                                         \
    {                                                                                              \
        return kTable_##name;                                                                      \
    }
#define ORBISK_VRML_ACCESS(name, base, iid, kind) ORBISK_VRML_ACCESS_##kind(name)
ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_ACCESS)

const DispatchInterface* FindVrmlBrowserInterface(const IID& iid)
{
    // A Custom interface has no table in the list, so its IID gives null just as an unknown one
    // does.
    for (const DispatchInterface* table : kAllTables)
        if (*table->iid == iid)
            return table;
    return nullptr;
}

} // namespace orbisk
