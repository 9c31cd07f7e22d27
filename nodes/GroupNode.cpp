/*
 * Supplies the binding tables and class descriptor of a plain grouping node, whose constructor
 * hands the base the index of its own children_changed eventOut.
 */
#include "nodes/GroupNode.h"

#include "core/BuiltinNodeTypes.h"
namespace orbisk {

namespace {

const NodeFieldBinding kFields[] = { ORBISK_GROUPING_FIELDS("children"), ORBISK_BBOX_FIELDS };
const NodeEventBinding kEvents[] = { ORBISK_CHILDREN_EVENTS };

} // namespace

GroupNode::GroupNode()
{
    SetChildrenChangedIndex(BuiltinEventOutIndex(BuiltinType::Group, "children_changed"));
}

const NodeClassDescriptor GroupNode::kClass = { "Group", &MakeNode<GroupNode>, kFields, kEvents };

} // namespace orbisk
