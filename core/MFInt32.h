/*
 * A list of 32-bit integers on top of MultiValueArray, with scalar access added to the base's
 * pointer forms. The constructor that takes only a count is explicit, so a plain integer is not
 * silently converted into a list of zeros.
 */
#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFInt32 final : public MultiValueArray<MFInt32, int32_t, 1, kMFInt32> {
public:
    MFInt32() = default;
    MFInt32(const int32_t* values, int32_t count)
        : MultiValueArray<MFInt32, int32_t, 1, kMFInt32>(values, count)
    {
    }
    // count elements, all 0.
    explicit MFInt32(int32_t count)
        : MultiValueArray<MFInt32, int32_t, 1, kMFInt32>(count)
    {
    }
    // An edit event carrying one element.
    MFInt32(int32_t editOp, int32_t editIndex, int32_t value)
        : MultiValueArray<MFInt32, int32_t, 1, kMFInt32>(editOp, editIndex, &value)
    {
    }
    MFInt32(const MFInt32& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    // Element i; 0 when i is out of range.
    int32_t Get1Value(int32_t i) const { return InRange(i) ? m_items[Offset(i)] : 0; }
    using MultiValueArray<MFInt32, int32_t, 1, kMFInt32>::Set1Value;
    // The inner call passes a pointer and so reaches the base overload, not this one again.
    void Set1Value(int32_t i, int32_t value) { Set1Value(i, &value); }
};

} // namespace orbisk
