/*
 * Holds one boolean as a field that can be cloned, assigned from another field and written as text
 * or binary through the FieldValue interface.
 */
#pragma once

#include "core/FieldValue.h"

namespace orbisk {

class SFBool final : public FieldValue {
public:
    SFBool() = default;
    // Explicit, since a pointer or a number would otherwise turn into a field through its
    // conversion to bool.
    explicit SFBool(bool value)
        : m_value(value)
    {
    }
    SFBool(const SFBool& other)
        : FieldValue(other)
        , m_value(other.m_value)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFBool; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    bool GetValue() const { return m_value; }
    void SetValue(bool value) { m_value = value; }

private:
    bool m_value = false;
};

} // namespace orbisk
