/*
 * Holds four floats as one rotation field, read singly or through a pointer to all of them.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

// An axis and an angle in radians.
class SFRotation final : public FieldValue {
public:
    SFRotation() = default;
    SFRotation(float x, float y, float z, float angle)
        : m_values { x, y, z, angle }
    {
    }
    SFRotation(const SFRotation& other)
        : FieldValue(other)
    {
        SetValue(other.m_values);
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFRotation; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    float GetX() const { return m_values[0]; }
    float GetY() const { return m_values[1]; }
    float GetZ() const { return m_values[2]; }
    float GetAngle() const { return m_values[3]; }
    // The 4 components in order.
    const float* GetValue() const { return m_values; }
    // Needs 4 readable floats, axis first and angle last. They are stored as given: the axis is
    // not normalised here.
    void SetValue(const float* values);

private:
    // The default is a turn of 0 about the z axis, so even an unset rotation has an axis of length
    // 1.
    float m_values[4] = { 0, 0, 1, 0 };
};

} // namespace orbisk
