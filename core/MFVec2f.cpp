/*
 * Lets callers pass x and y separately where the pointer overloads take two floats, and writes the
 * list as text or binary.
 */
#include "core/MFVec2f.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <array>

namespace orbisk {

MFVec2f::MFVec2f(int32_t editOp, int32_t editIndex, float x, float y)
    : MFVec2f(editOp, editIndex, std::array<float, 2> { x, y }.data())
{
}

void MFVec2f::Get1Value(int32_t i, float& x, float& y) const
{
    float element[2];
    Get1Value(i, element);
    x = element[0];
    y = element[1];
}

void MFVec2f::Set1Value(int32_t i, float x, float y)
{
    const float element[2] = { x, y };
    Set1Value(i, element);
}

void MFVec2f::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloatElements(text, context, GetItems(), GetCount(), 2);
}

void MFVec2f::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    // The count written is in elements, with two floats following for each: (1, 2) and (3, 4) give
    // 2, then 1, 2, 3, 4.
    for (int32_t i = 0; i < GetCount(); ++i)
        for (int k = 0; k < 2; ++k)
            writer.WriteFloat(ElementAt(i)[k]);
}

} // namespace orbisk
