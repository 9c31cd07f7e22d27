/*
 * Writes a list of doubles as text in the run layout, each through AppendExactDouble, or as
 * binary: the count as an unsigned varint, then the elements through WriteDouble.
 */
#include "core/MFTime.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

void MFTime::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendRunLayout(text, context, GetCount(), [this, &context](std::string& out, int32_t i) {
        AppendExactDouble(out, context, m_items[i]);
    });
}

void MFTime::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteDouble(m_items[i]);
}

} // namespace orbisk
