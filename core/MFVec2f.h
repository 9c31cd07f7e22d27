#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFVec2f final : public MultiValueArray<MFVec2f, float, 2, kMFVec2f> {
public:
    MFVec2f() = default;
    // count floats, 2 per element.
    MFVec2f(const float* values, int32_t count)
        : MultiValueArray<MFVec2f, float, 2, kMFVec2f>(values, count)
    {
    }
    // An edit event carrying one element.
    MFVec2f(int32_t editOp, int32_t editIndex, const float* element)
        : MultiValueArray<MFVec2f, float, 2, kMFVec2f>(editOp, editIndex, element)
    {
    }
    MFVec2f(int32_t editOp, int32_t editIndex, float x, float y);
    MFVec2f(const MFVec2f& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    using MultiValueArray<MFVec2f, float, 2, kMFVec2f>::Get1Value;
    void Get1Value(int32_t i, float& x, float& y) const;
    using MultiValueArray<MFVec2f, float, 2, kMFVec2f>::Set1Value;
    void Set1Value(int32_t i, float x, float y);
};

} // namespace orbisk
