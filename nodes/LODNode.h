#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

class MFFloat;
class MFNode;
class SFVec3f;

// The LOD node: in a view each of its frames keeps one slot per level and shows the level that
// the camera's distance from center chooses (the renderer's level-of-detail frames read range
// and center from the node). Without a view its frames hold every level. Built on a compile job
// thread; used on the browser thread.
class LODNode : public GroupingNode {
    ORBISK_TYPE(LODNode, GroupingNode)
public:
    LODNode();
    ~LODNode() override;

    void Update() override;
    // Rebuilds the frames of every parent around the new levels.
    void SetLevel(const MFNode& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    std::unique_ptr<RenderObject> MakeFrame(RenderObject* parentFrame) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void AttachLevels(RenderObject& frame, bool hidden);

    SFVec3f* m_center = nullptr;
    MFFloat* m_range = nullptr;
};

} // namespace orbisk
