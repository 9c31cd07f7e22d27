#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

// The Group node: one frame per parent with the children below it. Built on a compile job
// thread; used on the browser thread.
class GroupNode : public GroupingNode {
    ORBISK_TYPE(GroupNode, GroupingNode)
public:
    GroupNode();

    static const NodeClassDescriptor kClass;
};

// The bindings every grouping class shares: its children field under its name, the bounding box
// and the three children events.
#define ORBISK_GROUPING_FIELDS(childrenName)                                                       \
    NodeFieldBinding                                                                               \
    {                                                                                              \
        childrenName, kMFNode, &GroupingNode::AccessChildren                                       \
    }
#define ORBISK_BBOX_FIELDS                                                                         \
    NodeFieldBinding { "bboxCenter", kSFVec3f, &GroupingNode::AccessBboxCenter }, NodeFieldBinding \
    {                                                                                              \
        "bboxSize", kSFVec3f, &GroupingNode::AccessBboxSize                                        \
    }
#define ORBISK_CHILDREN_EVENTS                                                                     \
    NodeEventBinding { "addChildren", kMFNode, &GroupingNode::ReceiveAddChildren },                \
        NodeEventBinding { "removeChildren", kMFNode, &GroupingNode::ReceiveRemoveChildren },      \
        NodeEventBinding                                                                           \
    {                                                                                              \
        "children", kMFNode, &GroupingNode::ReceiveSetChildren                                     \
    }

} // namespace orbisk
