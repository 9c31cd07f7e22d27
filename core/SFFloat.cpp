/*
 * Clones a single-float field, writes it as text or binary and assigns it from another field.
 */
#include "core/SFFloat.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFFloat::Clone() const
{
    return std::make_unique<SFFloat>(*this);
}

void SFFloat::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloat(text, context, m_value);
}

void SFFloat::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteFloat(m_value);
}

void SFFloat::Assign(const FieldValue& other)
{
    // The type test guards the cast; any other type leaves the value as it was.
    if (other.GetType() == kSFFloat)
        m_value = static_cast<const SFFloat&>(other).m_value;
}

} // namespace orbisk
