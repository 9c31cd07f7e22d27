#include "core/MFRotation.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <array>

namespace orbisk {

MFRotation::MFRotation(int32_t editOp, int32_t editIndex, float x, float y, float z, float angle)
    : MFRotation(editOp, editIndex, std::array<float, 4> { x, y, z, angle }.data())
{
}

void MFRotation::Get1Value(int32_t i, float& x, float& y, float& z, float& angle) const
{
    float element[4];
    Get1Value(i, element);
    x = element[0];
    y = element[1];
    z = element[2];
    angle = element[3];
}

void MFRotation::Set1Value(int32_t i, float x, float y, float z, float angle)
{
    const float element[4] = { x, y, z, angle };
    Set1Value(i, element);
}

void MFRotation::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloatElements(text, context, GetItems(), GetCount(), 4);
}

void MFRotation::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        WriteRotationVector(writer, ElementAt(i));
}

} // namespace orbisk
