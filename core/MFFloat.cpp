#include "core/MFFloat.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

String& MFFloat::FormatText(String& out, VisitedNodeSet& context) const
{
    std::string text;
    AppendRunLayout(text, context, GetCount(),
        [this](std::string& out, int32_t i) { AppendGeneral(out, m_items[i]); });
    return AssignText(out, text);
}

void MFFloat::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteFloat(m_items[i]);
}

} // namespace orbisk
