#pragma once

#include "core/FieldValue.h"

namespace orbisk {

// Holds one counted reference to a node, or none.
class SFNode final : public FieldValue {
public:
    SFNode() = default;
    explicit SFNode(Node* node);
    SFNode(const SFNode& other);
    ~SFNode() override;

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kSFNode; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;

    Node* GetNode() const { return m_node; }
    // Holds node instead of the current one; the new reference is taken before the old one goes.
    void SetNode(Node* node);
    void CopyFrom(const SFNode& other) { SetNode(other.m_node); }
    // The same node (not equal contents); false for null.
    bool Equals(const SFNode* other) const { return other && other->m_node == m_node; }

    void AttachTo(Node* parent, bool hidden);
    void DetachFrom(Node* parent);

private:
    Node* m_node = nullptr;
};

} // namespace orbisk
