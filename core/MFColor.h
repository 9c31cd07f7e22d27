#pragma once

#include "core/MultiValueArray.h"

namespace orbisk {

class MFColor final : public MultiValueArray<MFColor, float, 3, kMFColor> {
public:
    MFColor() = default;
    // count floats, 3 per element.
    MFColor(const float* values, int32_t count)
        : MultiValueArray<MFColor, float, 3, kMFColor>(values, count)
    {
    }
    // An edit event carrying one element.
    MFColor(int32_t editOp, int32_t editIndex, const float* element)
        : MultiValueArray<MFColor, float, 3, kMFColor>(editOp, editIndex, element)
    {
    }
    MFColor(int32_t editOp, int32_t editIndex, float r, float g, float b);
    MFColor(const MFColor& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    using MultiValueArray<MFColor, float, 3, kMFColor>::Get1Value;
    void Get1Value(int32_t i, float& r, float& g, float& b) const;
    using MultiValueArray<MFColor, float, 3, kMFColor>::Set1Value;
    void Set1Value(int32_t i, float r, float g, float b);
};

} // namespace orbisk
