/*
 * Copies, prints and stores a boolean field value, as TRUE or FALSE in text and 1 or 0 in binary.
 */
#include "core/SFBool.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

namespace orbisk {

std::unique_ptr<FieldValue> SFBool::Clone() const
{
    return std::make_unique<SFBool>(*this);
}

void SFBool::AppendText(std::string& text, VisitedNodeSet& context) const
{
    text += m_value ? "TRUE" : "FALSE";
}

void SFBool::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteByte(m_value ? 1 : 0);
}

void SFBool::Assign(const FieldValue& other)
{
    // The type check is what makes the cast valid; other types leave the value unchanged.
    if (other.GetType() == kSFBool)
        m_value = static_cast<const SFBool&>(other).m_value;
}

} // namespace orbisk
