#pragma once

#include "core/FieldValue.h"

#include <vector>

namespace orbisk {

// Words 0 to 2 are width, height and number of components, then one word per pixel. The words are
// kept as given: their count need not match width x height.
class SFImage final : public FieldValue {
public:
    SFImage() = default;
    // Copies count words; no words for a null array or a count below 1.
    SFImage(const int32_t* words, int32_t count);
    SFImage(const SFImage& other)
        : FieldValue(other)
        , m_words(other.m_words)
    {
    }

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFImage; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    void AssignFrom(const SFImage& other);

    const int32_t* GetWords() const { return m_words.empty() ? nullptr : m_words.data(); }
    int32_t GetWordCount() const { return static_cast<int32_t>(m_words.size()); }

private:
    std::vector<int32_t> m_words;
};

} // namespace orbisk
