#pragma once

#include "script/VsValue.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class FieldValue;
class VsObject;

// A new field value of that type from a script value; null when the value does not convert.
std::unique_ptr<FieldValue> VsValueToField(int32_t fieldType, const VsValue& value);
// Updates target in place to stand for field (of type fieldType). An SF or MF object target
// already holds is reused, so that a script's reference to it sees the new value; new objects
// take holder (the program, or the SFNode object whose field it is) as owner. A null field or
// an unknown type leaves target unchanged.
void FieldToVsValue(VsObject* holder, int32_t fieldType, const FieldValue* field, VsValue& target);

} // namespace orbisk
