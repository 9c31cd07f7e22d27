#pragma once

#include "core/NamedObject.h"

#include <cstdint>

namespace orbisk {

class NodeType;

// A DEF name of a scope: the type of the node it names and its index in every instance's DEF
// table.
class DefEntry : public NamedObject {
public:
    DefEntry(const char* name, NodeType* type)
        : NamedObject(name)
        , m_type(type)
    {
        SetKind(NamedKind::DefEntry);
    }

    NodeType* GetNodeType() const { return m_type; }
    int32_t GetDefIndex() const { return m_defIndex; }
    void SetDefIndex(int32_t index) { m_defIndex = index; }
    // Set when a node bound to the entry is destroyed.
    bool IsNodeDeleted() const { return m_nodeDeleted; }
    void SetNodeDeleted() { m_nodeDeleted = true; }

private:
    NodeType* m_type;
    int32_t m_defIndex = -1;
    bool m_nodeDeleted = false;
};

} // namespace orbisk
