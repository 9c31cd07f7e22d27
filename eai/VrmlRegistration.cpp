#include "eai/VrmlRegistration.h"

#include "eai/VrmlClassTable.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/registry/Registry.h"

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

void RegisterInterface(const IID& iid, std::string_view name)
{
    const std::string key = InterfaceKey(iid);
    (void)Registry::SetString(RegistryRoot::ClassesRoot, key, "Name", name);
    (void)Registry::SetString(
        RegistryRoot::ClassesRoot, key + "\\TypeLib", "Library", FormatGuid(kVrmlLibraryId));
    (void)Registry::SetString(RegistryRoot::ClassesRoot, key + "\\TypeLib", "Version", "1.0");
}

bool DeleteInterface(const IID& iid)
{
    return Registry::DeleteKey(RegistryRoot::ClassesRoot, InterfaceKey(iid));
}

} // namespace

void RegisterTypeLibrary()
{
    const std::string library = LibraryKey() + "\\1.0";
    (void)Registry::SetString(RegistryRoot::ClassesRoot, library, "Name", kVrmlLibraryName);
    (void)Registry::SetString(RegistryRoot::ClassesRoot, library, "Help", kVrmlLibraryHelp);
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
        if (IsPrivateVrmlClass(entry))
            continue;
        const std::string name(entry.name);
        RegisterInterface(entry.primaryIid, "IVrml" + name);
        RegisterInterface(entry.eventsDiid, "DVrml" + name + "Events");
    }
    for (const VrmlCallbackInterface& callback : GetVrmlCallbackInterfaces()) {
        const std::string name(callback.name);
        RegisterInterface(callback.iid, "IVrml" + name);
        RegisterInterface(callback.eventsDiid, "DVrml" + name + "Events");
    }
    for (const VrmlExtraInterface& extra : GetVrmlExtraInterfaces())
        if (!extra.isPrivate)
            RegisterInterface(extra.iid, extra.name);
}

void UnregisterInterfaces()
{
    for (const VrmlClassEntry& entry : GetVrmlClassTable())
        if (DeleteInterface(entry.primaryIid))
            DeleteInterface(entry.eventsDiid);
    for (const VrmlCallbackInterface& callback : GetVrmlCallbackInterfaces())
        if (DeleteInterface(callback.iid))
            DeleteInterface(callback.eventsDiid);
    for (const VrmlExtraInterface& extra : GetVrmlExtraInterfaces())
        DeleteInterface(extra.iid);
}

void UnregisterTypeLibrary()
{
    (void)Registry::DeleteKey(RegistryRoot::ClassesRoot, LibraryKey());
}

} // namespace orbisk
