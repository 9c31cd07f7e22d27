/*
 * A list of single floats on top of MultiValueArray. The scalar constructor and setter pass the
 * address of their argument to the base's pointer forms.
 */
#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFFloat final : public MultiValueArray<MFFloat, float, 1, kMFFloat> {
public:
    MFFloat() = default;
    MFFloat(const float* values, int32_t count)
        : MultiValueArray<MFFloat, float, 1, kMFFloat>(values, count)
    {
    }
    // An edit event carrying one element.
    MFFloat(int32_t editOp, int32_t editIndex, float value)
        : MultiValueArray<MFFloat, float, 1, kMFFloat>(editOp, editIndex, &value)
    {
    }
    MFFloat(const MFFloat& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    // Element i; 0 when i is out of range.
    float Get1Value(int32_t i) const { return InRange(i) ? m_items[Offset(i)] : 0; }
    using MultiValueArray<MFFloat, float, 1, kMFFloat>::Set1Value;
    // Needs the using-declaration above: without it this overload would hide the base's pointer
    // version and the inner call would not compile.
    void Set1Value(int32_t i, float value) { Set1Value(i, &value); }
};

} // namespace orbisk
