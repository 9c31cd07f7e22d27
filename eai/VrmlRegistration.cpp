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

} // namespace

void RegisterTypeLibrary()
{
    RegistryEdit edit;
    const std::string library = LibraryKey() + "\\1.0";
    edit.SetString(RegistryRoot::ClassesRoot, library, "Name", kVrmlLibraryName);
    edit.SetString(RegistryRoot::ClassesRoot, library, "Help", kVrmlLibraryHelp);
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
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

} // namespace orbisk
