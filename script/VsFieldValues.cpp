/*
 * Carries values between script and node fields, choosing by field type in both directions. Simple
 * types are converted here, while vectors, colors, rotations, images, nodes and the MF types go on
 * to helpers that work on script objects. Towards a field, failure shows as null; towards script,
 * a null field or a wrong type leaves the target as it was. A type added to one switch needs its
 * case in the other.
 */
#include "script/VsFieldValues.h"

#include "core/FieldTypes.h"
#include "core/FieldValue.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "script/VsLibrary.h"
#include "script/VsObject.h"

namespace orbisk {

std::unique_ptr<FieldValue> VsValueToField(int32_t fieldType, const VsValue& value)
{
    switch (fieldType) {
    case kSFBool: {
        // An undefined result means the value did not convert, and that becomes null here; the
        // number and string cases below use the same test.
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
        // SFTime keeps the full double, while SFFloat rounds to single precision: 0.1 is stored as
        // about 0.100000001.
        if (fieldType == kSFTime)
            return std::make_unique<SFTime>(converted.GetNumber());
        return std::make_unique<SFFloat>(static_cast<float>(converted.GetNumber()));
    }
    case kSFString: {
        const VsValue converted = value.ConvertTo(kVsString);
        return converted.IsUndefined() ? nullptr
                                       : std::make_unique<SFString>(converted.GetString().CStr());
    }
    case kSFColor:
    case kSFImage:
    case kSFNode:
    case kSFRotation:
    case kSFVec2f:
    case kSFVec3f:
        return VsSFObjectToField(fieldType, value);
    case kMFColor:
    case kMFFloat:
    case kMFInt32:
    case kMFNode:
    case kMFRotation:
    case kMFString:
    case kMFVec2f:
    case kMFVec3f:
    case kMFTime:
        return VsMFToField(fieldType, value);
    default:
        return nullptr;
    }
}

void FieldToVsValue(VsObject* holder, int32_t fieldType, const FieldValue* field, VsValue& target)
{
    // The casts below rely on this type check, since they trust fieldType for the field's real
    // class.
    if (!field || field->GetType() != fieldType)
        return;
    switch (fieldType) {
    case kSFBool:
        target = VsValue(static_cast<const SFBool*>(field)->GetValue());
        return;
    case kSFInt32:
        target = VsValue(static_cast<const SFInt32*>(field)->GetValue());
        return;
    case kSFFloat:
        target = VsValue(static_cast<double>(static_cast<const SFFloat*>(field)->GetValue()));
        return;
    case kSFTime:
        target = VsValue(static_cast<const SFTime*>(field)->GetValue());
        return;
    case kSFString: {
        const std::string_view text = static_cast<const SFString*>(field)->GetValue().View();
        // A string gets a new object on each update, so a script's reference to the earlier one
        // does not follow the field.
        target = VsValue(VsNewStringObject(text));
        return;
    }
    case kSFColor:
    case kSFImage:
    case kSFNode:
    case kSFRotation:
    case kSFVec2f:
    case kSFVec3f:
        VsSFObjectFromField(holder, fieldType, *field, target);
        return;
    case kMFColor:
    case kMFFloat:
    case kMFInt32:
    case kMFNode:
    case kMFRotation:
    case kMFString:
    case kMFVec2f:
    case kMFVec3f:
    case kMFTime:
        VsMFFromField(holder, fieldType, *field, target);
        return;
    default:
        return;
    }
}

} // namespace orbisk
