/*
 * Writes an integer list as text through AppendInt32Run, or as binary: an unsigned varint count,
 * then each element as a signed varint.
 */
#include "core/MFInt32.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

void MFInt32::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendInt32Run(text, context, GetItems(), GetCount());
}

void MFInt32::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteSVarint(m_items[i]);
}

} // namespace orbisk
