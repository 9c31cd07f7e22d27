#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFVec3f final : public MultiValueArray<MFVec3f, float, 3, kMFVec3f> {
public:
    MFVec3f() = default;
    // count floats, 3 per element.
    MFVec3f(const float* values, int32_t count)
        : MultiValueArray<MFVec3f, float, 3, kMFVec3f>(values, count)
    {
    }
    // count floats, all 0.
    explicit MFVec3f(int32_t count)
        : MultiValueArray<MFVec3f, float, 3, kMFVec3f>(count)
    {
    }
    // An edit event carrying one element.
    MFVec3f(int32_t editOp, int32_t editIndex, const float* element)
        : MultiValueArray<MFVec3f, float, 3, kMFVec3f>(editOp, editIndex, element)
    {
    }
    MFVec3f(int32_t editOp, int32_t editIndex, float x, float y, float z);
    MFVec3f(const MFVec3f& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    using MultiValueArray<MFVec3f, float, 3, kMFVec3f>::Get1Value;
    void Get1Value(int32_t i, float& x, float& y, float& z) const;
    using MultiValueArray<MFVec3f, float, 3, kMFVec3f>::Set1Value;
    void Set1Value(int32_t i, float x, float y, float z);
};

} // namespace orbisk
