#include "core/RenderableNode.h"

namespace orbisk {

RenderableNode::~RenderableNode()
{
    delete m_renderObject;
}

Vec3f RenderableNode::TransformPoint(const Vec3f& point) const
{
    const FrameObject* frame = As<const FrameObject>(m_renderObject);
    return frame ? frame->TransformPoint(point) : point;
}

} // namespace orbisk
