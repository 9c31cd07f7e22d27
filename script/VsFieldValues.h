#pragma once

#include "script/VsValue.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class FieldValue;

// The script value of a field value; undefined for a type that has no script form yet.
VsValue FieldToVsValue(const FieldValue* value);
// A field value of that type from a script value; null when the value does not convert.
std::unique_ptr<FieldValue> VsValueToField(const VsValue& value, int32_t fieldType);

} // namespace orbisk
