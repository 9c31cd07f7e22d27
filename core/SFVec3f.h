/*
 * Holds three floats as one field, read singly or through a pointer to all of them, with a copy
 * constructor that goes through SetValue.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFVec3f final : public FieldValue {
public:
    SFVec3f() = default;
    SFVec3f(float x, float y, float z)
        : m_values { x, y, z }
    {
    }
    SFVec3f(const SFVec3f& other)
        : FieldValue(other)
    {
        SetValue(other.m_values);
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFVec3f; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    float GetX() const { return m_values[0]; }
    float GetY() const { return m_values[1]; }
    float GetZ() const { return m_values[2]; }
    // The 3 components in order.
    const float* GetValue() const { return m_values; }
    // Needs an array of at least 3 floats; they are copied, so the field keeps no pointer to it.
    void SetValue(const float* values);

private:
    float m_values[3] = { 0, 0, 0 };
};

} // namespace orbisk
