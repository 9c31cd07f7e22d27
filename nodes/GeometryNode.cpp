#include "nodes/GeometryNode.h"

#include "core/NodeKind.h"
#include "core/SFNode.h"
#include "core/SceneContext.h"
#include "geometry/GeometryVisual.h"
#include "nodes/ShapeNode.h"

#include <algorithm>

namespace orbisk {

RenderObject* GeometryNode::GetRenderChild()
{
    Node* parent = GetParent();
    return parent ? parent->GetRenderObject() : nullptr;
}

std::unique_ptr<GeometryVisual> GeometryNode::TakeVisual()
{
    // Only visuals are kept in the slot (KeepVisual).
    std::unique_ptr<GeometryVisual> visual(static_cast<GeometryVisual*>(GetCurrentRenderObject()));
    SetRenderObject(nullptr);
    return visual;
}

RenderObject* GeometryNode::GetShapeFrame() const
{
    // A PROTO or EXTERNPROTO instance whose primary node is this geometry (an extension node
    // reached through its URN) stands between it and the Shape: look past it.
    const Node* child = this;
    for (int depth = 0; depth < kMaxInstanceNesting; ++depth) {
        const std::vector<Node*>& parents = child->GetParents();
        Node* parent = parents.empty() ? nullptr : parents.front();
        if (!parent || parent == child)
            return nullptr;
        if (auto* shape = As<ShapeNode>(parent->GetImplementation()))
            return shape->GetBuildFrame();
        if (parent->GetImplementation() != this)
            return nullptr;
        child = parent;
    }
    return nullptr;
}

bool GeometryNode::AcceptShapeParent(Node* parent, const char* typeName)
{
    // The Shape is a parent once, however often it attaches the node.
    if (std::find(GetParents().begin(), GetParents().end(), parent) != GetParents().end())
        return CheckParentKind(kKindShape, typeName) != nullptr;
    AddParent(parent);
    if (CheckParentKind(kKindShape, typeName))
        return true;
    RemoveParent(parent);
    return false;
}

bool GeometryNode::BuildsVisuals()
{
    const SceneContext* context = SceneContext::Current();
    return !context || context->BuildsVisuals();
}

void GeometryNode::KeepVisual(std::unique_ptr<GeometryVisual> visual)
{
    // A visual the Shape did not take (a secondary attachment) goes now.
    delete GetCurrentRenderObject();
    SetRenderObject(visual.release());
    SetModified(0);
}

bool GeometryNode::ReplaceNodeField(SFNode*& stored, const SFNode& value, int32_t eventOut)
{
    if (stored && stored->Equals(&value))
        return false;
    if (stored)
        stored->DetachFrom(this);
    delete stored;
    stored = new SFNode(value);
    stored->AttachTo(this, false);
    SetEventOut(eventOut, value, true);
    return true;
}

} // namespace orbisk
