#pragma once

#include "core/TypeId.h"
#include "core/Vec3f.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class Node;
class RmObject;

// The base of everything through which the renderer puts something into the retained-mode layer:
// the retained-mode object it wraps (it owns one reference), the node it renders (null for the
// device, the viewport and a view's root frame) and its parent in the frame hierarchy. The scene
// graph holds render objects through this class; the renderer derives its own. Browser thread.
class RenderObject {
    ORBISK_ROOT_TYPE(RenderObject)
public:
    explicit RenderObject(Node* node = nullptr, RenderObject* parent = nullptr)
        : m_node(node)
        , m_parent(parent)
    {
    }
    // Releases the wrapped object.
    virtual ~RenderObject();
    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;

    Node* GetNode() const { return m_node; }
    void SetNode(Node* node) { m_node = node; }
    // The render object under which this one was made (for a frame: where its node is attached).
    RenderObject* GetParent() const { return m_parent; }
    void SetParent(RenderObject* parent) { m_parent = parent; }

    RmObject* GetRmObject() const { return m_rmObject; }
    // Takes over the caller's reference; the object's application data then names this render
    // object, and the render object forgets the object if the layer destroys it.
    void AttachRmObject(RmObject* object);
    // Forgets the object without releasing it.
    void DetachRmObject();
    void ReleaseRmObject();
    // The render object whose wrapped object this is; null when none.
    static RenderObject* FromRmObject(const RmObject* object);

    // The view's render quality changed.
    virtual void ApplyOptions(int32_t quality) { }
    // Reads the node again into the wrapped object.
    virtual void Apply() { }
    // The entry through which nodes, views and lights apply; renderer failures are flags on the
    // objects, never exceptions.
    void SafeApply() { Apply(); }
    virtual int32_t GetVisualKind() const { return 0; }

    // What the scene graph asks of the frames of its grouping nodes; other objects ignore it.
    // A child was attached under or detached from the frame: its bounds and those above are stale.
    virtual void FlagBoundsStale() { }
    // The bounds of the frame and everything below it are to be recomputed.
    virtual void InvalidateBounds() { }
    // Takes a child render object out of the frame; the caller then deletes it.
    virtual void RemoveChildObject(RenderObject* child) { }
    virtual void ResetTransform() { }
    // World coordinates of a point in the frame's coordinates.
    virtual Vec3f TransformPoint(const Vec3f& point) const { return point; }

private:
    static void OnRmObjectDestroyed(RmObject* object, void* renderObject);

    RmObject* m_rmObject = nullptr;
    Node* m_node;
    RenderObject* m_parent;
};

// The frame of a grouping node under a parent render object (which may be null), made by the
// renderer of the browser selected on the calling thread (SceneContext::CreateFrameObject); plain
// render objects where no browser is selected.
std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent);

} // namespace orbisk
