#pragma once

#include <cstdint>
#include <vector>

namespace orbisk {

class NodeType;

// What the scene builder knows of one node while it reads it: its type, its slot in the scope's
// code, the frames of the nodes written inside it and the slots of finished child nodes not yet
// given to a field. Owned by the scope whose code builds the node.
class NodeBuildFrame {
public:
    NodeBuildFrame(NodeType* type, int32_t slot)
        : m_type(type)
        , m_slot(slot)
    {
    }

    NodeType* GetNodeType() const { return m_type; }
    int32_t GetSlot() const { return m_slot; }

    void AddChildFrame(NodeBuildFrame* frame) { m_childFrames.push_back(frame); }
    const std::vector<NodeBuildFrame*>& GetChildFrames() const { return m_childFrames; }

    std::vector<int32_t>& PendingChildSlots() { return m_pendingChildSlots; }

    bool IsFieldLookupSuspended() const { return m_fieldLookupSuspended; }
    void SetFieldLookupSuspended(bool suspended) { m_fieldLookupSuspended = suspended; }

private:
    NodeType* m_type;
    int32_t m_slot;
    std::vector<NodeBuildFrame*> m_childFrames;
    std::vector<int32_t> m_pendingChildSlots;
    bool m_fieldLookupSuspended = false;
};

} // namespace orbisk
