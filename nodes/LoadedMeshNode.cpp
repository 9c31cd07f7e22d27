/*
 * Brings the data of a mesh file into the render tree and runs its animation. The first successful
 * attachment under a renderer's frame creates the mesh object and starts the load, in steps if
 * there is a current browser and at once otherwise. A stepped load is finished by StepAnimation,
 * and both ways end in Loaded, which reports failures and decides whether the node stays
 * registered with the world. Detaching the last parent ends the import and destroys the mesh.
 */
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

#include <optional>
#include <string>

namespace orbisk {

LoadedMeshNode::LoadedMeshNode() = default;

LoadedMeshNode::~LoadedMeshNode()
{
    // The world is told of the node by pointer, so the registration has to end before the node
    // does.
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
        if (BrowserContext* browser = BrowserContext::Current()) {
            // Read in a statement of its own, because the order in which call arguments are
            // evaluated is not fixed and TakeData hands the data away.
            const size_t size = GetSize();
            m_mesh->StartLoad(TakeData(), size, browser->GetAccount());
            if (m_mesh->IsLoading()) {
                Url* url = GetSourceUrl();
                m_import.Start(url && url->GetText() ? url->GetText() : "");
                // Registered even before any animation is known, since StepAnimation is what polls
                // the running load.
                RegisterWithWorld();
            }
        } else {
            Loaded(m_mesh->Load(GetData(), GetSize()));
        }
    }
    SetData(nullptr, 0);
}

// Needs m_mesh to exist, and works without a current browser by reporting with a null key.
void LoadedMeshNode::Loaded(RmResult result)
{
    BrowserContext* browser = BrowserContext::Current();
    if (RmFailed(result)) {
        Url* url = GetSourceUrl();
        const std::string_view text = url && url->GetText() ? url->GetText() : "";
        const BrowserKey browserKey = browser ? browser->GetBrowserKey() : nullptr;
        const std::string& limit = m_mesh->GetPassedLimit();
        // Out of memory has two meanings here: with a passed limit recorded the file is reported
        // as too large, otherwise as a real shortage. Other failures are reported as input that
        // cannot be opened.
        if (result != kRmErrOutOfMemory)
            orbisk::ReportError(browserKey, text, kSeverityWarning, kMsgCannotOpenInput, { text });
        else if (!limit.empty())
            orbisk::ReportError(
                browserKey, text, kSeverityWarning, kMsgMeshFileTooLarge, { text, limit });
        else
            orbisk::ReportOutOfMemory(browserKey, "the import of mesh file", text);
    }
    // A load that has ended needs no more polling, so from here on only an animation justifies the
    // registration.
    if (m_mesh->HasAnimation())
        RegisterWithWorld();
    else
        UnregisterFromWorld();
}

void LoadedMeshNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    UnregisterFromWorld();
    if (m_mesh && GetParents().empty()) {
        m_import.End();
        // Unlinked before the reset below, so that the frame is not left with a pointer to a
        // destroyed mesh.
        if (RenderObject* frame = m_mesh->GetParent())
            frame->RemoveChildObject(m_mesh.get());
        m_mesh.reset();
    } else if (m_mesh && m_mesh->IsLoading()) {
        // The parents left still wait for the import.
        RegisterWithWorld();
    }
}

// Returns true when the mesh has just loaded or its animation has advanced, and false when there
// is nothing new.
bool LoadedMeshNode::StepAnimation()
{
    if (!m_mesh)
        return false;
    if (m_mesh->IsLoading()) {
        const std::optional<RmResult> result = m_mesh->FinishLoad();
        // The picture stays as it is while the import runs.
        if (!result)
            return false;
        m_import.End();
        Loaded(*result);
        // A still mesh counts as a change only if its load succeeded; an animated one goes on to
        // its first step in the same call.
        if (!m_mesh->HasAnimation())
            return RmSucceeded(*result);
    }
    m_mesh->AdvanceAnimation();
    return true;
}

void LoadedMeshNode::RegisterWithWorld()
{
    BrowserContext* browser = BrowserContext::Current();
    // A set m_world means already registered, so repeated calls register the node once.
    if (m_world || !browser)
        return;
    m_world = &browser->GetWorldState();
    m_world->RegisterMeshDataNode(this);
}

void LoadedMeshNode::UnregisterFromWorld()
{
    if (m_world)
        m_world->UnregisterMeshDataNode(this);
    // Clearing the pointer makes a second call do nothing and allows a later registration.
    m_world = nullptr;
}

} // namespace orbisk
