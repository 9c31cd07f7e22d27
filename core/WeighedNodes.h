#pragma once

#include "core/HeldBytes.h"
#include "core/NodeTable.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orbisk {

class FieldValue;
class Node;

// What the browser spends on a made node, in plain nodes: an Inline keeps a frame and its box
// while it loads, and its load goes through the loader and a compile job, so that a script that
// makes Inlines by the thousand is charged for what they start, not for their fields alone.
int64_t MadeNodeWeight(const Node& node);

// The nodes that values waiting somewhere keep alive, each weighed once and held here with its
// charge until Clear: a node held already is neither counted nor walked again, so that the same
// tree sent over and over costs one look, and a node that a tree holds in several places (USE, a
// Script field that names an ancestor) is counted and walked once. The nodes are held, so that
// none of them goes and leaves its address to a new node that would pass for it. A walk stops
// soon after it passes what the caller has room for, and the same nodes are refused again without
// one while none has gone (NodeReaper::GetDeletionsHere) and the room has not grown past the
// weight the walk reached: a tree too heavy to keep, sent over and over, costs one walk. Browser
// thread.
class WeighedNodes {
public:
    // The bytes of the nodes value reaches that are not held here: nodeBytes for each plain node
    // (MadeNodeWeight) and the texts and arrays of their fields beyond the value objects
    // themselves. nullopt once that passes limit. 0 for values that name no node.
    std::optional<int64_t> Weigh(const FieldValue& value, int64_t nodeBytes, int64_t limit);
    // Holds the nodes the last Weigh counted, with what they were charged.
    void Keep(HeldBytes charge);
    // Lets every node go, with its charge.
    void Clear();
    bool IsEmpty() const { return m_nodes.empty(); }

private:
    // The nodes a value names, in order, that a walk found heavier than its limit, and the
    // weight it had reached.
    struct Refused {
        std::vector<const Node*> named;
        uint64_t deletions = 0;
        int64_t reached = 0;
        // m_keptBytes then: what is kept since may have taken nodes of the refused tree, but it
        // took as much room.
        int64_t keptBytes = 0;
    };

    NodeTable m_held;
    std::vector<RefPtr<Node>> m_nodes;
    std::vector<HeldBytes> m_charges;
    // What the nodes held weigh.
    int64_t m_keptBytes = 0;
    // What the last Weigh counted, and its weight.
    std::vector<Node*> m_found;
    int64_t m_foundBytes = 0;
    std::optional<Refused> m_refused;
};

} // namespace orbisk
