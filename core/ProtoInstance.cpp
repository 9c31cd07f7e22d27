/*
 * Connects the interface of a PROTO instance to the nodes of its body: field values and incoming
 * events go down to linked inner nodes, and events of inner nodes come back up through the
 * instance's own slots. The instance's own type can differ from the type that implements it, so
 * indexes are translated between the two by name. CreateFieldSlots must run first, as it sizes the
 * link tables and drops old links; links and pending values are added next, and
 * CreateDefaultValues then sends the values through the links. That last step also renumbers the
 * field links from the implementation's indexes to the own type's, so the meaning of a field index
 * changes there.
 */
#include "core/ProtoInstance.h"

#include "core/DefEntry.h"
#include "core/Event.h"
#include "core/FieldSlot.h"
#include "core/ProtoType.h"
#include "core/SceneContext.h"
#include "core/Url.h"

#include <algorithm>
#include <string>

namespace orbisk {

namespace {

// Implementation links are followed this far; longer chains are cycles.
constexpr int kMaxImplementationChain = 256;

// The own type's index of the declaration named like decl when it is of the same kind (and
// direction); -1 otherwise.
int32_t MapIndex(const NodeType* own, const FieldDecl* decl, NamedKind kind, int32_t direction)
{
    // Names join the two types, not positions: a field "size" at index 2 of the implementation
    // maps to 0 when the own type declares it first.
    if (!decl || !own)
        return -1;
    const FieldDecl* ownDecl = own->FindDeclaration(decl->Name() ? decl->Name() : "");
    if (!ownDecl || ownDecl->Kind() != kind)
        return -1;
    // Fields pass 0 here, as they have no direction to compare.
    if (direction) {
        const EventDecl* event = AsEventDecl(ownDecl);
        if (!event || event->GetDirection() != direction)
            return -1;
    }
    return ownDecl->GetIndex();
}

} // namespace

ProtoInstance::ProtoInstance() = default;

ProtoInstance::~ProtoInstance()
{
    // The inner nodes are still held here: stop listening to them before anything goes.
    RemoveForwarding();
    // Body nodes held elsewhere must not keep naming this instance as their parent.
    for (const RefPtr<Node>& node : m_body) {
        // Each attachment of this instance is passed on to its body, so a node may list this
        // instance several times; the loop runs until no entry is left.
        while (node && node->RemoveParent(this)) { }
    }
    m_body.clear();
    m_defTable.clear();
    m_fieldLinks.clear();
    m_eventInLinks.clear();
    m_eventOutLinks.clear();
    m_pendingValues.clear();
}

void ProtoInstance::RemoveForwarding()
{
    for (auto& list : m_eventOutLinks) {
        // The listener is identified by the same function and link address that AddEventOutIsLink
        // registered. The links themselves stay in the table, so a caller must run this before it
        // frees them.
        for (auto& link : list)
            link->inner->RemoveEventOutListener(link->innerIndex, ForwardEventOut, link.get());
    }
}

NodeType* ProtoInstance::GetImplementationType() const
{
    // Follows the chain to its end: if A is implemented by B and B by C, the result is C. A type
    // without an implementation stands for itself, and an instance without a type gives null. In a
    // cycle the walk stops after 256 steps at whatever type it has reached.
    NodeType* type = GetNodeType();
    for (int depth = 0; type && depth < kMaxImplementationChain; ++depth) {
        ProtoType* proto
            = type->Kind() == NamedKind::ProtoType ? static_cast<ProtoType*>(type) : nullptr;
        NodeType* implementation = proto ? proto->GetImplementation() : nullptr;
        if (!implementation)
            return type;
        type = implementation;
    }
    return type;
}

int32_t ProtoInstance::MapFieldIndex(int32_t index) const
{
    NodeType* implementation = GetImplementationType();
    NodeType* own = GetNodeType();
    // With one type for both roles the index needs no translation, and it is returned without a
    // range check; callers check it against their table.
    if (implementation == own)
        return index;
    return MapIndex(own, implementation ? implementation->GetFieldDecl(index) : nullptr,
        NamedKind::FieldDecl, 0);
}

int32_t ProtoInstance::MapEventInIndex(int32_t index) const
{
    NodeType* implementation = GetImplementationType();
    NodeType* own = GetNodeType();
    if (implementation == own)
        return index;
    return MapIndex(own, implementation ? implementation->GetEventInDecl(index) : nullptr,
        NamedKind::EventDecl, kEventIn);
}

int32_t ProtoInstance::MapEventOutIndex(int32_t index) const
{
    NodeType* implementation = GetImplementationType();
    NodeType* own = GetNodeType();
    if (implementation == own)
        return index;
    return MapIndex(own, implementation ? implementation->GetEventOutDecl(index) : nullptr,
        NamedKind::EventDecl, kEventOut);
}

void ProtoInstance::ProcessEvent(Event& event)
{
    NodeType* own = GetNodeType();
    int32_t index = event.eventIn;
    if (!own || !event.value || index < 0 || index >= static_cast<int32_t>(m_eventInLinks.size()))
        return;
    const EventDecl* decl = own->GetEventInDecl(index);
    // A value of another type than the eventIn declares is dropped before any inner node sees it.
    if (!decl || decl->GetFieldType() != event.value->GetType())
        return;

    // Handling the event may release the last outside reference to this instance; the hold keeps
    // it until the method returns.
    RefPtr<Node> self = HoldWhileBusy(this);
    if (!m_eventInLinks[index].empty()) {
        // A copy, since an inner node's handling may change the link table. It also holds
        // references to the inner nodes while the loop runs.
        FieldLinkList links = m_eventInLinks[index];
        for (FieldLink& link : links) {
            // Each target gets its own clone of the value, so several links on one eventIn do not
            // share it; the time stamp is passed on as it came.
            Event inner { link.index, event.value->Clone(), event.timeStamp };
            link.node->ProcessEvent(inner);
        }
        return;
    }
    // An unlinked "set_x" still produces "x_changed".
    std::string_view name = decl->Name() ? decl->Name() : "";
    // A name of exactly "set_" has nothing after the prefix and is refused as well.
    if (name.size() <= 4 || name.substr(0, 4) != "set_")
        return;
    // "set_color" becomes "color_changed".
    std::string changed = std::string(name.substr(4)) + "_changed";
    const EventDecl* out = AsEventDecl(own->FindDeclaration(changed));
    if (out && out->GetDirection() == kEventOut)
        SetEventOut(out->GetIndex(), *event.value, EventCascade::Current);
}

bool ProtoInstance::IsUnresolved() const
{
    // An instance without a type, or with a type that is not a PROTO, counts as resolved.
    NodeType* own = GetNodeType();
    return own && own->Kind() == NamedKind::ProtoType
        && static_cast<ProtoType*>(own)->IsUnresolvedExternal();
}

FieldValue* ProtoInstance::GetField(int32_t index)
{
    // Held values exist after CreateDefaultValues has met an unresolved type; they then answer in
    // place of the links.
    if (index >= 0 && index < static_cast<int32_t>(m_heldValues.size()))
        return m_heldValues[index].get();
    if (index < 0 || index >= static_cast<int32_t>(m_fieldLinks.size())
        || m_fieldLinks[index].empty())
        return nullptr;
    // SetField writes to every linked field, so the first link can answer for all of them.
    const FieldLink& link = m_fieldLinks[index].front();
    return link.node->GetField(link.index);
}

void ProtoInstance::SetField(int32_t index, std::unique_ptr<FieldValue> value)
{
    if (!value)
        return;
    // An unresolved instance keeps the value itself, as it has no body to pass it to. A value of
    // the wrong type is discarded, and no eventOut is touched in either case.
    if (index >= 0 && index < static_cast<int32_t>(m_heldValues.size())) {
        const FieldDecl* decl = GetNodeType()->GetFieldDecl(index);
        if (decl && decl->GetFieldType() == value->GetType())
            m_heldValues[index] = std::move(value);
        return;
    }
    if (index >= 0 && index < static_cast<int32_t>(m_fieldLinks.size())) {
        // One interface field may feed several inner fields, and the value is needed again below,
        // so each link receives a clone.
        for (const FieldLink& link : m_fieldLinks[index])
            link.node->SetField(link.index, value->Clone());
    }

    NodeType* own = GetNodeType();
    // While defaults are set, index counts in the implementation type; afterwards it counts in the
    // own type. Reading it in the wrong one could pick another field's name.
    NodeType* type = m_settingDefaults ? GetImplementationType() : own;
    const FieldDecl* decl = type ? type->GetFieldDecl(index) : nullptr;
    if (!decl || !decl->IsExposed() || !own)
        return;
    // An exposed field "size" also updates the eventOut "size_changed", looked up in the own type
    // because the slots are numbered by it.
    std::string changedName = std::string(decl->Name() ? decl->Name() : "") + "_changed";
    const EventDecl* changed = AsEventDecl(own->FindDeclaration(changedName));
    if (!changed || changed->GetDirection() != kEventOut)
        return;
    int32_t eventOut = changed->GetIndex();
    if (FieldSlot* slot = GetFieldSlot(eventOut))
        slot->SetValue(*value);
    if (eventOut < static_cast<int32_t>(m_eventOutLinks.size())) {
        // The inner slots linked to this eventOut get the same value, so that they agree with the
        // instance's slot.
        for (const auto& link : m_eventOutLinks[eventOut]) {
            if (FieldSlot* slot = link->inner->GetFieldSlot(link->innerIndex))
                slot->SetValue(*value);
        }
    }
}

Node* ProtoInstance::GetImplementation()
{
    Node* primary = GetPrimaryNode();
    return primary ? primary->GetImplementation() : nullptr;
}

void ProtoInstance::DetachFrom(Node* parent)
{
    // A node that is not a parent is refused before anything changes, so the body is not detached
    // once too often.
    const std::vector<Node*>& parents = GetParents();
    if (!parent || std::find(parents.begin(), parents.end(), parent) == parents.end())
        return;
    // Set before the body is detached: with several parents the field may still name the group of
    // another one, not of the parent being left.
    m_enclosingGroup = parent->GetEnclosingGroup();
    // The copy keeps the nodes alive and the loop valid if detaching changes the body.
    std::vector<RefPtr<Node>> body = m_body;
    for (const RefPtr<Node>& node : body) {
        if (node)
            node->DetachFrom(this);
    }
    // The parent goes last, so this instance is still linked to it while the body detaches.
    RemoveParent(parent);
}

void ProtoInstance::Update()
{
    // Cleared before the body updates, so that a change marked during those updates is not lost.
    SetModified(0);
    for (const RefPtr<Node>& node : std::vector<RefPtr<Node>>(m_body)) {
        if (node)
            node->Update();
    }
}

void ProtoInstance::InitializeChildren()
{
    // Initializing a node may change the body, so the loop runs over a copy that holds each node.
    for (const RefPtr<Node>& node : std::vector<RefPtr<Node>>(m_body)) {
        if (node)
            node->Initialize();
    }
}

void ProtoInstance::ShowFrom(Node* ancestor)
{
    // Showing and hiding concern the primary node alone; DoAttach attaches the body nodes after
    // the first as hidden.
    if (Node* primary = GetPrimaryNode())
        primary->ShowFrom(ancestor);
}

void ProtoInstance::HideFrom(Node* ancestor)
{
    if (Node* primary = GetPrimaryNode())
        primary->HideFrom(ancestor);
}

void ProtoInstance::CreateFieldSlots()
{
    NodeType* own = GetNodeType();
    NodeType* implementation = GetImplementationType();
    std::vector<std::unique_ptr<FieldSlot>> slots;
    if (own) {
        // Slots follow the own type's eventOuts, one each, so an eventOut's index is also its
        // slot's index.
        for (int32_t i = 0; i < own->GetEventOutCount(); ++i)
            slots.push_back(
                std::make_unique<FieldSlot>(this, i, i, own->GetEventOutDecl(i)->GetFieldType()));
    }
    // Must precede the clearing of the eventOut links below: inner nodes hold the addresses of
    // those links as listener data.
    RemoveForwarding();
    ResetFieldSlots(std::move(slots));
    // Sized by the implementation because AddFieldIsLink stores its index untranslated. The two
    // event tables use the own type's counts, as their links are translated when they are added.
    m_fieldLinks.assign(implementation ? implementation->GetFieldCount() : 0, FieldLinkList());
    m_eventInLinks.assign(own ? own->GetEventInCount() : 0, FieldLinkList());
    m_eventOutLinks.clear();
    m_eventOutLinks.resize(own ? own->GetEventOutCount() : 0);
    ProtoType* proto = implementation && implementation->Kind() == NamedKind::ProtoType
        ? static_cast<ProtoType*>(implementation)
        : nullptr;
    CreateDefTable(proto ? proto->GetDefCount() : 0);
}

void ProtoInstance::CreateDefaultValues()
{
    NodeType* implementation = GetImplementationType();
    NodeType* own = GetNodeType();
    // An EXTERNPROTO declares no defaults: without a library, only the values written at the
    // instantiation are there.
    const bool unresolved = IsUnresolved();
    // From here on GetField and SetField use the held values. The own type is not null here, since
    // IsUnresolved checked it.
    if (unresolved)
        m_heldValues.resize(static_cast<std::size_t>(own->GetFieldCount()));
    // Tells SetField that the indexes below are the implementation's, which is also how the field
    // links are numbered at this point.
    m_settingDefaults = true;
    if (implementation && !unresolved) {
        for (int32_t i = 0; i < implementation->GetFieldCount(); ++i) {
            if (std::unique_ptr<FieldValue> value
                = CreateFieldValue(implementation->GetFieldDecl(i)))
                SetField(i, std::move(value));
        }
    }
    // Applied after the defaults, so that a value written at the instantiation replaces the
    // default of its field.
    auto pending = std::move(m_pendingValues);
    m_pendingValues.clear();
    for (auto& [index, value] : pending)
        SetField(index, std::move(value));
    m_settingDefaults = false;

    if (implementation == own || !own)
        return;
    std::vector<FieldLinkList> links(own->GetFieldCount());
    for (int32_t k = 0; k < static_cast<int32_t>(m_fieldLinks.size()); ++k) {
        // If the implementation's field 3 is field 1 of the own type, list 3 moves to place 1.
        // Fields that the own type does not declare lose their links here. With two different
        // types this must not run again before CreateFieldSlots, or own indexes would be
        // translated as if they were the implementation's.
        int32_t j = MapFieldIndex(k);
        if (j >= 0 && j < static_cast<int32_t>(links.size()))
            links[j] = std::move(m_fieldLinks[k]);
    }
    m_fieldLinks = std::move(links);
}

Node* ProtoInstance::GetBodyNode(int32_t index) const
{
    return index >= 0 && index < GetBodyNodeCount() ? m_body[index].Get() : nullptr;
}

void ProtoInstance::SetBodyNodes(Node* const* nodes, int32_t count)
{
    std::vector<RefPtr<Node>> body;
    // A null array or a count of 0 or less empties the body. Parents are not touched here:
    // attaching and detaching are separate steps.
    if (nodes && count > 0) {
        body.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            body.emplace_back(nodes[i]);
    }
    // The new references are taken before the old ones go.
    m_body.swap(body);
}

void ProtoInstance::AddBodyNodes(Node* const* nodes, int32_t count)
{
    // Unlike SetBodyNodes, empty input leaves the body as it is. A null entry within the array
    // still takes a place, which is why the loops over the body test each node.
    if (!nodes || count <= 0)
        return;
    // No exact reserve: a world read in parts adds its body nodes again and again, and the
    // vector must keep growing by its own steps.
    for (int32_t i = 0; i < count; ++i)
        m_body.emplace_back(nodes[i]);
}

void ProtoInstance::GrowDefTable(int32_t size)
{
    // Grows but never shrinks, and keeps the entries already bound; the new ones are null.
    if (size > GetDefCount())
        m_defTable.resize(static_cast<std::size_t>(size), nullptr);
}

void ProtoInstance::CreateDefTable(int32_t size)
{
    // Drops every earlier entry, even when the size stays the same.
    m_defTable.assign(size > 0 ? size : 0, nullptr);
}

void ProtoInstance::SetDefNode(int32_t index, Node* node)
{
    if (index >= 0 && index < GetDefCount())
        m_defTable[index] = node;
}

void ProtoInstance::BindDefNode(DefEntry* entry, Node* node)
{
    // A missing entry becomes -1 and fails the range check, so the node is then left unmarked too.
    int32_t index = entry ? entry->GetDefIndex() : -1;
    if (index < 0 || index >= GetDefCount())
        return;
    // Beyond what SetDefNode does, the node learns which entry names it. A null node just clears
    // the place in the table.
    if (node)
        node->SetInstanceDecl(entry);
    m_defTable[index] = node;
}

Node* ProtoInstance::GetDefNode(int32_t index) const
{
    return index >= 0 && index < GetDefCount() ? m_defTable[index] : nullptr;
}

void ProtoInstance::AddEventIsLink(int32_t index, Node* inner, int32_t innerIndex, bool isEventIn)
{
    if (!inner)
        return;
    if (isEventIn)
        AddEventInIsLink(index, inner, innerIndex);
    else
        AddEventOutIsLink(index, inner, innerIndex);
}

void ProtoInstance::AddFieldIsLink(int32_t index, Node* inner, int32_t innerField)
{
    // The index is the implementation's and is kept as it is until CreateDefaultValues renumbers
    // the table. Before CreateFieldSlots the table has no places, and the link is dropped.
    if (inner && index >= 0 && index < static_cast<int32_t>(m_fieldLinks.size()))
        m_fieldLinks[index].push_back({ RefPtr<Node>(inner), innerField });
}

void ProtoInstance::AddEventInIsLink(int32_t index, Node* inner, int32_t innerEventIn)
{
    // Translated at once, unlike a field link, because ProcessEvent looks links up by the own
    // type's index.
    int32_t j = MapEventInIndex(index);
    if (inner && j >= 0 && j < static_cast<int32_t>(m_eventInLinks.size()))
        m_eventInLinks[j].push_back({ RefPtr<Node>(inner), innerEventIn });
}

void ProtoInstance::AddEventOutIsLink(int32_t index, Node* inner, int32_t innerEventOut)
{
    int32_t j = MapEventOutIndex(index);
    if (!inner || j < 0 || j >= static_cast<int32_t>(m_eventOutLinks.size()))
        return;
    // Allocated on its own so that its address stays the same while the table grows; the inner
    // node keeps that address as listener data.
    auto link = std::make_unique<EventOutLink>(
        EventOutLink { this, j, RefPtr<Node>(inner), innerEventOut });
    // A link is kept if the inner node accepts the listener; otherwise it is freed on return.
    if (inner->AddEventOutListener(innerEventOut, ForwardEventOut, link.get()))
        m_eventOutLinks[j].push_back(std::move(link));
}

void ProtoInstance::AddPendingValue(int32_t fieldIndex, std::unique_ptr<FieldValue> value)
{
    // Kept until CreateDefaultValues applies the list in order, so of two values for one field the
    // later one is set last.
    if (value)
        m_pendingValues.emplace_back(fieldIndex, std::move(value));
}

namespace {

template <typename List>
std::vector<ProtoInstance::IsLinkView> ViewsOf(const std::vector<List>& lists)
{
    std::vector<ProtoInstance::IsLinkView> links;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Two links on index 0 and one on index 2 give three views, numbered 0, 0 and 2; an index
        // without links gives none.
        for (const auto& link : lists[i])
            links.push_back({ static_cast<int32_t>(i), link.node.Get(), link.index });
    }
    return links;
}

} // namespace

std::vector<ProtoInstance::IsLinkView> ProtoInstance::GetFieldIsLinks() const
{
    // The indexes are the implementation's before CreateDefaultValues has run and the own type's
    // afterwards.
    return ViewsOf(m_fieldLinks);
}

std::vector<ProtoInstance::IsLinkView> ProtoInstance::GetEventInIsLinks() const
{
    return ViewsOf(m_eventInLinks);
}

std::vector<ProtoInstance::IsLinkView> ProtoInstance::GetEventOutIsLinks() const
{
    std::vector<IsLinkView> links;
    // An eventOut link names its members differently and carries its own interface index, so
    // ViewsOf does not fit it.
    for (const auto& list : m_eventOutLinks) {
        for (const auto& link : list)
            links.push_back({ link->interfaceIndex, link->inner.Get(), link->innerIndex });
    }
    return links;
}

void ProtoInstance::ForwardEventOut(FieldSlot& slot, void* data)
{
    // The data is the link registered in AddEventOutIsLink; RemoveForwarding takes the listener
    // away before that link is freed.
    auto* link = static_cast<EventOutLink*>(data);
    const FieldValue* value = slot.GetValue();
    FieldSlot* target = link->instance->GetFieldSlot(link->interfaceIndex);
    // An inner slot without a value, or an instance without a slot at that index, forwards
    // nothing.
    if (!value || !target)
        return;
    // The forwarded event keeps the stamp of the inner one: a press and a release sent outside
    // the cascade are two events, not one frame's.
    RefPtr<Node> self = HoldWhileBusy(link->instance);
    target->SendAt(*value, slot.WasSentInCascade(), slot.GetLastSendStamp());
}

void ProtoInstance::DoAttach(Node* parent, bool hidden)
{
    if (!parent)
        return;
    AddParent(parent);
    // Set before the body is attached, so that it is current while the body nodes attach to this
    // instance.
    m_enclosingGroup = parent->GetEnclosingGroup();

    // Relative URLs inside a body from another file resolve against that file.
    NodeType* implementation = GetImplementationType();
    const ProtoType* proto = implementation && implementation->Kind() == NamedKind::ProtoType
        ? static_cast<const ProtoType*>(implementation)
        : nullptr;
    SceneContext* context = SceneContext::Current();
    RefPtr<Url> savedBase;
    bool replaced = false;
    if (context && proto && !proto->GetLibraryUrl().IsEmpty()) {
        // The reference keeps the old base URL alive while another one takes its place in the
        // context.
        savedBase = RefPtr<Url>(context->GetBaseUrl());
        context->SetBaseUrl(new Url(proto->GetLibraryUrl().CStr()));
        // A flag of its own, because the saved base may be null and must be put back even then.
        replaced = true;
    }

    std::vector<RefPtr<Node>> body = m_body;
    for (size_t i = 0; i < body.size(); ++i) {
        // The first body node takes the caller's hidden state and the others are hidden: three
        // nodes attached with false get false, true and true.
        if (body[i])
            body[i]->AttachTo(this, i == 0 ? hidden : true);
    }

    // Nested instances replace and restore the base within the loop above, so each level puts back
    // the one it found.
    if (replaced)
        context->SetBaseUrl(savedBase.Get());
}

} // namespace orbisk
