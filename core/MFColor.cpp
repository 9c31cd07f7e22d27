/*
 * Converts between separate r, g and b arguments and the three-float arrays that the pointer
 * overloads take, and writes the list as text or binary. Both writers handle whole elements, so
 * the count written is that of colours, not of floats.
 */
#include "core/MFColor.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <array>

namespace orbisk {

// The temporary array lives until the delegated constructor returns, so the pointer stays valid
// for the whole call.
MFColor::MFColor(int32_t editOp, int32_t editIndex, float r, float g, float b)
    : MFColor(editOp, editIndex, std::array<float, 3> { r, g, b }.data())
{
}

void MFColor::Get1Value(int32_t i, float& r, float& g, float& b) const
{
    float element[3];
    Get1Value(i, element);
    r = element[0];
    g = element[1];
    b = element[2];
}

void MFColor::Set1Value(int32_t i, float r, float g, float b)
{
    const float element[3] = { r, g, b };
    Set1Value(i, element);
}

void MFColor::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloatElements(text, context, GetItems(), GetCount(), 3);
}

void MFColor::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        for (int k = 0; k < 3; ++k)
            writer.WriteFloat(ElementAt(i)[k]);
}

} // namespace orbisk
