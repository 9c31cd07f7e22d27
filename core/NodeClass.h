#pragma once

#include "core/FieldTypes.h"
#include "core/NodeType.h"

#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orbisk {

class Node;
struct NodeTypeRecord;

// One field that a node class keeps, by its VRML name, with the type of its member.
struct NodeFieldBinding {
    const char* name;
    int32_t type;
    FieldMemberAccessor access;
};

// One eventIn that a node class handles, by its VRML name (for an exposedField either "set_x" or
// "x"), with the type its handler takes; kNoFieldType takes any.
struct NodeEventBinding {
    const char* name;
    int32_t type;
    EventInHandler handler;
};

// What a node class says of itself when it registers: the built-in type it implements, how its
// nodes are made, and by name which member keeps each field and which method handles each
// eventIn. The assembly resolves the names against the type's declarations once and refuses a
// class that leaves a field or an eventIn out, names one the type lacks or takes another type.
// exposedFields that the class does not bind store their events as generic nodes do. The Script
// class binds nothing: every Script node's interface is its own.
//
//     const NodeFieldBinding TimeSensorNode::kFields[] = {
//         BindField<&TimeSensorNode::m_cycleInterval>("cycleInterval"), ... };
//     const NodeEventBinding TimeSensorNode::kEvents[] = {
//         BindEventIn<&TimeSensorNode::OnSetEnabled>("enabled"), ... };
//     const NodeClassDescriptor TimeSensorNode::kClass
//         = { "TimeSensor", &MakeNode<TimeSensorNode>, kFields, kEvents };
struct NodeClassDescriptor {
    const char* typeName;
    NodeFactory factory;
    std::span<const NodeFieldBinding> fields;
    std::span<const NodeEventBinding> eventIns;
};

template <typename Class> Node* MakeNode()
{
    return new Class();
}

namespace detail {

template <auto Member> struct FieldMemberOf;

template <typename Class, typename Value, Value* Class::*Member> struct FieldMemberOf<Member> {
    static_assert(std::is_base_of_v<FieldValue, Value>, "a field member holds a field value");
    static constexpr int32_t kType = kFieldTypeOf<Value>;
    static FieldValue** Access(Node& node)
    {
        // A value class derives from FieldValue alone, so its pointer is a FieldValue pointer.
        return reinterpret_cast<FieldValue**>(&(static_cast<Class&>(node).*Member));
    }
};

template <auto Method> struct EventMethodOf;

template <typename Class, typename Value, void (Class::*Method)(const Value&)>
struct EventMethodOf<Method> {
    static_assert(std::is_base_of_v<FieldValue, Value>, "an eventIn takes a field value");
    static constexpr int32_t kType = kFieldTypeOf<Value>;
    static void Handle(Node& node, int32_t, const FieldValue& value)
    {
        // Node::ProcessEvent has already dropped values of another type than the eventIn's.
        (static_cast<Class&>(node).*Method)(static_cast<const Value&>(value));
    }
};

} // namespace detail

// A member such as SFTime* TimeSensorNode::m_cycleInterval; DeleteFieldValues deletes the value.
template <auto Member> constexpr NodeFieldBinding BindField(const char* name)
{
    using Of = detail::FieldMemberOf<Member>;
    return { name, Of::kType, &Of::Access };
}

// A method such as void TimeSensorNode::OnSetEnabled(const SFBool& value).
template <auto Method> constexpr NodeEventBinding BindEventIn(const char* name)
{
    using Of = detail::EventMethodOf<Method>;
    return { name, Of::kType, &Of::Handle };
}

// A node class resolved against its type: the factory, where each field is kept (by field index)
// and the handler of each eventIn (by eventIn index). Read-only once the engine is assembled.
struct NodeClass {
    const char* typeName = nullptr;
    // Null for the Script class, whose types are made per node.
    const NodeTypeRecord* record = nullptr;
    NodeFactory factory = nullptr;
    // Generic storage: one accessor for every field by index.
    FieldAccessor indexedAccessor = nullptr;
    // Class storage: one accessor per field index.
    std::vector<FieldMemberAccessor> fieldMembers;
    // One per eventIn index; null where events are dropped.
    std::vector<EventInHandler> handlers;

    // Gives a type built from the class's record its factory, storage and handlers.
    void ApplyTo(NodeType& type) const;
};

// Resolves a descriptor against the record of its type; every mismatch is an assertion.
NodeClass ResolveNodeClass(const NodeClassDescriptor& descriptor, const NodeTypeRecord* record);

// Deletes a field value that a node keeps and clears the pointer. The nodes it holds forget owner
// as a parent first: parent links are not counted, and a node held elsewhere must not name a
// parent that goes.
void DeleteFieldValue(FieldValue*& value, Node& owner);
template <typename Value> void DeleteFieldValue(Value*& value, Node& owner)
{
    FieldValue* base = value;
    DeleteFieldValue(base, owner);
    value = nullptr;
}

// Deletes every value that a node class keeps, through its field table. The class calls it last
// in its destructor, while its members are still there.
void DeleteFieldValues(Node& node, std::span<const NodeFieldBinding> fields);

} // namespace orbisk
