/*
 * Lets callers pass x, y and z separately where the pointer overloads take three floats, and
 * writes the list as text or binary.
 */
#include "core/MFVec3f.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <array>

namespace orbisk {

MFVec3f::MFVec3f(int32_t editOp, int32_t editIndex, float x, float y, float z)
    : MFVec3f(editOp, editIndex, std::array<float, 3> { x, y, z }.data())
{
}

void MFVec3f::Get1Value(int32_t i, float& x, float& y, float& z) const
{
    float element[3];
    Get1Value(i, element);
    x = element[0];
    y = element[1];
    z = element[2];
}

void MFVec3f::Set1Value(int32_t i, float x, float y, float z)
{
    const float element[3] = { x, y, z };
    Set1Value(i, element);
}

void MFVec3f::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloatElements(text, context, GetItems(), GetCount(), 3);
}

void MFVec3f::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    // The reader has to know the width of three, since only the element count is written: one
    // element (1, 2, 3) gives 1, then 1, 2, 3.
    for (int32_t i = 0; i < GetCount(); ++i)
        for (int k = 0; k < 3; ++k)
            writer.WriteFloat(ElementAt(i)[k]);
}

} // namespace orbisk
