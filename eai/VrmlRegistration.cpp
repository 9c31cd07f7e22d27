/*
 * Writes and removes the type library's registry entries, and answers type information from tables
 * compiled into the program rather than from a library file. Registration walks the class,
 * callback and extra interface lists and writes a name and a library reference per interface;
 * removal walks the same lists. Loading checks that the version key is there, then hands out an
 * object that builds a description for each request, putting a class together from its class entry
 * and the dispatch tables of its interfaces. Registration therefore has to come before loading,
 * though none of the described content is read from the registry.
 */
#include "eai/VrmlRegistration.h"

#include "eai/VrmlClassTable.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"

#include <new>
#include <span>
#include <string>

namespace orbisk {

namespace {

std::string InterfaceKey(const IID& iid)
{
    return "Interface\\" + FormatGuid(iid);
}
std::string LibraryKey()
{
    return "TypeLib\\" + FormatGuid(kVrmlLibraryId);
}

// The TypeLib subkey ties the interface to kVrmlLibraryId and version 1.0, the version under which
// RegisterTypeLibrary writes the library key; the two have to change together.
void RegisterInterface(RegistryEdit& edit, const IID& iid, std::string_view name)
{
    const std::string key = InterfaceKey(iid);
    edit.SetString(RegistryRoot::ClassesRoot, key, "Name", name);
    edit.SetString(
        RegistryRoot::ClassesRoot, key + "\\TypeLib", "Library", FormatGuid(kVrmlLibraryId));
    edit.SetString(RegistryRoot::ClassesRoot, key + "\\TypeLib", "Version", "1.0");
}

bool DeleteInterface(RegistryEdit& edit, const IID& iid)
{
    return edit.DeleteKey(RegistryRoot::ClassesRoot, InterfaceKey(iid));
}

// The classes that list interfaces after their default one.
struct FurtherInterfaces {
    std::string_view className;
    std::span<const IID* const> iids;
};
// DescribeClass appends these after the default interface in this order. Each has to be a Dual
// interface, since an IID without a table makes the whole class description fail.
constexpr const IID* kBrowserInterfaces[] = { &IVrmlViewport::kIid, &IVrmlSimulationControl::kIid,
    &IVrmlCamera::kIid, &IVrmlRenderControl::kIid, &IVrmlUI::kIid, &IVrmlPicker::kIid,
    &IVrmlObjectFactory::kIid };
constexpr const IID* kNodeInterfaces[]
    = { &IVrmlNodeInfo::kIid, &IVrmlNodeUserData::kIid, &IVrmlNodeTransform::kIid };
// Compared with VrmlClassEntry::name, which has no Vrml prefix. A class not listed here is
// described with just its default interface and its events.
constexpr FurtherInterfaces kFurtherInterfaces[] = {
    { "Browser", kBrowserInterfaces },
    { "Node", kNodeInterfaces },
};

// Field tables first, then browser tables. Custom interfaces such as IVrmlProxy are in neither, so
// they give null.
const DispatchInterface* FindDualInterface(const IID& iid)
{
    const DispatchInterface* table = FindVrmlInterface(iid);
    return table ? table : FindVrmlBrowserInterface(iid);
}

HRESULT AddInterface(
    TypeInfoDescription& description, TypeInfoDescription implemented, int32_t flags)
{
    ITypeInfo* made = nullptr;
    if (const HRESULT result = CreateTypeInfo(std::move(implemented), &made); Failed(result))
        return result;
    // Adopt takes over the reference that CreateTypeInfo returned, so no Release follows here.
    description.implemented.push_back({ RefPtr<ITypeInfo>::Adopt(made), flags });
    return S_OK;
}

HRESULT AddDualInterface(TypeInfoDescription& description, const IID& iid, int32_t flags)
{
    const DispatchInterface* table = FindDualInterface(iid);
    // Every described class's interfaces are in the tables; a test walks the class table.
    if (!table)
        return TYPE_E_ELEMENTNOTFOUND;
    return AddInterface(description, DescribeDispatchInterface(*table), flags);
}

// The entry Browser, for example, becomes VrmlBrowser with DVrmlBrowserEvents as its source. The
// first failure stays in result and skips the later steps, so the final CreateTypeInfo is reached
// only with a complete description.
HRESULT DescribeClass(const VrmlClassEntry& entry, ITypeInfo** out)
{
    const std::string name(entry.name);
    TypeInfoDescription description;
    description.iid = entry.clsid;
    description.kind = TKIND_COCLASS;
    description.name = "Vrml" + name;
    description.docString = description.name + " Object";
    HRESULT result = AddDualInterface(description, entry.primaryIid, IMPLTYPEFLAG_FDEFAULT);
    for (const FurtherInterfaces& further : kFurtherInterfaces) {
        if (further.className != entry.name)
            continue;
        for (const IID* iid : further.iids)
            if (Succeeded(result))
                result = AddDualInterface(description, *iid, 0);
    }
    if (Succeeded(result)) {
        TypeInfoDescription events;
        events.iid = entry.eventsDiid;
        events.name = "DVrml" + name + "Events";
        events.docString = "Event interface for " + description.docString;
        result = AddInterface(
            description, std::move(events), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    }
    if (Failed(result))
        return result;
    return CreateTypeInfo(std::move(description), out);
}

// Made anew for each load: nothing in it changes.
class VrmlTypeLib final : public ComObject<ITypeLib> {
public:
    // Tries class CLSIDs before interface IIDs. The CLSID of a private class falls through to the
    // interface search, and a GUID found in neither leaves the caller's pointer null.
    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        for (const VrmlClassEntry& entry : GetVrmlClassTable())
            if (entry.clsid == guid && !IsPrivateVrmlClass(entry))
                return DescribeClass(entry, out);
        if (const DispatchInterface* table = FindDualInterface(guid))
            return CreateTypeInfo(DescribeDispatchInterface(*table), out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
};

} // namespace

void RegisterTypeLibrary()
{
    RegistryEdit edit;
    const std::string library = LibraryKey() + "\\1.0";
    edit.SetString(RegistryRoot::ClassesRoot, library, "Name", kVrmlLibraryName);
    edit.SetString(RegistryRoot::ClassesRoot, library, "Help", kVrmlLibraryHelp);
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
        // A private class gets neither its interface nor its events registered, in line with
        // GetTypeInfoOfGuid, which does not describe it.
        if (IsPrivateVrmlClass(entry))
            continue;
        const std::string name(entry.name);
        RegisterInterface(edit, entry.primaryIid, "IVrml" + name);
        RegisterInterface(edit, entry.eventsDiid, "DVrml" + name + "Events");
    }
    for (const VrmlCallbackInterface& callback : GetVrmlCallbackInterfaces()) {
        const std::string name(callback.name);
        RegisterInterface(edit, callback.iid, "IVrml" + name);
        RegisterInterface(edit, callback.eventsDiid, "DVrml" + name + "Events");
    }
    for (const VrmlExtraInterface& extra : GetVrmlExtraInterfaces())
        if (!extra.isPrivate)
            RegisterInterface(edit, extra.iid, extra.name);
    (void)edit.Commit();
}

void UnregisterInterfaces()
{
    RegistryEdit edit;
    for (const VrmlClassEntry& entry : GetVrmlClassTable())
        if (DeleteInterface(edit, entry.primaryIid))
            DeleteInterface(edit, entry.eventsDiid);
    for (const VrmlCallbackInterface& callback : GetVrmlCallbackInterfaces())
        if (DeleteInterface(edit, callback.iid))
            DeleteInterface(edit, callback.eventsDiid);
    for (const VrmlExtraInterface& extra : GetVrmlExtraInterfaces())
        DeleteInterface(edit, extra.iid);
    (void)edit.Commit();
}

void UnregisterTypeLibrary()
{
    (void)Registry::DeleteKey(RegistryRoot::ClassesRoot, LibraryKey());
}

HRESULT LoadRegisteredTypeLibrary(uint16_t majorVersion, ITypeLib** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Version 1 gives the 1.0 key that RegisterTypeLibrary writes; another major version names a
    // key it does not write and ends as not registered.
    const std::string version = LibraryKey() + "\\" + std::to_string(majorVersion) + ".0";
    if (!Registry::KeyExists(RegistryRoot::ClassesRoot, version))
        return TYPE_E_LIBNOTREGISTERED;
    auto* library = new (std::nothrow) VrmlTypeLib();
    if (!library)
        return E_OUTOFMEMORY;
    // This reference belongs to the caller, who gives it up with Release.
    library->AddRef();
    *out = library;
    return S_OK;
}

} // namespace orbisk
