/*
 * Holds two floats as one field, read singly or through a pointer to both, with a copy constructor
 * that goes through SetValue.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFVec2f final : public FieldValue {
public:
    SFVec2f() = default;
    SFVec2f(float x, float y)
        : m_values { x, y }
    {
    }
    SFVec2f(const SFVec2f& other)
        : FieldValue(other)
    {
        SetValue(other.m_values);
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFVec2f; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    float GetX() const { return m_values[0]; }
    float GetY() const { return m_values[1]; }
    // The 2 components in order.
    const float* GetValue() const { return m_values; }
    // Needs an array of at least 2 floats, which are copied into the field.
    void SetValue(const float* values);

private:
    float m_values[2] = { 0, 0 };
};

} // namespace orbisk
