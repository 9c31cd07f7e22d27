#pragma once

#include "script/VsArray.h"

#include <cstdint>

namespace orbisk {

// The script form of the nine multiple-value field types. Elements are what the constructors,
// growing and the field conversions put there (SF objects, String objects, numbers or integers);
// a script may store anything, and the conversion to a field value decides whether it fits.
// Browser thread only.
template <int32_t kClassId> class VsMFObject final : public VsArray {
public:
    // An empty array whose one named property is its "toString" method.
    VsMFObject();

    int32_t GetClassId() const override { return kClassId; }
    bool IsA(int32_t id) const override { return id == kClassId || VsArray::IsA(id); }
    // A copy with its own element objects.
    VsObject* NewInstance() const override;
    VsValue NewDefaultElement() const override;
};

using VsMFColor = VsMFObject<kVsClassMFColor>;
using VsMFFloat = VsMFObject<kVsClassMFFloat>;
using VsMFInt32 = VsMFObject<kVsClassMFInt32>;
using VsMFNode = VsMFObject<kVsClassMFNode>;
using VsMFRotation = VsMFObject<kVsClassMFRotation>;
using VsMFString = VsMFObject<kVsClassMFString>;
using VsMFVec2f = VsMFObject<kVsClassMFVec2f>;
using VsMFVec3f = VsMFObject<kVsClassMFVec3f>;
using VsMFTime = VsMFObject<kVsClassMFTime>;

extern template class VsMFObject<kVsClassMFColor>;
extern template class VsMFObject<kVsClassMFFloat>;
extern template class VsMFObject<kVsClassMFInt32>;
extern template class VsMFObject<kVsClassMFNode>;
extern template class VsMFObject<kVsClassMFRotation>;
extern template class VsMFObject<kVsClassMFString>;
extern template class VsMFObject<kVsClassMFVec2f>;
extern template class VsMFObject<kVsClassMFVec3f>;
extern template class VsMFObject<kVsClassMFTime>;

} // namespace orbisk
