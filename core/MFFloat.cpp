/*
 * Writes a float list as text through AppendFloatRun, or as binary: the count as an unsigned
 * varint, then the floats in order.
 */
#include "core/MFFloat.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

void MFFloat::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloatRun(text, context, GetItems(), GetCount());
}

void MFFloat::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteFloat(m_items[i]);
}

} // namespace orbisk
