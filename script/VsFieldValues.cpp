#include "script/VsFieldValues.h"

#include "core/FieldTypes.h"
#include "core/FieldValue.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SFTime.h"

namespace orbisk {

// FIXME: the SF and MF script objects come with the library; until then only the single scalar
// types have a script form.
VsValue FieldToVsValue(const FieldValue* value)
{
    if (!value)
        return VsValue();
    switch (value->GetType()) {
    case kSFBool:
        return VsValue(static_cast<const SFBool*>(value)->GetValue());
    case kSFInt32:
        return VsValue(static_cast<const SFInt32*>(value)->GetValue());
    case kSFFloat:
        return VsValue(static_cast<double>(static_cast<const SFFloat*>(value)->GetValue()));
    case kSFTime:
        return VsValue(static_cast<const SFTime*>(value)->GetValue());
    case kSFString:
        return VsValue(static_cast<const SFString*>(value)->GetValue().View());
    default:
        return VsValue();
    }
}

std::unique_ptr<FieldValue> VsValueToField(const VsValue& value, int32_t fieldType)
{
    switch (fieldType) {
    case kSFBool: {
        const VsValue converted = value.ConvertTo(kVsBoolean);
        return converted.IsUndefined() ? nullptr : std::make_unique<SFBool>(converted.GetBool());
    }
    case kSFInt32: {
        const VsValue converted = value.ConvertTo(kVsInteger);
        return converted.IsUndefined() ? nullptr : std::make_unique<SFInt32>(converted.GetInt());
    }
    case kSFFloat:
    case kSFTime: {
        const VsValue converted = value.ConvertTo(kVsNumber);
        if (converted.IsUndefined())
            return nullptr;
        if (fieldType == kSFTime)
            return std::make_unique<SFTime>(converted.GetNumber());
        return std::make_unique<SFFloat>(static_cast<float>(converted.GetNumber()));
    }
    case kSFString: {
        const VsValue converted = value.ConvertTo(kVsString);
        return converted.IsUndefined() ? nullptr
                                       : std::make_unique<SFString>(converted.GetString().CStr());
    }
    default:
        return nullptr;
    }
}

} // namespace orbisk
