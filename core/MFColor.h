/*
 * A list of three-float elements; FloatVectorArray supplies storage and constructors.
 */
#pragma once

#include "core/FloatVectorArray.h"

namespace orbisk {

class MFColor final : public FloatVectorArray<MFColor, 3, kMFColor> {
public:
    using FloatVectorArray::FloatVectorArray;
};

} // namespace orbisk
