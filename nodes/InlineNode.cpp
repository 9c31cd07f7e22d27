/*
 * Loads a world from a list of URLs, tried one at a time, and hangs its root among the group's
 * children. The first attach that adds a frame, or a new list on a node already in use, runs
 * LoadNextUrl, which requests one URL. The answer reaches OnUrlLoaded, which steps to the next URL
 * on failure or swaps the new root in for the old. m_pendingUrl ties the two together: only an
 * answer matching its text can change the scene, and it stays set after success so that nested
 * Inlines can compare against it.
 */
#include "nodes/InlineNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFVec3f.h"
#include "core/Url.h"
#include "nodes/GroupNode.h"
#include "render/FrameObject.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"

#include <algorithm>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kUrlChanged = BuiltinEventOutIndex(BuiltinType::Inline, "url_changed"),
};

BrowserKey CurrentBrowserKey()
{
    SceneContext* context = SceneContext::Current();
    return context ? context->GetBrowserKey() : nullptr;
}

const SFVec3f* Vec3fField(const FieldValue* value)
{
    // The type is tested before the cast; an unset field gives null, and the caller then leaves
    // that box value alone.
    return value && value->GetType() == kSFVec3f ? static_cast<const SFVec3f*>(value) : nullptr;
}

// Bindable nodes of an arriving world do not bind themselves.
class InlineAttachScope {
public:
    InlineAttachScope()
        : m_world(BrowserContext::Current() ? &BrowserContext::Current()->GetWorldState() : nullptr)
    {
        if (m_world)
            m_world->SetInlineAttaching(true);
    }
    ~InlineAttachScope()
    {
        if (m_world)
            m_world->SetInlineAttaching(false);
    }
    InlineAttachScope(const InlineAttachScope&) = delete;
    InlineAttachScope& operator=(const InlineAttachScope&) = delete;

private:
    WorldState* m_world;
};

} // namespace

const NodeFieldBinding InlineNode::kFields[] = {
    BindField<&InlineNode::m_url>("url"),
    ORBISK_BBOX_FIELDS,
};
const NodeEventBinding InlineNode::kEvents[] = {
    BindEventIn<&InlineNode::SetUrl>("url"),
};
const NodeClassDescriptor InlineNode::kClass
    = { "Inline", &MakeNode<InlineNode>, kFields, kEvents };

InlineNode::InlineNode() = default;

InlineNode::~InlineNode()
{
    DeleteGroupFieldValues(kFields);
}

void InlineNode::DoAttach(Node* parent, bool hidden)
{
    const int32_t framesBefore = GetFrameCount();
    GroupingNode::DoAttach(parent, hidden);
    // An unchanged count means the base attach added no frame, so there is no box to set up and no
    // reason to start loading.
    if (GetFrameCount() == framesBefore)
        return;
    // A browser without a view makes plain frames: the world loads all the same, boxless.
    auto* frame = As<FrameObject>(GetFrames().front().get());
    if (frame) {
        if (const SFVec3f* center = Vec3fField(*AccessBboxCenter(*this)))
            frame->SetBoxCenter(center->GetX(), center->GetY(), center->GetZ());
        if (const SFVec3f* size = Vec3fField(*AccessBboxSize(*this)))
            frame->SetBoxSize(size->GetX(), size->GetY(), size->GetZ());
    }
    if (m_loadedScene)
        return;
    // The load belongs to the node, not to a frame: a second parent attached during loading gets
    // its box but sends no second request.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_urlIndex = 0;
        LoadNextUrl();
    }
    if (frame && !m_loadedScene)
        frame->ShowBoundingBox();
}

// Starts at m_urlIndex, which callers reset to 0 for a new list or raise by one after a failure.
// With the list "", "a.wrl", "b.wrl", index 0 is skipped and 1 is requested; if that fails, 2 is
// requested, and if that fails too the index reaches 3 and the whole list has failed.
void InlineNode::LoadNextUrl()
{
    const int32_t count = m_url ? m_url->GetCount() : 0;
    SceneContext* context = SceneContext::Current();
    // Asking for nothing more, the Inline waits for nothing.
    if (count == 0) {
        m_pendingUrl = nullptr;
        m_load.End();
        if (context)
            context->LetGoOfInlineWorld(*this);
        UnloadScene();
        return;
    }
    for (; m_urlIndex < count; ++m_urlIndex) {
        m_pendingUrl = RefPtr<Url>(new Url(m_url->Get1Value(m_urlIndex), GetSourceUrl()));
        // A text that names no resource (empty, or a fragment alone) fails at once.
        const char* text = m_pendingUrl->GetText();
        if (!text || !*text)
            continue;
        if (context && context->RequestInlineWorld(*this, *this, text))
            m_load.Start(text);
        // The index stays on the URL asked for, so that a failed answer can step past it.
        return;
    }
    // With no pending URL, WantsUrl refuses every answer and a late one cannot bring a world back.
    m_pendingUrl = nullptr;
    m_load.End();
    if (context)
        context->LetGoOfInlineWorld(*this);
    const BrowserContext* browser = BrowserContext::Current();
    if (!browser || !browser->IsSharingInlineFailure())
        orbisk::ReportError(CurrentBrowserKey(), "", kSeverityError | kSeverityBringUp,
            kMsgCannotLoadInline, { m_url->Get1Value(0) });
    UnloadScene();
}

void InlineNode::OnUrlLoaded(Node* scene, std::string_view requestUrl)
{
    // Both references last for the whole call, so neither this node nor the arriving root can go
    // away while children are being exchanged.
    RefPtr<Node> self = HoldWhileBusy(this);
    RefPtr<Node> arriving(scene);
    const char* pending = m_pendingUrl ? m_pendingUrl->GetText() : nullptr;
    // An answer to a request that a later set_url replaced: nothing of the current list failed.
    const bool current = pending && requestUrl == pending;
    if (current)
        m_load.End();
    if (!scene) {
        if (current) {
            ++m_urlIndex;
            LoadNextUrl();
        }
        return;
    }
    if (!m_pendingUrl)
        return;
    // The visited list is shared by all parents, so an ancestor reached by several paths is
    // examined once and a cycle ends.
    std::vector<const Node*> visited;
    const std::vector<Node*> parents = GetParents();
    for (Node* parent : parents) {
        if (AncestorHasSameUrl(parent, visited)) {
            Url* source = GetSourceUrl();
            const char* fileName = source ? source->GetFileName() : nullptr;
            orbisk::ReportError(CurrentBrowserKey(), fileName ? fileName : "",
                kSeverityError | kSeverityBringUp, kMsgInfiniteRecursion);
            // Recursion ends the attempt without trying the next URL; a world already shown stays.
            return;
        }
    }
    if (!current)
        return;
    // The old world goes only here, after every check has passed.
    UnloadScene();
    if (!scene->IsInitialized())
        scene->Initialize();
    m_loadedScene = arriving;
    AddChild(scene);
    {
        InlineAttachScope attaching;
        AttachChild(scene);
    }
    // The nonzero flag makes the Update below mark the bounds of every frame stale, since the new
    // world changes the extent.
    SetModified(1);
    Update();
    for (const auto& frame : GetFrames()) {
        if (auto* box = As<FrameObject>(frame.get()))
            box->HideBoundingBox();
    }
}

bool InlineNode::WantsUrl(std::string_view requestUrl) const
{
    const char* pending = m_pendingUrl ? m_pendingUrl->GetText() : nullptr;
    return pending && requestUrl == pending;
}

bool InlineNode::AncestorHasSameUrl(Node* node, std::vector<const Node*>& visited) const
{
    // A check walks every path to the root afresh: an ancestor met on an earlier check (before a
    // set_url) may lead to the same URL again.
    if (!node || std::find(visited.begin(), visited.end(), node) != visited.end())
        return false;
    visited.push_back(node);
    // A loaded Inline still has its pending URL, so when the world of "a.wrl" contains an Inline
    // of "a.wrl", the inner one finds the match here.
    if (auto* other = As<InlineNode>(node); other && other->m_pendingUrl) {
        const char* text = other->m_pendingUrl->GetText();
        const char* mine = m_pendingUrl ? m_pendingUrl->GetText() : nullptr;
        if (text && mine && std::string_view(text) == mine)
            return true;
    }
    const std::vector<Node*> parents = node->GetParents();
    for (Node* parent : parents) {
        if (AncestorHasSameUrl(parent, visited))
            return true;
    }
    return false;
}

void InlineNode::UnloadScene()
{
    if (!m_loadedScene)
        return;
    // The local reference keeps the root alive until it has left both the frames and the children
    // list.
    RefPtr<Node> scene = std::move(m_loadedScene);
    DetachChild(scene.Get());
    // The old root leaves the children too: a later attach must not show it again.
    EnsureChildren().Remove(scene.Get());
}

void InlineNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    m_urlIndex = 0;
    // Before any attach the list is only stored, and DoAttach starts the load later.
    if (GetCurrentRenderObject() || GetFrameCount() > 0) {
        m_loadStarted = true;
        LoadNextUrl();
    }
    SetEventOut(kUrlChanged, value, EventCascade::Current);
}

void InlineNode::Update()
{
    if (GetModified() != 0) {
        for (const auto& frame : GetFrames())
            frame->FlagBoundsStale();
    }
    GroupingNode::Update();
}

} // namespace orbisk
