/*
 * Stores a node type's declarations in three separate lists, finds them again by name or by index,
 * and reaches the field values inside a node. A declaration's index is its place in its own list,
 * so a field and an eventIn may both have index 0. Storage goes through either one accessor for
 * the whole class or a table with one accessor per field, and setting one drops the other.
 * DeleteFieldValues and InitializeChildren both walk a node's values through GetFieldStorage, so
 * they follow whichever way was set last.
 */
#include "core/NodeType.h"

#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeClass.h"
#include "core/ProtoInstance.h"
#include "core/SFNode.h"
#include "core/SceneHooks.h"

namespace orbisk {

NodeType::NodeType(const char* name)
    : NodeType(name, NamedKind::NodeType)
{
}

// The kind matters later: CreateInstance chooses by it when no factory is set.
NodeType::NodeType(const char* name, NamedKind kind)
    : NamedObject(name)
{
    SetKind(kind);
}

NodeType::~NodeType() = default;

void NodeType::AddDeclaration(FieldDecl* decl)
{
    if (!decl)
        return;
    // Anything that is not an event declaration stays in the field list.
    std::vector<RefPtr<FieldDecl>>* list = &m_fields;
    if (const EventDecl* event = AsEventDecl(decl))
        list = event->GetDirection() == kEventOut ? &m_eventOuts : &m_eventIns;
    // The size before the append is the index the new declaration gets: with two eventIns present,
    // the third gets 2.
    decl->SetOwner(this, static_cast<int32_t>(list->size()));
    list->push_back(RefPtr<FieldDecl>(decl));
}

FieldDecl* NodeType::Find(const std::vector<RefPtr<FieldDecl>>& list, std::string_view name)
{
    // A linear search in declaration order, so the first of two equal names wins. A declaration
    // without a name compares as the empty string.
    for (const RefPtr<FieldDecl>& decl : list) {
        const char* declName = decl->Name();
        if (std::string_view(declName ? declName : "") == name)
            return decl.Get();
    }
    return nullptr;
}

FieldDecl* NodeType::FindDeclaration(std::string_view name) const
{
    if (FieldDecl* decl = Find(m_fields, name))
        return decl;
    if (FieldDecl* decl = Find(m_eventOuts, name))
        return decl;
    return Find(m_eventIns, name);
}

FieldDecl* NodeType::FindField(std::string_view name) const
{
    return Find(m_fields, name);
}

EventDecl* NodeType::FindEventIn(std::string_view name) const
{
    return AsEventDecl(Find(m_eventIns, name));
}

EventDecl* NodeType::FindEventOut(std::string_view name) const
{
    return AsEventDecl(Find(m_eventOuts, name));
}

FieldDecl* NodeType::GetFieldDecl(int32_t index) const
{
    return index >= 0 && index < GetFieldCount() ? m_fields[index].Get() : nullptr;
}

EventDecl* NodeType::GetEventInDecl(int32_t index) const
{
    return index >= 0 && index < GetEventInCount() ? AsEventDecl(m_eventIns[index].Get()) : nullptr;
}

EventDecl* NodeType::GetEventOutDecl(int32_t index) const
{
    return index >= 0 && index < GetEventOutCount() ? AsEventDecl(m_eventOuts[index].Get())
                                                    : nullptr;
}

void NodeType::SetFieldAccessor(FieldAccessor accessor, int32_t count)
{
    m_accessor = accessor;
    // Without an accessor the count drops to 0, so a negative count cannot make the loops below
    // visit every declared field.
    m_accessorCount = accessor ? count : 0;
    // GetFieldStorage looks at the member table first, so a table left here would hide the new
    // accessor.
    m_members.clear();
}

void NodeType::SetFieldMembers(std::vector<FieldMemberAccessor> members)
{
    m_accessor = nullptr;
    m_members = std::move(members);
    // The count equals the table's size, which keeps the unchecked lookup in GetFieldStorage
    // within bounds. An empty table stores no fields.
    m_accessorCount = static_cast<int32_t>(m_members.size());
}

void NodeType::SetEventInHandlers(const EventInHandler* handlers, int32_t count)
{
    // A null table or a count of 0 or less gives an empty range, which clears the handlers.
    m_handlers.assign(handlers, handlers + (handlers && count > 0 ? count : 0));
}

EventInHandler NodeType::GetEventInHandler(int32_t index) const
{
    return index >= 0 && index < GetEventInHandlerCount() ? m_handlers[index] : nullptr;
}

FieldValue** NodeType::GetFieldStorage(Node& node, int32_t index) const
{
    // A negative count is resolved at each call, so fields declared after SetFieldAccessor are
    // included: with -1 and three declared fields, indexes 0 to 2 pass.
    int32_t count = m_accessorCount < 0 ? GetFieldCount() : m_accessorCount;
    if (index < 0 || index >= count)
        return nullptr;
    if (!m_members.empty())
        return m_members[index](node);
    return m_accessor ? m_accessor(node, index) : nullptr;
}

void NodeType::DeleteFieldValues(Node& node) const
{
    int32_t count = m_accessorCount < 0 ? GetFieldCount() : m_accessorCount;
    for (int32_t i = 0; i < count; ++i) {
        if (FieldValue** storage = GetFieldStorage(node, i))
            DeleteFieldValue(*storage, node);
    }
}

void NodeType::InitializeChildren(Node& node) const
{
    int32_t count = m_accessorCount < 0 ? GetFieldCount() : m_accessorCount;
    for (int32_t i = 0; i < count; ++i) {
        FieldValue** storage = GetFieldStorage(node, i);
        // A field without storage and a field whose value pointer is still null are both passed
        // over.
        const FieldValue* value = storage ? *storage : nullptr;
        if (!value)
            continue;
        // The casts below rest on the type the value itself reports, not on the field's
        // declaration.
        if (value->GetType() == kSFNode) {
            if (Node* child = static_cast<const SFNode*>(value)->GetNode())
                child->Initialize();
        } else if (value->GetType() == kMFNode) {
            // Initializing a child cannot change this value, but work on a copy of the list anyway.
            for (Node* child : static_cast<const MFNode*>(value)->ToArray()) {
                if (child)
                    child->Initialize();
            }
        }
    }
}

Node* NodeType::CreateInstance() const
{
    // A factory takes precedence over the kind, so a PROTO or Script type that has one is made by
    // it.
    if (m_factory)
        return m_factory();
    if (Kind() == NamedKind::ProtoType)
        return new ProtoInstance();
    if (Kind() == NamedKind::ScriptType)
        return SceneHooks::Get().GetScriptNodeFactory()();
    return nullptr;
}

FieldDecl* NodeType::GetDeclarationInOrder(int32_t index) const
{
    // This list holds plain pointers and is filled apart from AddDeclaration, so its declarations
    // must be kept alive by a reference elsewhere, such as the one AddDeclaration takes.
    return index >= 0 && index < GetDeclarationOrderCount() ? m_declarationOrder[index] : nullptr;
}

} // namespace orbisk
