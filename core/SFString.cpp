/*
 * Clones a string field, writes it as quoted text or counted binary text and assigns it from
 * another field.
 */
#include "core/SFString.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFString::Clone() const
{
    return std::make_unique<SFString>(*this);
}

void SFString::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendQuoted(text, m_text.View());
}

void SFString::WriteBinary(BinaryWriter& writer) const
{
    WriteCountedText(writer, m_text.View());
}

void SFString::Assign(const FieldValue& other)
{
    // Only another string field is copied; other types change nothing.
    if (other.GetType() == kSFString)
        AssignFrom(static_cast<const SFString&>(other));
}

} // namespace orbisk
