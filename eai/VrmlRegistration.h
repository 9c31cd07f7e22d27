#pragma once

#include "platform/com/TypeInfo.h"

#include <cstdint>

namespace orbisk {

// The type library's entries in the settings store (HKEY_CLASSES_ROOT): the library under
// TypeLib\{library id}\1.0 and each interface it describes under Interface\{IID}. Failures to
// write are not reported: the library then is simply not registered.
void RegisterTypeLibrary();
// Removes the Interface keys of every class's primary interface and events dispinterface (the
// latter only where the former was there), of the callback interfaces and of the browser's and
// node's further interfaces; keys that are missing are skipped. The library's own key stays.
void UnregisterInterfaces();
// Removes the library's own key.
void UnregisterTypeLibrary();

// The library as registered for that major version, with a reference for the caller:
// TYPE_E_LIBNOTREGISTERED while it is not. It answers the type information of every class it
// describes by CLSID (the class with its interfaces, the default one first and its events
// dispinterface as the default source) and of every dual interface by IID.
[[nodiscard]] HRESULT LoadRegisteredTypeLibrary(uint16_t majorVersion, ITypeLib** out);

} // namespace orbisk
