/*
 * Copies a three-float colour field and writes it out as text or binary, with the components in
 * stored order and no clamping here.
 */
#include "core/SFColor.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <algorithm>

namespace orbisk {

std::unique_ptr<FieldValue> SFColor::Clone() const
{
    return std::make_unique<SFColor>(*this);
}

void SFColor::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendFloats(text, context, m_values, 3);
}

void SFColor::WriteBinary(BinaryWriter& writer) const
{
    for (float value : m_values)
        writer.WriteFloat(value);
}

void SFColor::Assign(const FieldValue& other)
{
    // A field of another type is ignored without an error; the static_cast is valid only behind
    // this test.
    if (other.GetType() == kSFColor)
        SetValue(static_cast<const SFColor&>(other).m_values);
}

void SFColor::SetValue(const float* values)
{
    std::copy_n(values, 3, m_values);
}

} // namespace orbisk
