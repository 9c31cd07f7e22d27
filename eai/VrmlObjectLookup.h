#pragma once

#include "bridge/BridgeObject.h"
#include "eai/VrmlClassTable.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/RefPtr.h"

#include <string_view>

namespace orbisk {

// The first of the interfaces whose IID (or a base's IID) is asked for, as that interface of
// self; null when none is.
template <typename... Interfaces, typename Self> void* FindInterfaceOf(Self* self, const IID& iid)
{
    void* found = nullptr;
    ((found = found ? found : (iid == Interfaces::kIid ? static_cast<Interfaces*>(self) : nullptr)),
        ...);
    return found;
}

// The class-table row of a class-table name; the rows of this library's classes always exist.
inline const VrmlClassEntry& VrmlClassRow(std::string_view name)
{
    return *FindVrmlClass(name);
}

} // namespace orbisk

namespace orbisk {

// The bridge object of kind T that a host object of this library has bound; null for a null or
// foreign object (one that does not answer IVrmlProxy) and for one bound to another kind. The
// object keeps the bridge object while the caller holds the object; the reference is the caller's.
template <typename T> RefPtr<T> BoundOf(IUnknown* object)
{
    void* binding = nullptr;
    if (!object || Failed(object->QueryInterface(IVrmlProxy::kIid, &binding)))
        return nullptr;
    auto* proxy = static_cast<IVrmlProxy*>(binding);
    VrmlBoundObject* bound = nullptr;
    RefPtr<T> typed;
    if (Succeeded(proxy->Get(&bound)))
        typed = RefPtr<T>(BridgeCast<T>(bound));
    proxy->Release();
    return typed;
}

} // namespace orbisk
