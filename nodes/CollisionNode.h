#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"
#include "render/CollisionFrameObject.h"

namespace orbisk {

class SFBool;
class SFNode;

// The Collision node: a group whose frames carry its collide switch; in a view the viewer
// collides with its proxy, never drawn, in place of its children, and each collision sends
// collideTime. Built on a compile job thread; used on the browser thread.
class CollisionNode : public GroupingNode, public CollisionReportTarget {
    ORBISK_TYPE(CollisionNode, GroupingNode)
public:
    CollisionNode();
    ~CollisionNode() override;

    void Update() override { SetModified(0); }
    void DetachFrom(Node* parent) override;

    void SetCollide(const SFBool& value);
    // The viewer collided with the group: collideTime is the frame time.
    void ReportCollision() override;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    std::unique_ptr<RenderObject> MakeFrame(RenderObject* parentFrame) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void ApplyCollide(RenderObject& frame) const;

    SFBool* m_collide = nullptr;
    SFNode* m_proxy = nullptr;
};

} // namespace orbisk
