/*
 * Serves questions about one scene node in two ways: names and types are looked up in tables the
 * constructor fills, while the node's state is asked for through BridgeCallOnNode. GetField leads
 * from a name to an event target or field index and binds it to a field proxy, which a cache
 * without references hands out again while it lives. BridgeLock() guards the node pointer, that
 * cache, the targets made on demand and the user data. FindEventIn, EventInTargetOf,
 * EventOutTargetOf and MakeFieldProxy don't take the lock themselves, and since it is a plain
 * std::mutex, nothing called under it may lock it again.
 */
#include "bridge/NodeProxy.h"

#include "bridge/BridgeRecords.h"
#include "bridge/BridgeRequests.h"
#include "bridge/FieldProxy.h"
#include "core/FieldDecl.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "runtime/BrowserApi.h"
#include "runtime/FieldTargets.h"

#include <algorithm>

namespace orbisk {
namespace {

// The eventIn that a name stands for on a type: an eventIn, or an exposedField's "set_" side.
const EventDecl* ResolveEventIn(const NodeType& type, std::string_view name)
{
    const FieldDecl* decl = type.FindDeclaration(name);
    // A name that is itself an event is settled here: one of the other direction gives null and
    // never reaches the GetEvent below.
    if (const EventDecl* event = AsEventDecl(decl))
        return event->GetDirection() == kEventIn ? event : nullptr;
    return decl ? decl->GetEvent(kEventIn) : nullptr;
}

// The same for an eventOut, or an exposedField's "_changed" side.
const EventDecl* ResolveEventOut(const NodeType& type, std::string_view name)
{
    const FieldDecl* decl = type.FindDeclaration(name);
    if (const EventDecl* event = AsEventDecl(decl))
        return event->GetDirection() == kEventOut ? event : nullptr;
    return decl ? decl->GetEvent(kEventOut) : nullptr;
}

std::string NameOf(const FieldDecl& decl)
{
    // Building a std::string from a null pointer is undefined, so an unnamed declaration gets an
    // empty name.
    return decl.Name() ? decl.Name() : "";
}

} // namespace

std::size_t NodeProxy::CacheKeyHash::operator()(const CacheKey& key) const
{
    // The access kind is part of the key because one exposedField name can be asked for as
    // kEventIn, kEventOut and kExposedField, each with a field proxy of its own.
    return std::hash<std::string>()(key.name) * 31 + static_cast<std::size_t>(key.access);
}

NodeProxy::NodeProxy(BrowserProxy& browser, Node* node, KeepNode keep)
    : BridgeObject(kBridgeKind)
    , m_browser(&browser)
    , m_node(node)
    , m_keep(keep)
{
    // Balanced by the Release in the destructor, which tests the same m_keep.
    if (keep == KeepNode::kYes)
        node->AddRef();
    // The declarations never change once the node exists, so they are read here once.
    const NodeType* type = node->GetNodeType();
    // Without a type all tables stay empty, and GetField finds nothing for any name.
    if (!type)
        return;
    // Record i has to describe eventIn i, because FindEventIn uses a declaration's index directly
    // as a position in m_eventIns.
    for (int32_t i = 0; i < type->GetEventInCount(); ++i) {
        const EventDecl* event = type->GetEventInDecl(i);
        m_eventIns.push_back({ event->GetFieldType(), i, NameOf(*event) });
    }
    // Here i counts exposed and plain fields together, so a record's field is not its position in
    // m_fields. With an exposed field first and two plain ones after it, m_fields[0].field is 1
    // and m_fields[1].field is 2.
    for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
        const FieldDecl* field = type->GetFieldDecl(i);
        if (field->IsExposed()) {
            const EventDecl* in = field->GetEvent(kEventIn);
            const EventDecl* out = field->GetEvent(kEventOut);
            m_exposedFields.push_back({ field->GetFieldType(), in ? in->GetIndex() : -1,
                out ? out->GetIndex() : -1, NameOf(*field) });
        } else {
            m_fields.push_back({ field->GetFieldType(), i, NameOf(*field) });
        }
    }
    // The slots start out null; a target is made when a field proxy first needs it.
    m_eventInTargets.resize(m_eventIns.size());
    // A negative count cast to size_t would ask for a huge vector, hence the max with 0.
    m_eventOutTargets.resize(static_cast<size_t>(std::max(type->GetEventOutCount(), 0)));
}

NodeProxy::~NodeProxy()
{
    if (IsKept())
        m_browser->ForgetNodeProxy(*this);
    // The node may be deleted with the last reference, which belongs on the browser thread; the
    // request holds one until it gets there. A proxy that does not keep its node holds it through
    // nothing, its targets included.
    RefPtr<Node> held;
    // The new hold is taken before the proxy's own reference is released, so this Release is not
    // the last one. If the proxy held the only reference, the count goes from 1 to 2 and back to
    // 1.
    if (m_node && IsKept()) {
        held = m_node;
        m_node->Release();
    }
    // Cleared while held still counts, so targets that go here and hold the node can't take its
    // last reference with them.
    m_eventInTargets.clear();
    m_eventOutTargets.clear();
    if (held)
        BridgeDropOnBrowserThread(&m_browser->GetPort(), held.Get(), nullptr);
}

Node* NodeProxy::GetNode() const
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    return m_node;
}

RefPtr<Node> NodeProxy::HoldNode() const
{
    // The reference is added inside the lock, so DetachNode can't come between reading the pointer
    // and counting it.
    std::lock_guard<std::mutex> lock(BridgeLock());
    return RefPtr<Node>(m_node);
}

void NodeProxy::DetachNode()
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    if (IsKept() || !m_node)
        return;
    m_node = nullptr;
    // Field proxies and queued requests may still hold the targets: from now on they name no
    // node, so nothing reaches the node once it went.
    for (const RefPtr<EventInTarget>& target : m_eventInTargets) {
        // Slots whose event was never asked for are still null.
        if (target)
            target->ForgetNode();
    }
    for (const RefPtr<EventOutTarget>& target : m_eventOutTargets) {
        if (target)
            target->ForgetNode();
    }
}

const NodeProxy::EventInRecord* NodeProxy::FindEventIn(std::string_view name) const
{
    if (!m_node)
        return nullptr;
    const NodeType* type = m_node->GetNodeType();
    const EventDecl* event = type ? ResolveEventIn(*type, name) : nullptr;
    // The index is used unchecked on the next line, so it must lie within the table. The returned
    // pointer leads into m_eventIns and is good no longer than the proxy.
    if (!event || event->GetIndex() < 0 || event->GetIndex() >= GetEventInCount())
        return nullptr;
    return &m_eventIns[event->GetIndex()];
}

const NodeProxy::ExposedFieldRecord* NodeProxy::FindExposedField(std::string_view name) const
{
    // Compares the bare field name only; a "set_" or "_changed" form doesn't match here.
    for (const ExposedFieldRecord& record : m_exposedFields) {
        if (record.name == name)
            return &record;
    }
    return nullptr;
}

const NodeProxy::FieldRecord* NodeProxy::FindField(std::string_view name) const
{
    // Exposed fields are not in this table, so asking for one as kField gives null.
    for (const FieldRecord& record : m_fields) {
        if (record.name == name)
            return &record;
    }
    return nullptr;
}

std::string NodeProxy::GetFieldName(int32_t i) const
{
    // Reads only the records, so it needs no lock and still answers after DetachNode.
    return i >= 0 && i < GetEventInCount() ? m_eventIns[i].name : std::string();
}

RefPtr<EventInTarget> NodeProxy::EventInTargetOf(int32_t eventIn)
{
    // Doesn't check the index: callers must pass one below GetEventInCount(). It is a reference to
    // the slot, so a target made below stays for the next caller.
    RefPtr<EventInTarget>& target = m_eventInTargets[eventIn];
    // Held by a proxy that does not keep its node, they would hold it for whoever holds them: a
    // script's object keeping a field of its own Script node would keep that node for ever.
    if (!target)
        target = RefPtr<EventInTarget>(new EventInTarget(m_node, eventIn, IsKept()));
    return target;
}

RefPtr<EventOutTarget> NodeProxy::EventOutTargetOf(int32_t eventOut)
{
    // Checked here because the kEventOut case passes on a declaration's index as it is.
    if (eventOut < 0 || static_cast<size_t>(eventOut) >= m_eventOutTargets.size())
        return nullptr;
    RefPtr<EventOutTarget>& target = m_eventOutTargets[eventOut];
    if (!target)
        target = RefPtr<EventOutTarget>(new EventOutTarget(m_node, eventOut, IsKept()));
    return target;
}

RefPtr<FieldProxy> NodeProxy::GetField(std::string_view name, FieldAccessKind access)
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    // Tested before the cache, so a detached proxy doesn't hand out field proxies it made earlier
    // either.
    if (!m_node)
        return nullptr;
    CacheKey key { std::string(name), static_cast<int32_t>(access) };
    auto found = m_fieldProxies.find(key);
    // The cached pointer holds no reference, so the proxy may already be dying; TryAddRef then
    // fails and a new one is made. On success Adopt takes over the reference just added without
    // counting a second one.
    if (found != m_fieldProxies.end() && found->second->TryAddRef())
        return RefPtr<FieldProxy>::Adopt(found->second);
    RefPtr<FieldProxy> proxy = MakeFieldProxy(name, access);
    if (!proxy)
        return nullptr;
    // A proxy on its way out may still stand here: the new one takes its place.
    proxy->SetCacheKey(key.name);
    // Moves the name out of key, so it has to come after SetCacheKey has read it.
    m_fieldProxies[std::move(key)] = proxy.Get();
    return proxy;
}

RefPtr<FieldProxy> NodeProxy::MakeFieldProxy(std::string_view name, FieldAccessKind access)
{
    if (!m_node)
        return nullptr;
    const NodeType* type = m_node->GetNodeType();
    if (!type)
        return nullptr;
    int32_t fieldType = kNoFieldType;
    // Stays -1 for the event kinds and exposedFields; only kField binds an index.
    int32_t field = -1;
    RefPtr<EventInTarget> eventIn;
    RefPtr<EventOutTarget> eventOut;
    switch (access) {
    case FieldAccessKind::kEventIn: {
        const EventInRecord* record = FindEventIn(name);
        if (!record)
            return nullptr;
        fieldType = record->fieldType;
        eventIn = EventInTargetOf(record->eventIn);
        break;
    }
    case FieldAccessKind::kEventOut: {
        const EventDecl* event = ResolveEventOut(*type, name);
        if (!event)
            return nullptr;
        fieldType = event->GetFieldType();
        eventOut = EventOutTargetOf(event->GetIndex());
        if (!eventOut)
            return nullptr;
        break;
    }
    case FieldAccessKind::kExposedField: {
        const ExposedFieldRecord* record = FindExposedField(name);
        // The eventIn side is required, and its range is checked here because EventInTargetOf
        // doesn't do it.
        if (!record || record->eventIn < 0 || record->eventIn >= GetEventInCount())
            return nullptr;
        fieldType = record->fieldType;
        // This is the same target a kEventIn request for this field's eventIn gets, so both field
        // proxies send through one object.
        eventIn = EventInTargetOf(record->eventIn);
        // The eventOut side is optional: without one the proxy is bound with a null eventOut.
        if (record->eventOut >= 0)
            eventOut = EventOutTargetOf(record->eventOut);
        break;
    }
    case FieldAccessKind::kField: {
        const FieldRecord* record = FindField(name);
        if (!record)
            return nullptr;
        fieldType = record->fieldType;
        field = record->field;
        break;
    }
    default:
        return nullptr;
    }
    RefPtr<FieldProxy> proxy = CreateFieldProxy(FieldTypeToEaiType(fieldType));
    // No proxy may come back for the field type; null then goes through to GetField, which caches
    // nothing.
    if (proxy)
        proxy->Bind(access, *this, field, std::move(eventIn), std::move(eventOut));
    return proxy;
}

void NodeProxy::ForgetFieldProxy(
    const FieldProxy& proxy, const std::string& name, FieldAccessKind access)
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    auto found = m_fieldProxies.find(CacheKey { name, static_cast<int32_t>(access) });
    // The pointer is compared because the key may have been taken over. If GetField failed to
    // revive proxy A and stored B under the same key, A's late call finds B and leaves it there.
    if (found != m_fieldProxies.end() && found->second == &proxy)
        m_fieldProxies.erase(found);
}

BridgeStatus NodeProxy::GetBoundingBox(NodeBox& box)
{
    // HoldNode takes and drops the bridge lock by itself, so neither this nor the other queries
    // below may be called with the lock held. After a detach it passes a null node.
    auto reply = BridgeCallOnNode<SceneApi::GetBoundingBox>(&m_browser->GetPort(), HoldNode());
    // Written without an answer too, so the caller's earlier contents don't survive a failed call.
    box = reply.value.value_or(NodeBox());
    return reply.status;
}

BridgeStatus NodeProxy::LocalToWorld(const Vec3f& point, Vec3f& out)
{
    auto reply = BridgeCallOnNode<SceneApi::LocalToWorld>(&m_browser->GetPort(), HoldNode(), point);
    out = reply.value.value_or(Vec3f());
    return reply.status;
}

BridgeStatus NodeProxy::WorldToLocal(const Vec3f& point, Vec3f& out)
{
    auto reply = BridgeCallOnNode<SceneApi::WorldToLocal>(&m_browser->GetPort(), HoldNode(), point);
    out = reply.value.value_or(Vec3f());
    return reply.status;
}

BridgeStatus NodeProxy::GetMatrix(std::array<float, 16>& matrix, bool global)
{
    auto reply = BridgeCallOnNode<SceneApi::GetMatrix>(&m_browser->GetPort(), HoldNode(),
        global ? BrowserComponent::MatrixScope::World : BrowserComponent::MatrixScope::Node);
    matrix = reply.value.value_or(std::array<float, 16> {});
    return reply.status;
}

std::string NodeProxy::ToString(BridgeStatus* status)
{
    auto reply = BridgeCallOnNode<SceneApi::NodeToString>(&m_browser->GetPort(), HoldNode());
    if (status)
        *status = reply.status;
    return reply.value.value_or(std::string());
}

std::string NodeProxy::GetTypeName(BridgeStatus* status)
{
    auto reply = BridgeCallOnNode<SceneApi::GetNodeType>(&m_browser->GetPort(), HoldNode());
    if (status)
        *status = reply.status;
    return reply.value.value_or(std::string());
}

BridgeStatus NodeProxy::GetDefinition(FieldDefinitionList& list)
{
    auto reply = BridgeCallOnNode<SceneApi::GetNodeDefinition>(&m_browser->GetPort(), HoldNode());
    std::vector<RefPtr<FieldDefinitionRecord>> records;
    if (reply.value) {
        for (FieldDefinition& definition : *reply.value)
            records.emplace_back(new FieldDefinitionRecord(std::move(definition)));
    }
    // Assigned whether or not there was an answer; without one the records are empty.
    list.Assign(std::move(records));
    return reply.status;
}

RefPtr<NodeContentsList> NodeProxy::GetContents(std::span<const std::optional<std::string>> names)
{
    // The span doesn't own its strings. This copy serves the request and is then moved into the
    // result, where name i belongs to field i.
    std::vector<std::optional<std::string>> asked(names.begin(), names.end());
    auto reply
        = BridgeCallOnNode<SceneApi::GetNodeContents>(&m_browser->GetPort(), HoldNode(), asked);
    if (!reply.value)
        return nullptr;
    std::vector<RefPtr<FieldProxy>> fields;
    fields.reserve(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        std::unique_ptr<FieldValue> value;
        // A reply shorter than the question leaves the rest without a value: with three names and
        // two values, the third is created from null, which keeps the two lists equally long.
        if (i < reply.value->size())
            value = std::move((*reply.value)[i]);
        fields.push_back(CreateFieldProxyForValue(std::move(value), m_browser.Get()));
    }
    return RefPtr<NodeContentsList>(new NodeContentsList(std::move(asked), std::move(fields)));
}

std::any NodeProxy::GetUserData() const
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    return m_userData;
}

void NodeProxy::SetUserData(std::any data)
{
    // Declared outside the locked block so that the previous data is destroyed after the lock is
    // dropped. Its destructor is the host's code and would deadlock if it called back into the
    // proxy under the lock.
    std::any old;
    {
        std::lock_guard<std::mutex> lock(BridgeLock());
        old = std::exchange(m_userData, std::move(data));
    }
}

} // namespace orbisk
