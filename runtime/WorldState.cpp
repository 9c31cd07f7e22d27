#include "runtime/WorldState.h"

#include "core/DefEntry.h"
#include "core/EventManager.h"
#include "core/GenericNode.h"
#include "core/MFNode.h"
#include "core/MeshDataNode.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFBool.h"
#include "core/SFString.h"
#include "core/Url.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserView.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace orbisk {

namespace {

// Calls post with the UI-side component of the world's engine; nothing without one. The browser
// thread, which the engine stops only after it.
template <typename Post> void PostToUI(MwSystem* system, Post&& post)
{
    if (UIComponent* ui = system ? system->GetUIComponent() : nullptr)
        post(*ui);
}

std::string DefNameOf(Node* node)
{
    const DefEntry* entry = node ? node->GetInstanceDecl() : nullptr;
    return entry && entry->Name() ? std::string(entry->Name()) : std::string();
}

} // namespace

std::string ViewpointDescription(Node* viewpoint)
{
    const auto* description = viewpoint
        ? dynamic_cast<const SFString*>(viewpoint->GetFieldByName("description"))
        : nullptr;
    return description ? std::string(description->GetValue().View()) : std::string();
}

WorldState::WorldState(BrowserKey browserKey, BrowserView* view, MwSystem* system)
    : m_browserKey(browserKey)
    , m_system(system)
    , m_view(view)
    , m_events(std::make_unique<EventManager>())
{
    m_loadWant.Renew();
}

WorldState::~WorldState()
{
    // What a world's scripts left waiting goes with it: the nodes, before their clock.
    std::exchange(m_waiting, {}).clear();
    ReleaseScene();
    m_events.reset();
}

void WorldState::Reset()
{
    m_bindings = std::make_shared<WorldBindings>();
    m_boundsTransforms.clear();
    std::exchange(m_waiting, {}).clear();
    // The old manager processes what is still pending before it goes.
    m_events.reset();
    m_events = std::make_unique<EventManager>();
    if (m_clocksHeld)
        m_events->HoldClock();
    PostToUI(
        m_system, [&](UIComponent& ui) { ui.Post<UINotice::ViewpointsCleared>(m_browserKey); });
    m_inlineAttaching = false;
    ++m_worldCounter;
    m_title.clear();
    m_worldInfo = nullptr;
    ReleaseScene();
    m_container = RefPtr<GroupingNode>(new RootGroupNode());
    m_container->EnsureChildren();
    m_meshes.clear();
    m_pendingLoads = std::make_shared<std::list<PendingEntry>>();
    m_media = std::make_shared<std::vector<WorldMedia*>>();
    m_loadWant.Renew();
}

void WorldState::ReleaseScene()
{
    if (!m_container)
        return;
    RefPtr<GroupingNode> container = std::move(m_container);
    m_container = nullptr;
    if (RefPtr<Node> root = HoldWhileBusy(GetSceneRootOf(*container))) {
        root->DetachFrom(container.Get());
        container->DetachChild(root.Get());
    }
}

Node* WorldState::GetSceneRootOf(GroupingNode& container)
{
    const MFNode* children = container.GetChildren();
    return children && children->GetCount() > 0 ? children->Get1Value(0) : nullptr;
}

Node* WorldState::GetSceneRoot() const
{
    return m_container ? GetSceneRootOf(*m_container) : nullptr;
}

void WorldState::ShowScene(Node* root)
{
    if (!m_container) {
        m_container = RefPtr<GroupingNode>(new RootGroupNode());
        m_container->EnsureChildren();
    }
    if (!root)
        return;
    m_container->AddChild(root);
    root->Initialize();
    root->AttachTo(m_container.Get(), false);
}

void WorldState::OnWorldShown()
{
    BindInitialViewpoint();
    PostToUI(m_system, [&](UIComponent& ui) { ui.Post<UINotice::WorldLoaded>(m_browserKey); });
}

bool WorldState::HasOutsideEvents() const
{
    return m_events->HasOutsideEvents();
}

void WorldState::HoldClocks()
{
    m_clocksHeld = true;
    m_events->HoldClock();
}

WorldState::CascadeWork WorldState::RunEventCascade()
{
    return RunEventCascade(m_events->ReadClock(), kOutsideStepsSeconds,
        m_events->IsClockHeld() ? NextFrame::kNone : NextFrame::kDue);
}

WorldState::CascadeWork WorldState::RunEventCascade(double now)
{
    return RunEventCascade(now, std::numeric_limits<double>::infinity(), NextFrame::kDue);
}

WorldState::CascadeWork WorldState::RunEventCascade(
    double now, double outsideSeconds, NextFrame nextFrame)
{
    // A pass of the world: the five parts below, in this order, each in every pass that has work
    // for it. A frame lasts from its beginning until none of its work waits; outside steps come
    // between frames only, once the work of every earlier step is done, so that no time stamp or
    // step goes backwards; and a frame begins only in a pass after the last one ended, so that
    // the outside steps have their turn between any two frames however busy the world is.
    EventManager& events = *m_events;
    bool processed = false;

    // 1. The open frame goes on: the work that it, or the last pass's outside steps, left
    //    waiting, as much as the pass's budget allows, and the events queued meanwhile.
    const bool waited = HasWaitingWork();
    if (waited)
        ResumeWaitingWork();
    if (waited || events.IsInFrame())
        processed = DrainEvents() || waited;

    // 2. The next frame, once the last has ended and nothing waits: at a later time, or at the
    //    same one when nothing waited at the start (a host's step by no time).
    if (nextFrame == NextFrame::kDue && !events.IsInFrame() && !HasWaitingWork()
        && (!waited || now > events.GetNow())) {
        events.UpdateTime(now);
        events.TickTimeDependents();
        processed = DrainEvents() || processed;
    }

    // 3. The frame's end, once none of its work waits.
    if (events.IsInFrame() && !HasWaitingWork())
        events.EndFrame();

    // 4. The events from outside the cascade, each in a step of its own with all it causes, for
    //    at most outsideSeconds; the rest wait for the next pass.
    if (!events.IsInFrame() && !HasWaitingWork() && events.ProcessOutsideEvents(outsideSeconds))
        processed = true;

    // 5. What the pass, and the steps of outside actions since the last, changed goes to the
    //    renderer.
    if (events.TakeStepsRun())
        processed = true;
    events.ProcessUpdates();
    bool stepped = false;
    for (MeshDataNode* mesh : std::vector<MeshDataNode*>(m_meshes.begin(), m_meshes.end()))
        stepped = mesh->StepAnimation() || stepped;
    UpdateBoundsTransforms();
    // Taken in every cascade: a note left from events outside one counts for this one only.
    const bool seen = events.TakePictureEvents();
    if (stepped || (processed && seen))
        return CascadeWork::kSeen;
    return processed ? CascadeWork::kUnseen : CascadeWork::kNone;
}

bool WorldState::DrainEvents()
{
    const bool processed = m_events->ProcessPendingNodes();
    for (bool drained = processed; drained;) {
        m_events->TickTimeDependents();
        drained = m_events->ProcessPendingNodes();
    }
    return processed;
}

void WorldState::AddWaitingWork(Node& node, WaitingWork resume)
{
    m_waiting.push_back({ RefPtr<Node>(&node), resume });
}

void WorldState::ResumeWaitingWork()
{
    // Whatever the first takes, so that each pass moves the work on, unless the browser gives
    // way to the others its thread serves.
    const BrowserWorkBudget* pass = BrowserContext::WorkBudgetOf(m_browserKey);
    if (pass && pass->IsGivingWay())
        return;
    std::deque<Waiting> waiting = std::exchange(m_waiting, {});
    bool first = true;
    while (!waiting.empty() && (first || !(pass && pass->IsSpent()))) {
        first = false;
        const Waiting next = std::move(waiting.front());
        waiting.pop_front();
        next.resume(*next.node);
    }
    // Those not reached keep their places before what was left meanwhile.
    m_waiting.insert(m_waiting.begin(), std::make_move_iterator(waiting.begin()),
        std::make_move_iterator(waiting.end()));
}

void WorldState::RegisterMeshDataNode(MeshDataNode* node)
{
    m_meshes.push_front(node);
}

void WorldState::UnregisterMeshDataNode(MeshDataNode* node)
{
    m_meshes.remove(node);
}

void WorldState::AddBoundsTransform(Node* transform)
{
    m_boundsTransforms.push_back(transform);
}

void WorldState::RemoveBoundsTransform(Node* transform)
{
    std::erase(m_boundsTransforms, transform);
}

void WorldState::UpdateBoundsTransforms()
{
    for (Node* transform : std::vector<Node*>(m_boundsTransforms))
        transform->Update();
}

// Viewpoints.

void WorldState::AddViewpoint(Node* viewpoint)
{
    m_bindings->viewpoints.push_front(viewpoint);
    const std::string description = ViewpointDescription(viewpoint);
    if (!description.empty() && description.size() < kMaxMenuDescription)
        PostToUI(m_system,
            [&](UIComponent& ui) { ui.Post<UINotice::ViewpointAdded>(m_browserKey, description); });
}

void WorldState::SetCurrentViewpoint(Node* viewpoint)
{
    m_bindings->currentViewpoint = viewpoint;
    PostCurrentViewpoint();
}

void WorldState::PostCurrentViewpoint()
{
    const std::string next = GetNextViewpointDescription();
    const std::string previous = GetPreviousViewpointDescription();
    PostToUI(m_system, [&](UIComponent& ui) {
        ui.Post<UINotice::CurrentViewpointChanged>(m_browserKey, next, previous);
    });
}

void WorldState::SyncCurrentViewpoint()
{
    SetCurrentViewpoint(
        m_bindings->viewpointStack.empty() ? nullptr : m_bindings->viewpointStack.front());
}

void WorldState::OnViewpointBound(Node* viewpoint)
{
    if (m_view)
        m_view->BindViewpoint(viewpoint);
    SetCurrentViewpoint(viewpoint);
}

Node* WorldState::Neighbour(Walk direction) const
{
    // Declaration order: the list holds the newest first.
    const std::vector<Node*> declared(
        m_bindings->viewpoints.rbegin(), m_bindings->viewpoints.rend());
    const auto found = std::find(declared.begin(), declared.end(), m_bindings->currentViewpoint);
    if (declared.empty())
        return nullptr;
    if (found == declared.end())
        return direction == Walk::Forward ? declared.front() : declared.back();
    const std::size_t count = declared.size();
    const std::size_t current = static_cast<std::size_t>(found - declared.begin());
    for (std::size_t step = 1; step < count; ++step) {
        const std::size_t index = direction == Walk::Forward ? (current + step) % count
                                                             : (current + count - step) % count;
        if (!ViewpointDescription(declared[index]).empty())
            return declared[index];
    }
    return m_bindings->currentViewpoint;
}

std::string WorldState::DescribedNeighbour(Walk direction) const
{
    if (!m_bindings->currentViewpoint || m_bindings->viewpoints.empty())
        return {};
    return ViewpointDescription(Neighbour(direction));
}

std::string WorldState::GetNextViewpointDescription() const
{
    return DescribedNeighbour(Walk::Forward);
}

std::string WorldState::GetPreviousViewpointDescription() const
{
    return DescribedNeighbour(Walk::Backward);
}

void WorldState::Bind(Node* viewpoint, int32_t bindingMode)
{
    if (m_view)
        m_view->SetBindingMode(bindingMode);
    const NodeType* type = viewpoint->GetNodeType();
    const EventDecl* setBind = type ? type->FindEventIn("set_bind") : nullptr;
    if (setBind)
        viewpoint->SendEvent(setBind->GetIndex(), std::make_unique<SFBool>(true), false);
    SetCurrentViewpoint(viewpoint);
    if (m_view)
        m_view->SetBindingMode(BrowserView::kBindNormally);
}

void WorldState::NextViewpoint()
{
    if (!m_bindings->currentViewpoint)
        SyncCurrentViewpoint();
    Node* next = Neighbour(Walk::Forward);
    if (next && !ViewpointDescription(next).empty())
        Bind(next, BrowserView::kBindAnimated);
}

void WorldState::PreviousViewpoint()
{
    if (!m_bindings->currentViewpoint)
        SyncCurrentViewpoint();
    Node* previous = Neighbour(Walk::Backward);
    if (previous && !ViewpointDescription(previous).empty())
        Bind(previous, BrowserView::kBindAnimated);
}

void WorldState::BindViewpointByDescription(std::string_view description)
{
    for (Node* viewpoint : m_bindings->viewpoints) {
        if (ViewpointDescription(viewpoint) == description) {
            Bind(viewpoint, BrowserView::kBindAnimated);
            return;
        }
    }
}

void WorldState::BindViewpointByName(std::string_view name)
{
    for (Node* viewpoint : m_bindings->viewpoints) {
        if (DefNameOf(viewpoint) == name) {
            Bind(viewpoint, m_view ? m_view->GetBindingMode() : BrowserView::kBindNormally);
            return;
        }
    }
}

const char* WorldState::FindPlace(const Url& target) const
{
    const char* fragment = target.GetFragment();
    if (fragment
        && (target.GetContentType() == ContentType::PlaceInWorld
            || target.EqualsIgnoringFragment(m_baseUrl.Get())))
        return fragment;
    return nullptr;
}

bool WorldState::RebindFirstViewpoint()
{
    if (m_bindings->viewpoints.empty())
        return false;
    Bind(m_bindings->viewpoints.back(), BrowserView::kBindAgain);
    return true;
}

bool WorldState::BindInitialViewpoint()
{
    if (m_bindings->viewpointStack.empty())
        return false;
    const char* fragment = m_baseUrl ? m_baseUrl->GetFragment() : nullptr;
    if (fragment && *fragment)
        BindViewpointByName(fragment);
    PostCurrentViewpoint();
    return true;
}

// Other services.

void WorldState::SetWorldInfo(Node* worldInfo)
{
    m_worldInfo = worldInfo;
    const auto* title
        = worldInfo ? dynamic_cast<const SFString*>(worldInfo->GetFieldByName("title")) : nullptr;
    if (title && !title->GetValue().View().empty())
        SetWorldTitle(title->GetValue().View());
}

void WorldState::SetWorldTitle(std::string_view title)
{
    m_title = std::string(title);
    PostToUI(
        m_system, [&](UIComponent& ui) { ui.Post<UINotice::WorldTitle>(m_browserKey, m_title); });
}

void WorldState::ReapplyNavigationInfo()
{
    if (!m_bindings->navigationInfoStack.empty())
        m_bindings->navigationInfoStack.front()->Update();
}

Node* WorldState::FindDefNode(std::string_view name) const
{
    auto* root = As<ProtoInstance>(GetSceneRoot());
    NodeType* type = root ? root->GetNodeType() : nullptr;
    if (!type || type->Kind() != NamedKind::ProtoType)
        return nullptr;
    const DefEntry* entry = static_cast<ProtoType*>(type)->FindDefEntry(name);
    if (!entry || entry->IsNodeDeleted())
        return nullptr;
    Node* node = root->GetDefNode(entry->GetDefIndex());
    return node && node->GetRefCount() > 0 ? node : nullptr;
}

void WorldState::PopCurrentNode()
{
    if (!m_currentNodes.empty())
        m_currentNodes.pop_back();
}

void WorldState::SetBaseUrl(Url* url)
{
    m_baseUrl = url;
}

std::vector<std::string> WorldState::GetPendingLoadUrls(uint64_t startedAfter) const
{
    std::vector<std::string> urls;
    for (const PendingEntry& entry : *m_pendingLoads) {
        if (entry.number > startedAfter)
            urls.push_back(entry.url);
    }
    return urls;
}

int32_t WorldState::GetPendingScriptCodeCount() const
{
    return static_cast<int32_t>(std::count_if(m_pendingLoads->begin(), m_pendingLoads->end(),
        [](const PendingEntry& entry) { return entry.scriptCode; }));
}

void PendingLoad::Start(std::string_view url, Kind kind)
{
    End();
    BrowserContext* browser = BrowserContext::Current();
    if (!browser)
        return;
    WorldState& world = browser->GetWorldState();
    m_list = world.m_pendingLoads;
    m_entry = m_list->insert(
        m_list->end(), { std::string(url), kind == Kind::ScriptCode, ++world.m_loadsStarted });
}

void PendingLoad::End()
{
    if (m_list)
        std::exchange(m_list, nullptr)->erase(m_entry);
}

void WorldMediaEntry::Add(WorldMedia* media)
{
    Remove();
    BrowserContext* browser = BrowserContext::Current();
    if (!browser || !media)
        return;
    m_list = browser->GetWorldState().m_media;
    m_media = media;
    m_list->push_back(media);
}

void WorldMediaEntry::Remove()
{
    if (!m_list)
        return;
    std::erase(*m_list, m_media);
    m_list = nullptr;
    m_media = nullptr;
}

} // namespace orbisk
