#pragma once

#include "core/TypeId.h"
#include "core/Vec3f.h"

#include <memory>

namespace orbisk {

class Node;

// The root of the renderer's objects as the scene graph sees them. The renderer derives its own
// objects from it; a node that has one owns it.
class RenderObject {
    ORBISK_ROOT_TYPE(RenderObject)
public:
    RenderObject() = default;
    virtual ~RenderObject() = default;
    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;
};

// The frame that places a grouping node's content under one of its parents. This base keeps the
// frame's place only; the renderer derives the frames that it draws, and grouping nodes make
// theirs through the factory that the renderer installs.
class FrameObject : public RenderObject {
    ORBISK_TYPE(FrameObject, RenderObject)
public:
    FrameObject(Node* node, RenderObject* parent)
        : m_node(node)
        , m_parent(parent)
    {
    }

    Node* GetNode() const { return m_node; }
    // The render object under which the frame was made.
    RenderObject* GetParentObject() const { return m_parent; }

    // A child was attached under or detached from the frame: its bounds are stale, and so are
    // those of the frames above.
    virtual void FlagBoundsStale() { }
    // The bounds of the frame and everything below it are recomputed; the frames above learn it.
    virtual void InvalidateBounds() { }
    // Takes a child render object out of the frame; the caller then deletes it.
    virtual void RemoveChildObject(RenderObject* child) { }
    virtual void ResetTransform() { }
    // World coordinates of a point in the frame's coordinates.
    virtual Vec3f TransformPoint(const Vec3f& point) const { return point; }

private:
    Node* m_node;
    RenderObject* m_parent;
};

// Makes the frame of a grouping node under a parent render object (which may be null).
using FrameObjectFactory = std::unique_ptr<FrameObject> (*)(Node& node, RenderObject* parent);

// Installs the renderer's factory (null restores the plain frames) and answers the previous one.
FrameObjectFactory SetFrameObjectFactory(FrameObjectFactory factory);
std::unique_ptr<FrameObject> CreateFrameObject(Node& node, RenderObject* parent);

} // namespace orbisk
