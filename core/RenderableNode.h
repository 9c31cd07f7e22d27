#pragma once

#include "core/Node.h"
#include "core/RenderObject.h"

namespace orbisk {

// A node with one render object of the renderer: the base of the grouping nodes and of the
// attribute and bindable nodes. Browser thread.
class RenderableNode : public Node {
    ORBISK_TYPE(RenderableNode, Node)
public:
    ~RenderableNode() override;

    RenderObject* GetRenderObject() override { return m_renderObject; }
    // The render object being worked on: for a group, the frame of the attachment in progress.
    RenderObject* GetCurrentRenderObject() const { return m_renderObject; }
    // World coordinates of a point given in the node's frame; the point itself without a frame.
    Vec3f TransformPoint(const Vec3f& point) const;

protected:
    RenderableNode() = default;

    // The node owns what it is given here unless the derived class clears it before it goes.
    void SetRenderObject(RenderObject* object) { m_renderObject = object; }

private:
    RenderObject* m_renderObject = nullptr;
};

} // namespace orbisk
