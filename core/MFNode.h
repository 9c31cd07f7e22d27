#pragma once

#include "core/FieldValue.h"

#include <vector>

namespace orbisk {

// An ordered list of nodes; every non-null entry holds one counted reference. The list keeps its
// capacity when it shrinks.
class MFNode final : public MultiFieldValue {
public:
    MFNode() = default;
    // Takes a reference on each of count nodes.
    MFNode(Node* const* nodes, int32_t count);
    // An edit event carrying one node (or none).
    MFNode(int32_t editOp, int32_t editIndex, Node* node);
    MFNode(const MFNode& other);
    ~MFNode() override;

    std::unique_ptr<FieldValue> Clone() const override;
    int32_t GetType() const override { return kMFNode; }
    void AppendText(std::string& out, VisitedNodeSet& context) const override;
    void WriteBinary(BinaryWriter& writer) const override;
    void Assign(const FieldValue& other) override;
    int32_t GetCount() const override { return static_cast<int32_t>(m_nodes.size()); }

    // Takes over other's edit operation and index and holds other's nodes.
    void CopyFrom(const MFNode& other);
    void ApplyEdit(const MFNode& other);

    // Node i; null when i is out of range.
    Node* Get1Value(int32_t i) const { return InRange(i) ? m_nodes[i] : nullptr; }
    // Grows with null entries when i is not below the count.
    void Set1Value(int32_t i, Node* node);
    // Grows to n entries, the new ones null; never shrinks.
    void Resize(int32_t n);
    void SetValues(Node* const* nodes, int32_t count);
    // Appends; null is allowed.
    void Add(Node* node);
    // Appends when the node is not an element yet; true when it was appended.
    bool AddUnique(Node* node);
    void AddAll(const MFNode& other);
    // Appends each node of other that is not an element yet, in order, until the list can grow
    // no more; answers the nodes appended.
    std::vector<Node*> AddAllUnique(const MFNode& other);
    // Removes the first occurrence.
    void Remove(Node* node);
    void RemoveAll(const MFNode& other);
    // Only for 0 <= i < count: the node goes to i, the later ones move up.
    void Insert1Value(int32_t i, Node* node);
    void Delete1Value(int32_t i);
    void Clear();
    // The node pointers, no references taken.
    std::vector<Node*> ToArray() const { return m_nodes; }

private:
    bool InRange(int32_t i) const { return i >= 0 && i < GetCount(); }
    int32_t IndexOf(const Node* node) const;
    // Room for n entries: capacity 16 at first, doubled until n fits.
    void Reserve(int64_t n);
    // Replaces every entry by nodes, referencing the new ones before the old ones are released.
    void Replace(std::vector<Node*> nodes);

    std::vector<Node*> m_nodes;
};

} // namespace orbisk
