#include "nodes/NodeFieldSupport.h"

#include "core/FieldDecl.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/SFNode.h"

#include <vector>

namespace orbisk {

void DeleteNodeField(FieldValue*& value, Node& parent)
{
    if (!value)
        return;
    std::vector<Node*> nodes;
    if (value->GetType() == kSFNode)
        nodes.push_back(static_cast<SFNode*>(value)->GetNode());
    else if (value->GetType() == kMFNode)
        nodes = static_cast<MFNode*>(value)->ToArray();
    for (Node* node : nodes) {
        while (node && node->RemoveParent(&parent)) { }
    }
    delete value;
    value = nullptr;
}

Node* ImplementationOf(const SFNode* value)
{
    Node* node = value ? value->GetNode() : nullptr;
    return node ? node->GetImplementation() : nullptr;
}

int32_t FindEventOutIndex(const Node& node, const char* name)
{
    FieldSlot* slot = node.FindEventOutSlot(name);
    if (!slot)
        return -1;
    const NodeType* type = node.GetNodeType();
    for (int32_t i = 0; type && i < node.GetFieldSlotCount(); ++i) {
        if (node.GetFieldSlot(i) == slot)
            return i;
    }
    return -1;
}

} // namespace orbisk
