#include "core/SFTime.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFTime::Clone() const
{
    return std::make_unique<SFTime>(*this);
}

String& SFTime::FormatText(String& out, VisitedNodeSet&) const
{
    std::string text;
    AppendExactDouble(text, m_value);
    return AssignText(out, text);
}

void SFTime::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteDouble(m_value);
}

void SFTime::Assign(const FieldValue& other)
{
    if (other.GetType() == kSFTime)
        m_value = static_cast<const SFTime&>(other).m_value;
}

} // namespace orbisk
