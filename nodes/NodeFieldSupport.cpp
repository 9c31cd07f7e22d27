/*
 * Finds the implementation behind a node field's value, giving null at either missing step.
 */
#include "nodes/NodeFieldSupport.h"

#include "core/Node.h"
#include "core/SFNode.h"

namespace orbisk {

Node* ImplementationOf(const SFNode* value)
{
    Node* node = value ? value->GetNode() : nullptr;
    return node ? node->GetImplementation() : nullptr;
}

} // namespace orbisk
