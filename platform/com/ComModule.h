#pragma once

#include "platform/com/ComTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

// The module's own bookkeeping: how many of the objects it made are alive, and which classes it
// can make. Any thread.
class ComModule {
public:
    // Every object the module makes counts itself in while it lives.
    static void ObjectMade();
    static void ObjectGone();
    static int32_t LiveObjects();
    static void LockServer(bool lock);

    // S_OK when the module may be unloaded: no object it made is alive and nobody holds it
    // locked; S_FALSE otherwise.
    static HRESULT CanUnloadNow();
};

// The in-process class registry. A class is registered in the settings store under
// HKEY_CLASSES_ROOT\CLSID\{class id} (its name and, under InprocServer32, the module that serves
// it) and made through the class factory that the module registered in the process.
class ComClassRegistry {
public:
    static bool RegisterServer(const CLSID& clsid, std::string_view name, std::string_view module);
    // Removes the class's key and everything below it; false when it was not registered.
    static bool UnregisterServer(const CLSID& clsid);
    static bool IsRegistered(const CLSID& clsid);
    static std::string ClassKey(const CLSID& clsid);

    // The registry holds a reference to the factory until the class is revoked.
    [[nodiscard]] static HRESULT RegisterClassObject(const CLSID& clsid, IClassFactory* factory);
    [[nodiscard]] static HRESULT RevokeClassObject(const CLSID& clsid);
};

// REGDB_E_CLASSNOTREG for a class the settings store does not list, CLASS_E_CLASSNOTAVAILABLE for
// one whose factory is not in the process; else what the factory answers.
[[nodiscard]] HRESULT CoCreateInstance(
    const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);

} // namespace orbisk
