/*
 * A list of three-float elements; FloatVectorArray supplies storage and constructors.
 */
#pragma once

#include "core/FloatVectorArray.h"

namespace orbisk {

class MFVec3f final : public FloatVectorArray<MFVec3f, 3, kMFVec3f> {
public:
    using FloatVectorArray::FloatVectorArray;
};

} // namespace orbisk
