/*
 * Holds one time as a double that can be cloned, assigned and written through the FieldValue
 * interface.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFTime final : public FieldValue {
public:
    SFTime() = default;
    explicit SFTime(double value)
        : m_value(value)
    {
    }
    SFTime(const SFTime& other)
        : FieldValue(other)
        , m_value(other.m_value)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFTime; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

private:
    // An unset time is -1, not 0, so code that tests for a default must not compare with zero.
    double m_value = -1.0;
};

} // namespace orbisk
