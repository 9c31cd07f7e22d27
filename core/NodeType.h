#pragma once

#include "core/FieldDecl.h"
#include "core/NamedObject.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace orbisk {

class Node;
enum class BuiltinType : int32_t;

// Makes one node of a built-in class, without type, slots or values; null when it cannot.
using NodeFactory = Node* (*)();
// Where a node of a class keeps the value of a field: the address of the value pointer, or null
// when the node is not of the class or keeps no such field.
using FieldAccessor = FieldValue** (*)(Node& node, int32_t fieldIndex);
// Receives an event for one eventIn; the value is read during the call only.
using EventInHandler = void (*)(Node& node, int32_t eventIn, const FieldValue& value);
// Where a node of a class keeps one field's value: the address of its value pointer.
using FieldMemberAccessor = FieldValue** (*)(Node& node);

// Answers a kind word's meaning for a NamedObject that may be a node type.
inline bool IsNodeTypeKind(NamedKind kind)
{
    return kind == NamedKind::NodeType || kind == NamedKind::ProtoType
        || kind == NamedKind::ScriptType;
}

// One kind of node: its name, its interface (fields, eventOuts and eventIns with their types and
// defaults), where its nodes keep their field values, which handler receives each eventIn and how
// a node of it is made. Built completely before any node of it exists and read-only afterwards
// (a Script node's type receives its declarations while the node is read).
class NodeType : public NamedObject {
public:
    explicit NodeType(const char* name);
    ~NodeType() override;

    // Appends to the list of its kind and takes the declaration over (one reference).
    virtual void AddDeclaration(FieldDecl* decl);
    // The first declaration of that name among the fields, then the eventOuts, then the eventIns.
    virtual FieldDecl* FindDeclaration(std::string_view name) const;
    FieldDecl* FindField(std::string_view name) const;
    EventDecl* FindEventIn(std::string_view name) const;
    EventDecl* FindEventOut(std::string_view name) const;
    FieldDecl* GetFieldDecl(int32_t index) const;
    EventDecl* GetEventInDecl(int32_t index) const;
    EventDecl* GetEventOutDecl(int32_t index) const;
    int32_t GetFieldCount() const { return static_cast<int32_t>(m_fields.size()); }
    int32_t GetEventInCount() const { return static_cast<int32_t>(m_eventIns.size()); }
    int32_t GetEventOutCount() const { return static_cast<int32_t>(m_eventOuts.size()); }

    // The built-in type this type was registered for; readers of built-in fields check it before
    // they take a field by its index.
    void SetBuiltinType(BuiltinType type) { m_builtin = static_cast<int32_t>(type); }
    bool IsBuiltinType(BuiltinType type) const { return m_builtin == static_cast<int32_t>(type); }

    void SetFactory(NodeFactory factory) { m_factory = factory; }
    NodeFactory GetFactory() const { return m_factory; }
    // count stored fields, one per field declaration from index 0; a negative count stores every
    // field that the type declares, however many it gets.
    void SetFieldAccessor(FieldAccessor accessor, int32_t count);
    // One accessor per field, in field index order: where a node class keeps its members.
    void SetFieldMembers(std::vector<FieldMemberAccessor> members);
    int32_t GetFieldAccessorCount() const { return m_accessorCount; }
    bool StoresFieldsWith(FieldAccessor accessor) const { return m_accessor == accessor; }
    void SetEventInHandlers(const EventInHandler* handlers, int32_t count);
    int32_t GetEventInHandlerCount() const { return static_cast<int32_t>(m_handlers.size()); }
    EventInHandler GetEventInHandler(int32_t index) const;

    // The address of field index's value pointer inside node, or null.
    FieldValue** GetFieldStorage(Node& node, int32_t index) const;
    // Deletes every stored value of node and clears its pointer; the nodes held in node-valued
    // fields forget node as a parent first.
    void DeleteFieldValues(Node& node) const;
    // Initializes the nodes held in node's SFNode and MFNode fields, in field and element order.
    void InitializeChildren(Node& node) const;

    // A new node of this type, without its type, slots and defaults: the factory's node, a PROTO
    // instance for a PROTO type, a Script node for a Script type; otherwise null.
    Node* CreateInstance() const;

    // The declarations in the order of the static records: an exposedField, then its "set_"
    // eventIn and its "_changed" eventOut.
    void AppendDeclarationOrder(FieldDecl* decl) { m_declarationOrder.push_back(decl); }
    int32_t GetDeclarationOrderCount() const
    {
        return static_cast<int32_t>(m_declarationOrder.size());
    }
    FieldDecl* GetDeclarationInOrder(int32_t index) const;

protected:
    NodeType(const char* name, NamedKind kind);

private:
    static FieldDecl* Find(const std::vector<RefPtr<FieldDecl>>& list, std::string_view name);

    std::vector<RefPtr<FieldDecl>> m_fields;
    std::vector<RefPtr<FieldDecl>> m_eventOuts;
    std::vector<RefPtr<FieldDecl>> m_eventIns;
    int32_t m_builtin = -1;
    NodeFactory m_factory = nullptr;
    FieldAccessor m_accessor = nullptr;
    int32_t m_accessorCount = 0;
    std::vector<FieldMemberAccessor> m_members;
    std::vector<EventInHandler> m_handlers;
    std::vector<FieldDecl*> m_declarationOrder;
};

} // namespace orbisk
