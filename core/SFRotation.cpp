/*
 * Copies a four-float rotation field and writes it out; text prints the stored floats, while
 * binary goes through the shared rotation writer.
 */
#include "core/SFRotation.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <algorithm>

namespace orbisk {

std::unique_ptr<FieldValue> SFRotation::Clone() const
{
    return std::make_unique<SFRotation>(*this);
}

void SFRotation::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloats(text, context, m_values, 4);
}

void SFRotation::WriteBinary(BinaryWriter& writer) const
{
    WriteRotationVector(writer, m_values);
}

void SFRotation::Assign(const FieldValue& other)
{
    // Other field types are ignored; the cast below depends on this test.
    if (other.GetType() == kSFRotation)
        SetValue(static_cast<const SFRotation&>(other).m_values);
}

void SFRotation::SetValue(const float* values)
{
    std::copy_n(values, 4, m_values);
}

} // namespace orbisk
