#pragma once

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

} // namespace orbisk
