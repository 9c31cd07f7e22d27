#include "core/MFTime.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

String& MFTime::FormatText(String& out, VisitedNodeSet& context) const
{
    std::string text;
    AppendRunLayout(text, context, GetCount(),
        [this](std::string& out, int32_t i) { AppendExactDouble(out, m_items[i]); });
    return AssignText(out, text);
}

void MFTime::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (int32_t i = 0; i < GetCount(); ++i)
        writer.WriteDouble(m_items[i]);
}

} // namespace orbisk
