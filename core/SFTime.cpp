/*
 * Clones a time field held as a double, writes it as text or binary and assigns it from another
 * field.
 */
#include "core/SFTime.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFTime::Clone() const
{
    return std::make_unique<SFTime>(*this);
}

void SFTime::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendExactDouble(text, context, m_value);
}

void SFTime::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteDouble(m_value);
}

void SFTime::Assign(const FieldValue& other)
{
    // A field of any other type, SFFloat included, is ignored.
    if (other.GetType() == kSFTime)
        m_value = static_cast<const SFTime&>(other).m_value;
}

} // namespace orbisk
