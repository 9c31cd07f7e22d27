#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

class SFBool;
class SFNode;

// The Collision node: a group whose frames carry its collide switch. Its proxy is kept and never
// drawn. Built on a compile job thread; used on the browser thread.
class CollisionNode : public GroupingNode {
    ORBISK_TYPE(CollisionNode, GroupingNode)
public:
    CollisionNode();
    ~CollisionNode() override;

    void Update() override { SetModified(0); }

    void SetCollide(const SFBool& value);
    // The viewer collided with the group: collideTime is the frame time.
    void ReportCollision();

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void ApplyCollide(RenderObject& frame) const;

    SFBool* m_collide = nullptr;
    SFNode* m_proxy = nullptr;
};

} // namespace orbisk
