#include "nodes/LoadedMeshNode.h"

#include "core/ErrorReporter.h"
#include "core/GroupingNode.h"
#include "core/MessageIds.h"
#include "core/RenderableNode.h"
#include "core/Url.h"
#include "platform/rm/RmTypes.h"
#include "render/LoadedMeshObject.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"

#include <string>

namespace orbisk {

LoadedMeshNode::LoadedMeshNode() = default;

LoadedMeshNode::~LoadedMeshNode()
{
    UnregisterFromWorld();
}

RenderObject* LoadedMeshNode::GetRenderObject()
{
    return m_mesh.get();
}

void LoadedMeshNode::DoAttach(Node* parent, bool hidden)
{
    if (!GetData() || !parent)
        return;
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, GroupingNode::kGroupParentText)) {
        RemoveParent(parent);
        return;
    }
    auto* group = As<RenderableNode>(parent->GetEnclosingGroup());
    auto* frame = As<FrameObject>(group ? group->GetCurrentRenderObject() : nullptr);
    // Only a renderer's frame takes a mesh; a browser without a view shows none.
    if (frame && !m_mesh) {
        m_mesh = std::make_unique<LoadedMeshObject>(this, frame);
        BrowserContext* browser = BrowserContext::Current();
        if (m_mesh->Load(GetData(), GetSize()) == kRmErrOutOfMemory) {
            Url* url = GetSourceUrl();
            const char* text = url && url->GetText() ? url->GetText() : "";
            orbisk::ReportError(browser ? browser->GetBrowserKey() : nullptr, text,
                kSeverityWarning, kMsgMeshFileTooLarge, { text, m_mesh->GetPassedLimit() });
        }
        if (m_mesh->HasAnimation() && browser) {
            m_world = &browser->GetWorldState();
            m_world->RegisterMeshDataNode(this);
        }
    }
    SetData(nullptr, 0);
}

void LoadedMeshNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    UnregisterFromWorld();
    if (m_mesh && GetParents().empty()) {
        if (RenderObject* frame = m_mesh->GetParent())
            frame->RemoveChildObject(m_mesh.get());
        m_mesh.reset();
    }
}

void LoadedMeshNode::StepAnimation()
{
    if (m_mesh)
        m_mesh->AdvanceAnimation();
}

void LoadedMeshNode::UnregisterFromWorld()
{
    if (m_world)
        m_world->UnregisterMeshDataNode(this);
    m_world = nullptr;
}

} // namespace orbisk
