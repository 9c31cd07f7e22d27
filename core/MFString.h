#pragma once

#include "core/MultiValueArray.h"
#include "core/String.h"

namespace orbisk {

class MFString final : public MultiValueArray<MFString, String, 1, kMFString> {
public:
    MFString() = default;
    // Copies count texts; a null text gives an empty one.
    MFString(const char* const* texts, int32_t count);
    // An edit event carrying one text.
    MFString(int32_t editOp, int32_t editIndex, const char* text);
    MFString(const MFString& other) = default;

    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;

    // Text i; null when i is out of range.
    const char* Get1Value(int32_t i) const
    {
        return InRange(i) ? m_items[Offset(i)].CStr() : nullptr;
    }
    // Stores a copy of text as element i, growing the value with empty texts first when needed.
    void Set1Value(int32_t i, const char* text);
    // Replaces every element by copies of count texts.
    void SetValues(const char* const* texts, int32_t count);
};

} // namespace orbisk
