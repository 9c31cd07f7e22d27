#include "core/SFInt32.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFInt32::Clone() const
{
    return std::make_unique<SFInt32>(*this);
}

String& SFInt32::FormatText(String& out, VisitedNodeSet&) const
{
    std::string text;
    AppendDecimal(text, m_value);
    return AssignText(out, text);
}

void SFInt32::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteSVarint(m_value);
}

void SFInt32::Assign(const FieldValue& other)
{
    if (other.GetType() == kSFInt32)
        m_value = static_cast<const SFInt32&>(other).m_value;
}

} // namespace orbisk
