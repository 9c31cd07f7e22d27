/*
 * Copies a two-float vector field and writes it out as text or binary, x before y in both forms.
 */
#include "core/SFVec2f.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <algorithm>

namespace orbisk {

std::unique_ptr<FieldValue> SFVec2f::Clone() const
{
    return std::make_unique<SFVec2f>(*this);
}

void SFVec2f::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloats(text, context, m_values, 2);
}

void SFVec2f::WriteBinary(BinaryWriter& writer) const
{
    for (float value : m_values)
        writer.WriteFloat(value);
}

void SFVec2f::Assign(const FieldValue& other)
{
    // Without this test the cast could read another class as a vector; a type mismatch leaves the
    // value alone.
    if (other.GetType() == kSFVec2f)
        SetValue(static_cast<const SFVec2f&>(other).m_values);
}

void SFVec2f::SetValue(const float* values)
{
    std::copy_n(values, 2, m_values);
}

} // namespace orbisk
