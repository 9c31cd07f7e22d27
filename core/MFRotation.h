#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFRotation final : public MultiValueArray<MFRotation, float, 4, kMFRotation> {
public:
    MFRotation() = default;
    // count floats, 4 per element.
    MFRotation(const float* values, int32_t count)
        : MultiValueArray<MFRotation, float, 4, kMFRotation>(values, count)
    {
    }
    // An edit event carrying one element.
    MFRotation(int32_t editOp, int32_t editIndex, const float* element)
        : MultiValueArray<MFRotation, float, 4, kMFRotation>(editOp, editIndex, element)
    {
    }
    MFRotation(int32_t editOp, int32_t editIndex, float x, float y, float z, float angle);
    MFRotation(const MFRotation& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    using MultiValueArray<MFRotation, float, 4, kMFRotation>::Get1Value;
    void Get1Value(int32_t i, float& x, float& y, float& z, float& angle) const;
    using MultiValueArray<MFRotation, float, 4, kMFRotation>::Set1Value;
    void Set1Value(int32_t i, float x, float y, float z, float angle);
};

} // namespace orbisk
