/*
 * Holds one text as a field that can be cloned, assigned and written through the FieldValue
 * interface.
 */
#pragma once

#include "core/FieldValue.h"
#include "core/String.h"

namespace orbisk {

class SFString final : public FieldValue {
public:
    SFString() = default;
    // A copy of the text; null gives the empty text.
    explicit SFString(const char* text)
        : m_text(text)
    {
    }
    SFString(const SFString& other)
        : FieldValue(other)
        , m_text(other.m_text)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFString; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    // For callers that already know the type; Assign tests it first and then comes here.
    void AssignFrom(const SFString& other) { m_text = other.m_text; }

    // Refers to the field's own text, so the reference lasts no longer than the field.
    const String& GetValue() const { return m_text; }
    void SetValue(const char* text) { m_text = text; }

private:
    String m_text;
};

} // namespace orbisk
