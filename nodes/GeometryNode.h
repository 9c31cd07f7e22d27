#pragma once

#include "core/RenderableNode.h"
#include "geometry/GeometryVisual.h"

#include <memory>

namespace orbisk {

class GeometryVisual;
class SFNode;

// The base of the geometry nodes (Box ... Text). A geometry node draws nothing itself: each
// attachment under a Shape builds a new visual, which the Shape takes out of the node's render
// object slot and owns from then on. Changes reported by property children (Coordinate, Color,
// ...) go on to the Shapes unchanged. Built on a compile job thread; used on the browser thread.
class GeometryNode : public RenderableNode {
    ORBISK_TYPE(GeometryNode, RenderableNode)
public:
    // The parent Shape's visual when it has exactly one.
    RenderObject* GetRenderObject() override { return GetRenderChild(); }
    RenderObject* GetRenderChild();
    void ChildChanged(int32_t code) override { NotifyParents(code); }

    // The visual built by the latest attachment; the caller owns it.
    std::unique_ptr<GeometryVisual> TakeVisual();

protected:
    GeometryNode() = default;

    // The frame the Shape builds the visual under; null when there is none.
    RenderObject* GetShapeFrame() const;
    // PROTO instances nested around one geometry node that GetShapeFrame looks through.
    static constexpr int kMaxInstanceNesting = 64;
    // Adds the parent and checks that it is a Shape; false (the parent removed) when it is not.
    bool AcceptShapeParent(Node* parent, const char* typeName);
    // Keeps a new visual until the Shape takes it.
    void KeepVisual(std::unique_ptr<GeometryVisual> visual);
    // Whether the browser attaching the node draws it (SceneContext::BuildsVisuals); true where
    // no browser is selected.
    static bool BuildsVisuals();
    // The common attach: the Shape parent check, the child nodes, then a new visual of the class
    // under the Shape's frame, when the browser draws.
    template <typename Visual> void AttachVisual(Node* parent, const char* typeName, bool hidden)
    {
        if (!AcceptShapeParent(parent, typeName))
            return;
        AttachChildren(hidden);
        if (BuildsVisuals())
            KeepVisual(std::make_unique<Visual>(this, GetShapeFrame()));
    }
    virtual void AttachChildren(bool hidden) { }

    // An SFNode exposedField event: the old node is detached, the new one stored, attached and
    // sent from eventOut; false (nothing done) when the value holds the stored node.
    bool ReplaceNodeField(SFNode*& stored, const SFNode& value, int32_t eventOut);
    // A plain field set by an eventIn: the value's edit is applied, then code goes to the Shapes.
    template <typename Value> void ApplyField(Value*& stored, const Value& value, int32_t code)
    {
        if (stored)
            stored->Assign(value);
        else
            stored = new Value(value);
        NotifyParents(code);
    }
};

} // namespace orbisk
