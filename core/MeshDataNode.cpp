/*
 * Adds the parent, then removes it again if CheckParentKind does not accept it.
 */
#include "core/MeshDataNode.h"

#include "core/GroupingNode.h"

namespace orbisk {

void MeshDataNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, GroupingNode::kGroupParentText))
        RemoveParent(parent);
}

} // namespace orbisk
