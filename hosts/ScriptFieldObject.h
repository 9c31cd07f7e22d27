#pragma once

#include "hosts/ScriptValueInterfaces.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class FieldValue;

// The field values of a JScript Script as the script sees them: SFBool, SFFloat, SFInt32,
// SFString and SFTime as plain variants, every other type (but SFImage) as a script-visible
// object holding its own value, with its components, length, elements, a constructor and
// "toString" by name. An object bound to an owner (a Script field or eventOut, or an element of a
// multiple value) reads its value from the owner before every access and writes it back after
// every change. Browser thread, inside the engine's calls.

// Fills result (cleared first); never takes value over. A null value gives VT_EMPTY.
void FieldValueToScriptValue(IVrmlScriptHost* host, int32_t fieldType, const FieldValue* value,
    IVrmlScriptValueContainer* owner, int32_t key, VARIANT* result);
// A new value of that type, or null when the variant does not convert.
std::unique_ptr<FieldValue> ScriptValueToFieldValue(
    IVrmlScriptHost* host, int32_t fieldType, const VARIANT& value);
// Converts to the wanted type (VT_I4, VT_R4, VT_R8, VT_BOOL or VT_BSTR) by the script language's
// rules; dest is VT_EMPTY on failure.
bool CoerceScriptValue(IVrmlScriptHost* host, const VARIANT& source, VARTYPE wanted, VARIANT* dest);

// A new unbound object over value (one reference for the caller); null for the types without
// one (the plain ones and SFImage).
IDispatch* NewScriptFieldObject(IVrmlScriptHost* host, std::unique_ptr<FieldValue> value);

// A member name as GetIDsOfNames receives it (zero-terminated UTF-16, not a BSTR) in UTF-8.
std::string DispatchNameToString(const char16_t* name);

// The most elements a script's multiple value may have or reach by index: beyond it an index is
// not a member and a length is refused. Every access copies the whole value to and from its
// owner, so the bound keeps one script call's native work within reach of its time budget.
inline constexpr int32_t kMaxScriptElements = 1 << 20;

} // namespace orbisk
