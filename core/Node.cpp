#include "core/Node.h"

#include "core/DefEntry.h"
#include "core/ErrorReporter.h"
#include "core/Event.h"
#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/FieldText.h"
#include "core/FieldTypes.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/NodeReaper.h"
#include "core/NodeType.h"
#include "core/Route.h"
#include "core/SceneContext.h"
#include "core/ScriptNodeType.h"
#include "core/String.h"
#include "core/Url.h"
#include "core/VisitedNodeSet.h"
#include "core/VrmlWriter.h"
#include "platform/sys/Clock.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <string>

namespace orbisk {

namespace {

// Parents through PROTO instances are followed this far; deeper chains are cycles.
constexpr int kMaxParentChain = 4096;

// Immediate route deliveries nested this deep on one thread; further hops go through the target's
// queue, which the event manager drains in the same cascade.
constexpr int kMaxImmediateRouteDepth = 512;
thread_local int t_immediateRouteDepth = 0;

template <typename T> void Hold(T*& member, T* object)
{
    // The new reference is taken first: releasing the old one may free the new one's last holder.
    if (member == object)
        return;
    if (object)
        object->AddRef();
    T* old = member;
    member = object;
    if (old)
        old->Release();
}

EventManager* CurrentEventManager()
{
    SceneContext* context = SceneContext::Current();
    return context ? context->GetEventManager() : nullptr;
}

// An event sent inside the cascade joins the step being handled, or the frame's; one from outside
// it begins a step of its own, also when it comes while a step is handled (a host's write that a
// nested wait lets in).
void StampEvent(Event& event, bool inCascade)
{
    EventManager* manager = CurrentEventManager();
    if (inCascade && manager && manager->GetCauseStep() != 0) {
        const EventStamp stamp = manager->GetCascadeStamp();
        event.timeStamp = stamp.time;
        event.step = stamp.step;
        return;
    }
    event.timeStamp = GetEventStamp(inCascade).time;
    event.step = inCascade ? kFrameStep : kOwnStep;
}

// An event of a step handles in that step; one from outside the cascade that reaches a node
// without a world begins its own.
void HandleEvent(Node& node, Event& event)
{
    EventManager* manager = event.step != kFrameStep ? CurrentEventManager() : nullptr;
    if (manager)
        manager->RunInStepOf(event, [&] { node.ProcessEvent(event); });
    else
        node.ProcessEvent(event);
}

bool RemoveFirst(std::vector<Route*>& routes, Route* route)
{
    auto it = std::find(routes.begin(), routes.end(), route);
    if (it == routes.end())
        return false;
    routes.erase(it);
    return true;
}

// The eventOut or eventIn that a route name stands for on a type: an event of the direction, or
// the matching side of an exposedField.
const FieldDecl* ResolveRouteEnd(const NodeType* type, std::string_view name, int32_t direction)
{
    if (!type)
        return nullptr;
    const FieldDecl* decl = type->FindDeclaration(name);
    if (!decl)
        return nullptr;
    if (const EventDecl* event = AsEventDecl(decl))
        return event->GetDirection() == direction ? event : nullptr;
    return decl->GetEvent(direction);
}

} // namespace

struct Node::EventState {
    // Oldest first from eventHead on.
    std::vector<std::unique_ptr<Event>> eventQueue;
    std::size_t eventHead = 0;
    // Events from outside the cascade, each waiting for a step of its own (EventManager).
    std::deque<std::unique_ptr<Event>> outsideQueue;
    std::vector<Route*> outRoutes;
    std::vector<Route*> inRoutes;
    // Empty, or one entry per eventOut of which only the slots asked for are made.
    std::vector<std::unique_ptr<FieldSlot>> slots;
};

Node::Node() = default;

Node::~Node()
{
    NodeReaper::NoteDeletion();
    if (m_events) {
        std::vector<Route*> inRoutes = std::move(m_events->inRoutes);
        m_events->inRoutes.clear();
        for (Route* route : inRoutes) {
            if (Node* source = route->GetSource())
                source->RemoveOutRoute(route);
            delete route;
        }
        std::vector<Route*> outRoutes = std::move(m_events->outRoutes);
        m_events->outRoutes.clear();
        for (Route* route : outRoutes) {
            if (Node* target = route->GetTarget())
                target->UnlinkInRoute(route);
            delete route;
        }
        m_events->slots.clear();
    }

    // The field values went with the derived class that kept them.
    if (m_type) {
        m_type->Release();
        m_type = nullptr;
    }
    if (m_instanceDecl) {
        m_instanceDecl->SetNodeDeleted();
        m_instanceDecl->Release();
        m_instanceDecl = nullptr;
    }

    if (m_events) {
        m_events->eventQueue.clear();
        m_events->eventHead = 0;
        m_events->outsideQueue.clear();
    }
    // Whatever world's rings still name this node, they forget it now.
    if (m_manager)
        m_manager->RemoveNode(this);
    if (m_sourceUrl)
        m_sourceUrl->Release();
}

bool Node::TryAddRef()
{
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void Node::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Marked before anything else: no lookup hands the node out from here on. A holder that took
    // a plain reference at 0 meanwhile lets go again later, and that release buries the node.
    int32_t unheld = 0;
    if (m_refCount.compare_exchange_strong(unheld, kDying, std::memory_order_acq_rel))
        NodeReaper::Bury(this);
}

void Node::ProcessEvent(Event& event)
{
    if (!m_type || !event.value)
        return;
    EventInHandler handler = m_type->GetEventInHandler(event.eventIn);
    if (!handler)
        return;
    const EventDecl* decl = m_type->GetEventInDecl(event.eventIn);
    if (decl && decl->GetFieldType() != event.value->GetType())
        return;
    if (ChangesPicture()) {
        SceneContext* context = SceneContext::Current();
        if (EventManager* manager = context ? context->GetEventManager() : nullptr)
            manager->NotePictureEvent();
    }
    handler(*this, event.eventIn, *event.value);
}

FieldValue* Node::GetFieldByName(std::string_view name)
{
    if (!m_type)
        return nullptr;
    const FieldDecl* decl = m_type->FindDeclaration(name);
    if (!decl || decl->IsEvent())
        return nullptr;
    return GetField(decl->GetIndex());
}

FieldValue* Node::GetField(int32_t index)
{
    FieldValue** storage = m_type ? m_type->GetFieldStorage(*this, index) : nullptr;
    return storage ? *storage : nullptr;
}

void Node::SetField(int32_t index, std::unique_ptr<FieldValue> value)
{
    if (value)
        StoreField(index, *value, &value);
}

void Node::SetFieldCopy(int32_t index, const FieldValue& value)
{
    StoreField(index, value, nullptr);
}

void Node::SetBuiltField(int32_t index, std::unique_ptr<FieldValue> value)
{
    if (!value || !m_type)
        return;
    const int32_t type = value->GetType();
    const bool whole = !GetFieldTypeInfo(type).multiple
        || static_cast<const MultiFieldValue&>(*value).GetEditOp() == MultiFieldValue::kAssignAll;
    const FieldDecl* decl = m_type->GetFieldDecl(index);
    FieldValue** storage = m_type->GetFieldStorage(*this, index);
    if (m_initialized || !whole || type == kSFNode || type == kMFNode || !decl
        || decl->GetFieldType() != type || !storage || !*storage) {
        SetField(index, std::move(value));
        return;
    }
    value->SetOwner((*storage)->GetOwner());
    value->SetIndex((*storage)->GetIndex());
    delete *storage;
    *storage = value.release();
    if (const EventDecl* changed = decl->IsExposed() ? decl->GetEvent(kEventOut) : nullptr) {
        if (FieldSlot* slot = FindMadeFieldSlot(changed->GetIndex()))
            slot->SetValue(**storage);
    }
}

void Node::StoreField(int32_t index, const FieldValue& value, std::unique_ptr<FieldValue>* owned)
{
    if (!m_type)
        return;
    const FieldDecl* decl = m_type->GetFieldDecl(index);
    if (decl && decl->GetFieldType() != value.GetType())
        return;
    FieldValue** storage = m_type->GetFieldStorage(*this, index);
    if (!storage)
        return;
    // A stored value is assigned from the given one without a copy of it first: a world's large
    // arrays are copied once.
    if (*storage)
        (*storage)->Assign(value);
    else
        *storage = owned ? owned->release() : value.Clone().release();

    if (decl && decl->IsExposed()) {
        if (const EventDecl* changed = decl->GetEvent(kEventOut)) {
            if (FieldSlot* slot = FindMadeFieldSlot(changed->GetIndex()))
                slot->SetValue(**storage);
        }
    }
}

Node* Node::GetParent()
{
    Node* node = this;
    for (int depth = 0; depth < kMaxParentChain; ++depth) {
        if (node->m_parents.empty())
            return nullptr;
        Node* parent = node->m_parents.front();
        if (parent->GetPrimaryNode() == parent)
            return parent;
        // A PROTO instance whose body holds the node: its own parent is the one that counts.
        node = parent;
    }
    return nullptr;
}

void Node::Initialize()
{
    if (m_initialized)
        return;
    // Marked first, so that a node that contains itself is initialized once.
    m_initialized = true;
    InitializeChildren();
}

void Node::InitializeChildren()
{
    if (m_type)
        m_type->InitializeChildren(*this);
}

void Node::AttachTo(Node* parent, bool hidden)
{
    if (m_attaching) {
        ReportError(kMsgInfiniteRecursion, {});
        return;
    }
    m_attaching = true;
    if (m_changesNotQueued) {
        m_changesNotQueued = false;
        Update();
    }
    DoAttach(parent, hidden);
    m_attaching = false;
}

void Node::DetachFrom(Node* parent)
{
    RemoveParent(parent);
}

Node* Node::GetEnclosingGroup()
{
    return m_parents.empty() ? nullptr : m_parents.front()->GetEnclosingGroup();
}

void Node::Update()
{
    m_modified = 0;
}

void Node::MarkChanged(int32_t bit)
{
    if (m_modified == 0 || m_changesNotQueued) {
        SceneContext* context = SceneContext::Current();
        if (EventManager* manager = context ? context->GetEventManager() : nullptr) {
            manager->QueueUpdate(this);
            m_changesNotQueued = false;
        } else
            m_changesNotQueued = true;
    }
    m_modified |= 1 << bit;
}

void Node::SetNodeType(NodeType* type)
{
    Hold(m_type, type);
}

void Node::SetInstanceDecl(DefEntry* decl)
{
    Hold(m_instanceDecl, decl);
}

void Node::SetSourceUrl(Url* url)
{
    Hold(m_sourceUrl, url);
}

Url* Node::GetSourceUrl() const
{
    if (m_sourceUrl)
        return m_sourceUrl;
    SceneContext* context = SceneContext::Current();
    return context ? context->GetBaseUrl() : nullptr;
}

Node::EventState& Node::Events() const
{
    if (!m_events)
        m_events = std::make_unique<EventState>();
    return *m_events;
}

void Node::CreateFieldSlots()
{
    if (m_events)
        m_events->slots.clear();
    m_slotsCreated = true;
}

void Node::ResetFieldSlots(std::vector<std::unique_ptr<FieldSlot>> slots)
{
    if (m_events || !slots.empty())
        Events().slots = std::move(slots);
    m_slotsCreated = true;
}

int32_t Node::GetFieldSlotCount() const
{
    if (!m_slotsCreated)
        return 0;
    const std::size_t made = m_events ? m_events->slots.size() : 0;
    return made == 0 && m_type ? m_type->GetEventOutCount() : static_cast<int32_t>(made);
}

FieldSlot* Node::FindMadeFieldSlot(int32_t eventOut) const
{
    if (!m_events || eventOut < 0 || eventOut >= static_cast<int32_t>(m_events->slots.size()))
        return nullptr;
    return m_events->slots[eventOut].get();
}

FieldSlot* Node::MakeFieldSlot(int32_t eventOut) const
{
    const EventDecl* decl = m_type ? m_type->GetEventOutDecl(eventOut) : nullptr;
    if (!decl)
        return nullptr;
    const FieldDecl* paired = decl->GetPairedField();
    auto slot = std::make_unique<FieldSlot>(
        const_cast<Node*>(this), eventOut, paired ? paired->GetIndex() : -1, decl->GetFieldType());
    // The slot of an exposedField holds what the field holds: it was not there to follow it.
    if (paired && paired->IsExposed() && paired->GetEvent(kEventOut) == decl)
        slot->FollowPairedField();
    std::vector<std::unique_ptr<FieldSlot>>& slots = Events().slots;
    if (slots.empty())
        slots.resize(m_type->GetEventOutCount());
    slots[eventOut] = std::move(slot);
    return slots[eventOut].get();
}

void Node::CreateDefaultValues()
{
    if (!m_type)
        return;
    for (int32_t i = 0; i < m_type->GetFieldCount(); ++i) {
        if (!GetField(i))
            SetField(i, CreateFieldValue(m_type->GetFieldDecl(i)));
    }
}

String& Node::Write(String& out, VisitedNodeSet& context)
{
    std::string text;
    VrmlWriter::AppendNode(text, this, context);
    return AssignText(out, text);
}

namespace {

// Lists longer than this keep a count per parent; the counts go when a list falls below half.
constexpr size_t kCountedParents = 64;

} // namespace

void Node::AddParent(Node* parent)
{
    if (!parent)
        return;
    m_parents.insert(m_parents.begin(), parent);
    if (m_parentCounts) {
        ++(*m_parentCounts)[parent];
    } else if (m_parents.size() > kCountedParents) {
        m_parentCounts = std::make_unique<std::unordered_map<Node*, uint32_t>>();
        for (Node* each : m_parents)
            ++(*m_parentCounts)[each];
    }
}

bool Node::RemoveParent(Node* parent)
{
    // The newest entry goes, as the list's first match from the front.
    auto it = m_parents.end();
    if (!m_parentCounts) {
        it = std::find(m_parents.begin(), m_parents.end(), parent);
    } else {
        auto count = m_parentCounts->find(parent);
        if (count == m_parentCounts->end())
            return false;
        if (count->second > 1) {
            --count->second;
            it = std::find(m_parents.begin(), m_parents.end(), parent);
        } else {
            // Its only entry: wherever it is found first. Parents tend to go in the order they
            // came, oldest first, from the list's far end.
            m_parentCounts->erase(count);
            for (size_t front = 0, back = m_parents.size(); front < back; ++front) {
                if (m_parents[front] == parent) {
                    it = m_parents.begin() + std::ptrdiff_t(front);
                    break;
                }
                if (m_parents[--back] == parent) {
                    it = m_parents.begin() + std::ptrdiff_t(back);
                    break;
                }
            }
        }
    }
    if (it == m_parents.end())
        return false;
    m_parents.erase(it);
    if (m_parentCounts && m_parents.size() < kCountedParents / 2)
        m_parentCounts.reset();
    return true;
}

void Node::NotifyParents(int32_t code)
{
    // A parent's reaction may change the list: walk a copy.
    std::vector<Node*> parents = m_parents;
    for (Node* parent : parents)
        parent->ChildChanged(code);
}

Node* Node::CheckParentKind(int32_t kind, const char* description)
{
    Node* parent = GetParent();
    if (!parent)
        return nullptr;
    // The nodes after the first of a PROTO body only take part in its events: any node may be
    // one, whatever the instance's place.
    if (Node* holder = m_parents.front();
        holder->GetPrimaryNode() != holder && holder->GetPrimaryNode() != this)
        return parent;
    int32_t parentKind = parent->GetKind();
    if (parentKind == kKindInline || parentKind == kKindRootGroup)
        parentKind = kKindGrouping;
    if (parentKind == kind)
        return parent;
    if (description)
        ReportError(kMsgIllegalParent, description);
    return nullptr;
}

void Node::ReportError(int32_t messageId, std::string_view argument) const
{
    ReportMessage(kSeverityError | kSeverityBringUp, messageId, { argument });
}

void Node::ReportMessage(
    int32_t severity, int32_t messageId, std::initializer_list<std::string_view> arguments) const
{
    SceneContext* context = SceneContext::Current();
    Url* url = GetSourceUrl();
    const char* fileName = url ? url->GetFileName() : nullptr;
    ::orbisk::ReportError(context ? context->GetBrowserKey() : nullptr, fileName ? fileName : "",
        severity, messageId, arguments);
}

void Node::SetEventOut(int32_t eventOut, const FieldValue& value, EventCascade cascade)
{
    FieldSlot* slot = GetFieldSlot(eventOut);
    if (!slot)
        return;
    // A listener may drop the last reference to this node while the slot still sends.
    RefPtr<Node> self = HoldWhileBusy(this);
    const bool inCascade = cascade == EventCascade::Current;
    EventManager* manager = inCascade ? nullptr : CurrentEventManager();
    if (!manager || manager->GetCauseStep() != 0) {
        slot->Send(value, inCascade);
        return;
    }
    // A send from outside the cascade is one step with everything it causes: every route's event
    // joins it, and a node that several of them reach sends once.
    manager->RunOutsideAction(manager->ReadClock(), [&] { slot->Send(value, false); });
}

void Node::SendEvent(int32_t eventIn, std::unique_ptr<FieldValue> value, bool inCascade)
{
    Event event { eventIn, std::move(value) };
    StampEvent(event, inCascade);
    RefPtr<Node> self = HoldWhileBusy(this);
    EventManager* manager = event.step == kOwnStep ? CurrentEventManager() : nullptr;
    if (!manager) {
        HandleEvent(*this, event);
        return;
    }
    // An event from outside the cascade that must be handled at once: a step of its own, or while
    // the frame or a step is handled, that one's.
    manager->RunOutsideAction(event.timeStamp, [&] {
        event.timeStamp = manager->GetCascadeStamp().time;
        event.step = manager->GetCauseStep();
        ProcessEvent(event);
    });
}

void Node::QueueEvent(
    int32_t eventIn, std::unique_ptr<FieldValue> value, bool inCascade, HeldBytes held)
{
    auto event = std::make_unique<Event>();
    event->eventIn = eventIn;
    event->value = std::move(value);
    StampEvent(*event, inCascade);
    event->held = std::move(held);
    EventManager* manager = CurrentEventManager();
    if (event->step == kOwnStep && manager) {
        std::deque<std::unique_ptr<Event>>& outside = Events().outsideQueue;
        // A node that moved to another world takes its waiting events with it.
        const std::size_t moved = m_manager && m_manager != manager ? outside.size() : 0;
        outside.push_back(std::move(event));
        for (std::size_t i = 0; i <= moved; ++i)
            manager->QueueOutside(this);
        return;
    }
    const bool wasEmpty = m_events ? m_events->eventHead == m_events->eventQueue.size() : true;
    Events().eventQueue.push_back(std::move(event));
    // Events queued while no world was current are handed over with the next one that is.
    if (wasEmpty || !m_manager) {
        if (manager)
            manager->QueueNode(this);
    }
}

void Node::ProcessQueuedEvents()
{
    // A handler may drop the last reference to this node.
    RefPtr<Node> self = HoldWhileBusy(this);
    if (!m_events)
        return;
    EventState& events = *m_events;
    while (events.eventHead < events.eventQueue.size()) {
        std::unique_ptr<Event> event = std::move(events.eventQueue[events.eventHead++]);
        HandleEvent(*this, *event);
    }
    events.eventQueue.clear();
    events.eventHead = 0;
}

void Node::ProcessOutsideEvent()
{
    RefPtr<Node> self = HoldWhileBusy(this);
    EventManager* manager = CurrentEventManager();
    if (!m_events || m_events->outsideQueue.empty() || !manager)
        return;
    std::unique_ptr<Event> event = std::move(m_events->outsideQueue.front());
    m_events->outsideQueue.pop_front();
    manager->RunOwnStep(event->timeStamp, [&] {
        event->timeStamp = manager->GetCascadeStamp().time;
        event->step = manager->GetCauseStep();
        ProcessEvent(*event);
    });
}

int32_t Node::GetQueuedEventCount() const
{
    if (!m_events)
        return 0;
    return static_cast<int32_t>(
        m_events->eventQueue.size() - m_events->eventHead + m_events->outsideQueue.size());
}

FieldSlot* Node::GetFieldSlot(int32_t eventOut) const
{
    if (eventOut < 0 || eventOut >= GetFieldSlotCount())
        return nullptr;
    if (FieldSlot* slot = FindMadeFieldSlot(eventOut))
        return slot;
    return MakeFieldSlot(eventOut);
}

FieldSlot* Node::FindEventOutSlot(std::string_view name) const
{
    const FieldDecl* decl = ResolveRouteEnd(m_type, name, kEventOut);
    return decl ? GetFieldSlot(decl->GetIndex()) : nullptr;
}

bool Node::AddEventOutListener(int32_t eventOut, EventOutCallback callback, void* data)
{
    FieldSlot* slot = GetFieldSlot(eventOut);
    if (!slot)
        return false;
    slot->AddListener(callback, data);
    return true;
}

bool Node::RemoveEventOutListener(int32_t eventOut, EventOutCallback callback, void* data)
{
    // Removing never makes a slot: a node may be going away.
    FieldSlot* slot = FindMadeFieldSlot(eventOut);
    return slot && slot->RemoveListener(callback, data);
}

void Node::AddRoute(int32_t eventOut, Node* target, int32_t eventIn, bool queued)
{
    FieldSlot* slot = GetFieldSlot(eventOut);
    if (!slot || !target || FindRoute(this, eventOut, target, eventIn, queued))
        return;
    auto* route = new Route(this, eventOut, target, eventIn, queued);
    slot->AddListener(DeliverToRoute, route);
    LinkOutRoute(route);
    target->LinkInRoute(route);
}

void Node::DeleteRoute(int32_t eventOut, Node* target, int32_t eventIn, bool queued)
{
    Route* route = FindRoute(this, eventOut, target, eventIn, queued);
    if (!route)
        return;
    RemoveOutRoute(route);
    if (target)
        target->UnlinkInRoute(route);
    delete route;
}

bool Node::AddRouteByName(
    std::string_view eventOutName, Node* target, std::string_view eventInName, bool queued)
{
    const FieldDecl* out = ResolveRouteEnd(m_type, eventOutName, kEventOut);
    const FieldDecl* in = target ? ResolveRouteEnd(target->m_type, eventInName, kEventIn) : nullptr;
    // A route carries one type: a value of another never reaches a handler.
    if (!out || !in || out->GetFieldType() != in->GetFieldType())
        return false;
    AddRoute(out->GetIndex(), target, in->GetIndex(), queued);
    return true;
}

bool Node::DeleteRouteByName(
    std::string_view eventOutName, Node* target, std::string_view eventInName, bool queued)
{
    const FieldDecl* out = ResolveRouteEnd(m_type, eventOutName, kEventOut);
    const FieldDecl* in = target ? ResolveRouteEnd(target->m_type, eventInName, kEventIn) : nullptr;
    if (!out || !in)
        return false;
    DeleteRoute(out->GetIndex(), target, in->GetIndex(), queued);
    return true;
}

Route* Node::FindRoute(
    Node* source, int32_t eventOut, Node* target, int32_t eventIn, bool queued) const
{
    for (Route* route : GetOutRoutes()) {
        if (route->Matches(source, eventOut, target, eventIn, queued))
            return route;
    }
    return nullptr;
}

const std::vector<Route*>& Node::GetOutRoutes() const
{
    static const std::vector<Route*> s_none;
    return m_events ? m_events->outRoutes : s_none;
}

const std::vector<Route*>& Node::GetInRoutes() const
{
    static const std::vector<Route*> s_none;
    return m_events ? m_events->inRoutes : s_none;
}

void Node::LinkOutRoute(Route* route)
{
    Events().outRoutes.push_back(route);
}

void Node::UnlinkOutRoute(Route* route)
{
    if (m_events)
        RemoveFirst(m_events->outRoutes, route);
}

void Node::LinkInRoute(Route* route)
{
    Events().inRoutes.push_back(route);
}

void Node::UnlinkInRoute(Route* route)
{
    if (m_events)
        RemoveFirst(m_events->inRoutes, route);
}

void Node::RemoveOutRoute(Route* route)
{
    if (FieldSlot* slot = FindMadeFieldSlot(route->GetEventOut()))
        slot->RemoveListener(DeliverToRoute, route);
    UnlinkOutRoute(route);
}

EventStamp GetEventStamp(bool inCascade)
{
    if (EventManager* manager = CurrentEventManager())
        return inCascade || manager->GetCauseStep() != 0 ? manager->GetCascadeStamp()
                                                         : EventStamp { manager->ReadClock() };
    // Without a world the stamp still counts calendar seconds.
    static const double s_start = static_cast<double>(std::time(nullptr)) - SystemSeconds();
    return { s_start + SystemSeconds() };
}

void DeliverToRoute(FieldSlot& slot, void* data)
{
    // A send from outside the cascade that belongs to a step (an outside action's) has its
    // routes' events join that step.
    const bool inCascade = slot.WasSentInCascade() || slot.GetLastSendStamp().step != 0;
    if (const FieldValue* value = slot.GetValue())
        static_cast<Route*>(data)->Deliver(*value, inCascade);
}

void Route::Deliver(const FieldValue& value, bool inCascade)
{
    if (!m_target)
        return;
    std::unique_ptr<FieldValue> copy = value.Clone();
    // A long chain of routes must not cost the thread's stack one frame per hop.
    if (m_queued || t_immediateRouteDepth >= kMaxImmediateRouteDepth) {
        m_target->QueueEvent(m_eventIn, std::move(copy), inCascade);
        return;
    }
    // The route may be deleted by the delivery: nothing of it is used afterwards.
    ++t_immediateRouteDepth;
    m_target->SendEvent(m_eventIn, std::move(copy), inCascade);
    --t_immediateRouteDepth;
}

} // namespace orbisk
