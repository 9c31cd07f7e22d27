#pragma once

#include <cstdint>
#include <unordered_set>

namespace orbisk {

class Node;

// The state of one VRML text run: the nodes already written and the current indentation. The
// caller makes one, writes one node or value with it and discards it.
class VisitedNodeSet {
public:
    VisitedNodeSet()
        : m_nodes(128)
    {
    }

    bool Contains(const Node* node) const { return m_nodes.count(node) != 0; }
    // True when the node was not in the set yet.
    bool Add(const Node* node) { return m_nodes.insert(node).second; }

    int32_t GetIndent() const { return m_indent; }
    void Indent() { m_indent += 2; }
    void Outdent() { m_indent -= 2; }

private:
    std::unordered_set<const Node*> m_nodes;
    int32_t m_indent = 0;
};

} // namespace orbisk
