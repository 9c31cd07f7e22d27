/*
 * A list of two-float elements; FloatVectorArray supplies storage and constructors.
 */
#pragma once

#include "core/FloatVectorArray.h"

namespace orbisk {

class MFVec2f final : public FloatVectorArray<MFVec2f, 2, kMFVec2f> {
public:
    using FloatVectorArray::FloatVectorArray;
};

} // namespace orbisk
