/*
 * A list of doubles on top of MultiValueArray. Single values go to the base by address, and the
 * getter checks the index before it reads m_items.
 */
#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFTime final : public MultiValueArray<MFTime, double, 1, kMFTime> {
public:
    MFTime() = default;
    MFTime(const double* values, int32_t count)
        : MultiValueArray<MFTime, double, 1, kMFTime>(values, count)
    {
    }
    // An edit event carrying one element.
    MFTime(int32_t editOp, int32_t editIndex, double value)
        : MultiValueArray<MFTime, double, 1, kMFTime>(editOp, editIndex, &value)
    {
    }
    MFTime(const MFTime& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    // Element i; 0 when i is out of range.
    double Get1Value(int32_t i) const { return InRange(i) ? m_items[Offset(i)] : 0; }
    using MultiValueArray<MFTime, double, 1, kMFTime>::Set1Value;
    // The base's pointer overload, kept visible by the using-declaration above, does the storing;
    // value only has to live until that call returns.
    void Set1Value(int32_t i, double value) { Set1Value(i, &value); }
};

} // namespace orbisk
