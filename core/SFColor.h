/*
 * Holds three floats as one field, read singly or through a pointer to all of them, with a copy
 * constructor that goes through SetValue.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFColor final : public FieldValue {
public:
    SFColor() = default;
    SFColor(float r, float g, float b)
        : m_values { r, g, b }
    {
    }
    SFColor(const SFColor& other)
        : FieldValue(other)
    {
        SetValue(other.m_values);
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFColor; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    float GetR() const { return m_values[0]; }
    float GetG() const { return m_values[1]; }
    float GetB() const { return m_values[2]; }
    // The 3 components in order.
    const float* GetValue() const { return m_values; }
    // Needs an array of at least 3 floats; they are copied, so the caller's array need not outlive
    // the call.
    void SetValue(const float* values);

private:
    float m_values[3] = { 0, 0, 0 };
};

} // namespace orbisk
