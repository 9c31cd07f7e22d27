#include "nodes/GeometryNode.h"

#include "core/NodeKind.h"
#include "core/SFNode.h"
#include "core/SceneContext.h"
#include "geometry/GeometryVisual.h"
#include "nodes/ShapeNode.h"

#include <algorithm>
#include <vector>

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

namespace {

// The frame of the Shape that is building a visual of node now, looking past PROTO instances
// whose primary node is node (an extension node reached through its URN). A geometry node shared
// by several Shapes has them all as parents, and a Shape used again keeps its place among them:
// the one building is the one with a build frame, wherever it stands.
RenderObject* BuildFrameAbove(const Node& child, const Node& implementation,
    std::vector<const Node*>& visited, int depth, int maxDepth)
{
    if (depth >= maxDepth)
        return nullptr;
    // The newest parent comes first: a Shape attaching the node for the first time is found at
    // once.
    for (Node* parent : child.GetParents()) {
        if (auto* shape = As<ShapeNode>(parent->GetImplementation())) {
            if (RenderObject* frame = shape->GetBuildFrame())
                return frame;
            continue;
        }
        if (parent == &child || parent->GetImplementation() != &implementation
            || std::find(visited.begin(), visited.end(), parent) != visited.end())
            continue;
        visited.push_back(parent);
        if (RenderObject* frame
            = BuildFrameAbove(*parent, implementation, visited, depth + 1, maxDepth))
            return frame;
    }
    return nullptr;
}

} // namespace

RenderObject* GeometryNode::GetShapeFrame() const
{
    std::vector<const Node*> visited;
    return BuildFrameAbove(*this, *this, visited, 0, kMaxInstanceNesting);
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
    SetEventOut(eventOut, value, EventCascade::Current);
    return true;
}

} // namespace orbisk
