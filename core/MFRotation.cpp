/*
 * Writes the rotation count as an unsigned varint, then each element through WriteRotationVector.
 */
#include "core/MFRotation.h"

namespace orbisk {

void MFRotation::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        WriteRotationVector(writer, ElementAt(i));
}

} // namespace orbisk
