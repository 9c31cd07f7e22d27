/*
 * Ties the Billboard fields and events to their handlers, and gives the group turning frames when
 * a render context is current. A new axis is stored and announced before the grouping update runs,
 * so frames that read it from the node find the new value.
 */
#include "nodes/BillboardNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/SFVec3f.h"
#include "nodes/GroupNode.h"
#include "render/BillboardObject.h"
#include "render/RenderSceneContext.h"

namespace orbisk {

const NodeFieldBinding BillboardNode::kFields[] = {
    BindField<&BillboardNode::m_axisOfRotation>("axisOfRotation"),
    ORBISK_GROUPING_FIELDS("children"),
    ORBISK_BBOX_FIELDS,
};
const NodeEventBinding BillboardNode::kEvents[] = {
    ORBISK_CHILDREN_EVENTS,
    BindEventIn<&BillboardNode::SetAxisOfRotation>("axisOfRotation"),
};
const NodeClassDescriptor BillboardNode::kClass
    = { "Billboard", &MakeNode<BillboardNode>, kFields, kEvents };

BillboardNode::BillboardNode()
    : GroupingNode("Billboard")
{
    SetChildrenChangedIndex(BuiltinEventOutIndex(BuiltinType::Billboard, "children_changed"));
}

BillboardNode::~BillboardNode()
{
    // Goes by the field table, so a value missing from kFields would not be freed here.
    DeleteGroupFieldValues(kFields);
}

std::unique_ptr<RenderObject> BillboardNode::MakeFrame(RenderObject* parentFrame)
{
    // Without a view the group gets the context's plain frames.
    if (!RenderSceneContext::Current())
        return GroupingNode::MakeFrame(parentFrame);
    return std::make_unique<BillboardObject>(this, parentFrame);
}

void BillboardNode::SetAxisOfRotation(const SFVec3f& value)
{
    delete m_axisOfRotation;
    m_axisOfRotation = new SFVec3f(value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Billboard, "axisOfRotation_changed"),
        *m_axisOfRotation, EventCascade::Current);
    // The base update below must find the node already marked as modified.
    SetModified(1);
    GroupingNode::Update();
}

} // namespace orbisk
