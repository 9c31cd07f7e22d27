/*
 * Copies a three-float vector field and writes it out as text or binary, in x, y, z order in both
 * forms.
 */
#include "core/SFVec3f.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <algorithm>

namespace orbisk {

std::unique_ptr<FieldValue> SFVec3f::Clone() const
{
    return std::make_unique<SFVec3f>(*this);
}

void SFVec3f::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloats(text, context, m_values, 3);
}

void SFVec3f::WriteBinary(BinaryWriter& writer) const
{
    for (float value : m_values)
        writer.WriteFloat(value);
}

void SFVec3f::Assign(const FieldValue& other)
{
    // An SFColor also holds three floats but has another type, so it is ignored here.
    if (other.GetType() == kSFVec3f)
        SetValue(static_cast<const SFVec3f&>(other).m_values);
}

void SFVec3f::SetValue(const float* values)
{
    std::copy_n(values, 3, m_values);
}

} // namespace orbisk
