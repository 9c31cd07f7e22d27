/*
 * Holds one float as a field that can be cloned, assigned and written through the FieldValue
 * interface.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFFloat final : public FieldValue {
public:
    SFFloat() = default;
    explicit SFFloat(float value)
        : m_value(value)
    {
    }
    // Names the base because a hand-written copy constructor that left it out would
    // default-construct FieldValue instead of copying it.
    SFFloat(const SFFloat& other)
        : FieldValue(other)
        , m_value(other.m_value)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFFloat; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }

private:
    float m_value = 0.0f;
};

} // namespace orbisk
