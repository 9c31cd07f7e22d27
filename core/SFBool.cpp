#include "core/SFBool.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFBool::Clone() const
{
    return std::make_unique<SFBool>(*this);
}

String& SFBool::FormatText(String& out, VisitedNodeSet&) const
{
    std::string text;
    text += m_value ? "TRUE" : "FALSE";
    return AssignText(out, text);
}

void SFBool::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteByte(m_value ? 1 : 0);
}

void SFBool::Assign(const FieldValue& other)
{
    if (other.GetType() == kSFBool)
        m_value = static_cast<const SFBool&>(other).m_value;
}

} // namespace orbisk
