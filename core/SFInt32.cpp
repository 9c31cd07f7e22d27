/*
 * Clones an integer field, writes it as decimal text or a signed varint and assigns it from
 * another field.
 */
#include "core/SFInt32.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFInt32::Clone() const
{
    return std::make_unique<SFInt32>(*this);
}

void SFInt32::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendDecimal(text, m_value);
}

void SFInt32::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteSVarint(m_value);
}

void SFInt32::Assign(const FieldValue& other)
{
    // A value is taken only from the same field type; no conversion is tried.
    if (other.GetType() == kSFInt32)
        m_value = static_cast<const SFInt32&>(other).m_value;
}

} // namespace orbisk
