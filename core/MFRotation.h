#pragma once

#include "core/FloatVectorArray.h"

namespace orbisk {

class MFRotation final : public FloatVectorArray<MFRotation, 4, kMFRotation> {
public:
    using FloatVectorArray::FloatVectorArray;

    // Each rotation as the binary reader takes it: the axis scaled by the angle.
    void WriteBinary(BinaryWriter& writer) const override;
};

} // namespace orbisk
