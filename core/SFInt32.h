/*
 * Holds one 32-bit integer as a field that can be cloned, assigned and written through the
 * FieldValue interface.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFInt32 final : public FieldValue {
public:
    SFInt32() = default;
    // Explicit, so that a plain number is not turned into a field unnoticed where a function takes
    // an SFInt32.
    explicit SFInt32(int32_t value)
        : m_value(value)
    {
    }
    SFInt32(const SFInt32& other)
        : FieldValue(other)
        , m_value(other.m_value)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFInt32; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    int32_t m_value = 0;
};

} // namespace orbisk
