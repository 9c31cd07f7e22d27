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
    const std::vector<Node*>& parents = GetParents();
    auto* shape = parents.empty() ? nullptr : As<ShapeNode>(parents.front()->GetImplementation());
    return shape ? shape->GetBuildFrame() : nullptr;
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
