#include "core/MFFloat.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

void MFFloat::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendRunLayout(text, context, GetCount(),
        [this, &context](std::string& out, int32_t i) { AppendFloat(out, context, m_items[i]); });
}

void MFFloat::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteFloat(m_items[i]);
}

} // namespace orbisk
