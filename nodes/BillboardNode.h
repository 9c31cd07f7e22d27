#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

class SFVec3f;

// The Billboard node: in a view its frames turn every pass about axisOfRotation to face the
// viewer (the renderer's billboard frames read the axis from the node). Built on a compile job
// thread; used on the browser thread.
class BillboardNode : public GroupingNode {
    ORBISK_TYPE(BillboardNode, GroupingNode)
public:
    BillboardNode();
    ~BillboardNode() override;

    void SetAxisOfRotation(const SFVec3f& value);

    static const NodeClassDescriptor kClass;

protected:
    std::unique_ptr<RenderObject> MakeFrame(RenderObject* parentFrame) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    SFVec3f* m_axisOfRotation = nullptr;
};

} // namespace orbisk
