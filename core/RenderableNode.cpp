/*
 * Deletes the render object with its node; without one, points pass through unchanged.
 */
#include "core/RenderableNode.h"

namespace orbisk {

RenderableNode::~RenderableNode()
{
    delete m_renderObject;
}

Vec3f RenderableNode::TransformPoint(const Vec3f& point) const
{
    return m_renderObject ? m_renderObject->TransformPoint(point) : point;
}

} // namespace orbisk
