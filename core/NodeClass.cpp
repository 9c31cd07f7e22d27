/*
 * Turns the bindings that a node class gives by name into tables that a node type reads by index,
 * and deletes the field values such a class keeps. ResolveNodeClass walks the type's declarations,
 * and each one claims its binding through Take; what stays unclaimed at the end is refused like
 * any other mismatch. ApplyTo later hands the resolved tables to a NodeType. The deletion helpers
 * run from the node's side and use the same field bindings to reach its members.
 */
#include "core/NodeClass.h"

#include "core/Assert.h"
#include "core/BuiltinNodeTypes.h"
#include "core/GenericNode.h"
#include "core/MFNode.h"
#include "core/SFNode.h"

#include <cstdio>
#include <string>

namespace orbisk {

namespace {

// Never returns, so callers use a binding right after their check for null. The name is printed
// with its length because a string_view need not end in a zero.
[[noreturn]] void Refuse(
    const NodeClassDescriptor& descriptor, std::string_view name, const char* why)
{
    std::fprintf(stderr, "node class %s, %.*s: %s\n",
        descriptor.typeName ? descriptor.typeName : "?", static_cast<int>(name.size()), name.data(),
        why);
    AssertionFailed("the node class matches its type", __FILE__, __LINE__);
}

bool Named(const char* name, std::string_view wanted)
{
    return name && wanted == name;
}

// The binding of a declaration, marked as used; null when the class binds none.
template <typename Binding>
const Binding* Take(std::span<const Binding> bindings, std::vector<bool>& used,
    std::string_view name, std::string_view otherName = {})
{
    // Bindings already taken are skipped, so a second binding of the same name stays unused and is
    // refused once the declarations have been walked.
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (used[i]
            || !(Named(bindings[i].name, name)
                || (!otherName.empty() && Named(bindings[i].name, otherName))))
            continue;
        used[i] = true;
        return &bindings[i];
    }
    return nullptr;
}

void CheckType(
    const NodeClassDescriptor& descriptor, const char* name, int32_t bound, int32_t declared)
{
    // A binding of kNoFieldType passes for every declared type.
    if (bound != kNoFieldType && bound != declared)
        Refuse(descriptor, name, "the member or handler takes another field type");
}

} // namespace

void NodeClass::ApplyTo(NodeType& type) const
{
    // The record's position in the built-in table is its BuiltinType: the record at index 3 gives
    // value 3, so enum and table must keep the same order. A null record, or one outside the
    // table, sets no built-in type.
    if (record && record >= kBuiltinNodeTypeRecords.data()
        && record < kBuiltinNodeTypeRecords.data() + kBuiltinNodeTypeRecords.size())
        type.SetBuiltinType(static_cast<BuiltinType>(record - kBuiltinNodeTypeRecords.data()));
    type.SetFactory(factory);
    if (indexedAccessor)
        type.SetFieldAccessor(indexedAccessor, type.GetFieldCount());
    else
        type.SetFieldMembers(fieldMembers);
    type.SetEventInHandlers(handlers.data(), static_cast<int32_t>(handlers.size()));
}

NodeClass ResolveNodeClass(const NodeClassDescriptor& descriptor, const NodeTypeRecord* record)
{
    NodeClass resolved;
    resolved.typeName = descriptor.typeName;
    resolved.record = record;
    resolved.factory = descriptor.factory;
    if (!descriptor.factory)
        Refuse(descriptor, "", "a node class makes its nodes");
    if (!record) {
        if (!descriptor.fields.empty() || !descriptor.eventIns.empty())
            Refuse(descriptor, "", "a Script node's interface is its own: the class binds nothing");
        return resolved;
    }

    std::vector<bool> fieldUsed(descriptor.fields.size());
    std::vector<bool> eventUsed(descriptor.eventIns.size());
    // Declaration order fixes both indexes. For exposedField a, eventIn b, field c, the members
    // become [a, c] and the handlers [a, b]; an exposedField takes a place in each list.
    for (int32_t i = 0; i < record->declCount; ++i) {
        const DeclRecord& decl = record->decls[i];
        const std::string_view name = decl.name ? decl.name : "";
        if (decl.kind & 1) {
            const NodeFieldBinding* field = Take(descriptor.fields, fieldUsed, name);
            if (!field || !field->access)
                Refuse(descriptor, name, "the class keeps no member for this field");
            CheckType(descriptor, decl.name, field->type, decl.type);
            resolved.fieldMembers.push_back(field->access);
            if (decl.kind == kDeclExposedField) {
                const std::string setName = "set_" + std::string(name);
                // Either spelling claims the binding, but only one: binding both "set_x" and "x"
                // leaves the second unused, which is refused below.
                const NodeEventBinding* event = Take(descriptor.eventIns, eventUsed, setName, name);
                if (event)
                    CheckType(descriptor, decl.name, event->type, decl.type);
                resolved.handlers.push_back(
                    event && event->handler ? event->handler : &StoreExposedFieldEvent);
            }
        } else if (decl.kind == kDeclEventIn) {
            const NodeEventBinding* event = Take(descriptor.eventIns, eventUsed, name);
            if (!event || !event->handler)
                Refuse(descriptor, name, "the class handles no event of this eventIn");
            CheckType(descriptor, decl.name, event->type, decl.type);
            resolved.handlers.push_back(event->handler);
        }
    }
    for (std::size_t i = 0; i < fieldUsed.size(); ++i) {
        if (!fieldUsed[i])
            Refuse(descriptor, descriptor.fields[i].name ? descriptor.fields[i].name : "",
                "the type declares no such field, or the class binds it twice");
    }
    for (std::size_t i = 0; i < eventUsed.size(); ++i) {
        if (!eventUsed[i])
            Refuse(descriptor, descriptor.eventIns[i].name ? descriptor.eventIns[i].name : "",
                "the type declares no such eventIn, or the class binds it twice");
    }
    return resolved;
}

void DeleteFieldValue(FieldValue*& value, Node& owner)
{
    if (!value)
        return;
    // The nodes are listed before the value is deleted, since they are reached through it.
    std::vector<Node*> nodes;
    if (value->GetType() == kSFNode)
        nodes.push_back(static_cast<SFNode*>(value)->GetNode());
    else if (value->GetType() == kMFNode)
        nodes = static_cast<MFNode*>(value)->ToArray();
    for (Node* node : nodes) {
        // Repeats until no entry of owner is left, because a node listed twice can have owner as
        // parent twice. Its second turn in the list then finds nothing to remove.
        while (node && node->RemoveParent(&owner)) { }
    }
    delete value;
    value = nullptr;
}

void DeleteFieldValues(Node& node, std::span<const NodeFieldBinding> fields)
{
    for (const NodeFieldBinding& field : fields) {
        // The accessor gives the address of the member itself, so the member is null afterwards
        // and a repeated call skips it.
        if (FieldValue** storage = field.access(node))
            DeleteFieldValue(*storage, node);
    }
}

} // namespace orbisk
