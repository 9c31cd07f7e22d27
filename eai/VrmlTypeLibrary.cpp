/*
 * Turns the header's interface lists into constant dispatch tables at compile time and looks them
 * up by IID. A Dual interface gets a method array, a table that points to its base's table and a
 * Table() accessor, all by expanding the same list with different macros; a Custom interface
 * expands to nothing. Since a table names its base's table, the expansion depends on bases
 * standing first in the lists. The two find functions scan separate arrays, one for the field
 * interfaces and one for the browser interfaces.
 */
#include "eai/VrmlTypeLibrary.h"

#include <iterator>

namespace orbisk {

namespace {

// Within one interface and the ones it derives from, a dispatch id or a name means one method.
constexpr bool MembersAreDistinct(const DispatchInterface& table)
{
    // A chain can hold 64 methods at most, own and inherited together; one more makes the check,
    // and with it the static_assert, fail.
    std::string_view names[64];
    DISPID ids[64];
    size_t count = 0;
    for (const DispatchInterface* level = &table; level; level = level->base) {
        for (const DispatchMethod& method : level->methods) {
            for (size_t i = 0; i < count; ++i)
                if (ids[i] == method.id || names[i] == method.name)
                    return false;
            if (count == std::size(ids))
                return false;
            names[count] = method.name;
            ids[count++] = method.id;
        }
    }
    return true;
}

// Ends the base chain: a table whose base is IDispatch gets null here. IUnknown has no such
// constant, so a Dual interface cannot derive from it directly.
constexpr const DispatchInterface* kBase_IDispatch = nullptr;

// Self is the interface named in the enclosing table namespace. #params keeps the parameter text
// with its parentheses, for example "(int32_t index)" for Delete.
#define ORBISK_VRML_TABLE_ENTRY(method, id, params)                                                \
    DispatchMethod { #method, id, &dispatch::MethodThunk<&Self::method>::Call,                     \
        dispatch::MethodThunk<&Self::method>::kParams, #params },
#define ORBISK_VRML_TABLE_Custom(name, base)
// The empty first entry keeps the array valid for an interface without methods of its own:
// IVrmlConstField has one entry, and its span, starting at kMethods + 1, has length 0.
#define ORBISK_VRML_TABLE_Dual(name, base)                                                         \
    namespace table_##name                                                                         \
    {                                                                                              \
        using Self = name;                                                                         \
        constexpr DispatchMethod kMethods[]                                                        \
            = { DispatchMethod {}, ORBISK_VRML_METHODS_##name(ORBISK_VRML_TABLE_ENTRY) };          \
    }                                                                                              \
    constexpr DispatchInterface kTable_##name { #name, &name::kIid, kBase_##base,                  \
        std::span<const DispatchMethod>(                                                           \
            table_##name::kMethods + 1, std::size(table_##name::kMethods) - 1) };                  \
    [[maybe_unused]] constexpr const DispatchInterface* kBase_##name = &kTable_##name;             \
    static_assert(MembersAreDistinct(kTable_##name));
#define ORBISK_VRML_TABLE(name, base, iid, kind) ORBISK_VRML_TABLE_##kind(name, base)
ORBISK_VRML_INTERFACES(ORBISK_VRML_TABLE)
ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_TABLE)

#define ORBISK_VRML_LIST_Custom(name)
#define ORBISK_VRML_LIST_Dual(name) &kTable_##name,
#define ORBISK_VRML_LIST(name, base, iid, kind) ORBISK_VRML_LIST_##kind(name)
constexpr const DispatchInterface* kFieldTables[] = { ORBISK_VRML_INTERFACES(ORBISK_VRML_LIST) };
constexpr const DispatchInterface* kBrowserTables[]
    = { ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_LIST) };

template <size_t N>
const DispatchInterface* FindTable(const DispatchInterface* const (&tables)[N], const IID& iid)
{
    for (const DispatchInterface* table : tables)
        if (*table->iid == iid)
            return table;
    return nullptr;
}

} // namespace

#define ORBISK_VRML_ACCESS_Custom(name)
// Custom interfaces get no body, so a call of their Table() does not link.
#define ORBISK_VRML_ACCESS_Dual(name)                                                              \
    const DispatchInterface& name::Table()                                                         \
    {                                                                                              \
        return kTable_##name;                                                                      \
    }
#define ORBISK_VRML_ACCESS(name, base, iid, kind) ORBISK_VRML_ACCESS_##kind(name)
ORBISK_VRML_INTERFACES(ORBISK_VRML_ACCESS)
ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_ACCESS)

const DispatchInterface* FindVrmlInterface(const IID& iid)
{
    return FindTable(kFieldTables, iid);
}

const DispatchInterface* FindVrmlBrowserInterface(const IID& iid)
{
    return FindTable(kBrowserTables, iid);
}

} // namespace orbisk
