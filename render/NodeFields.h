#pragma once

#include "core/BuiltinNodeTypes.h"
#include "core/FieldTypes.h"
#include "core/FieldValue.h"
#include "core/Node.h"
#include "core/NodeType.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

// A field of one or more built-in types, named as the declaration table names it and checked
// while compiling: each type given must declare a field of that name whose type code is Type.
// Render objects and geometry read their nodes' values through these, by index:
//
//     ReadFloat(node, { BuiltinType::Cone, "height" }, 2)
//     constexpr BuiltinType kLights[] = { BuiltinType::DirectionalLight, ... };  // namespace scope
//     ReadBool(node, { kLights, "on" }, true)
template <int32_t Type> class BuiltinFieldOf {
public:
    consteval BuiltinFieldOf(BuiltinType nodeType, std::string_view name) { Add(nodeType, name); }
    consteval BuiltinFieldOf(std::span<const BuiltinType> nodeTypes, std::string_view name)
    {
        for (BuiltinType nodeType : nodeTypes)
            Add(nodeType, name);
    }

    // The field's index in type; -1 when type is none of the field's node types.
    int32_t IndexIn(const NodeType& type) const
    {
        for (size_t i = 0; i < m_count; ++i) {
            if (type.IsBuiltinType(m_types[i]))
                return m_indices[i];
        }
        return -1;
    }

private:
    static constexpr size_t kMaxTypes = 4;

    consteval void Add(BuiltinType nodeType, std::string_view name)
    {
        const BuiltinFieldRef field = BuiltinField(nodeType, name);
        if (field.fieldType != Type)
            throw "the field has another type";
        if (m_count == kMaxTypes)
            throw "at most four node types";
        m_types[m_count] = nodeType;
        m_indices[m_count] = field.index;
        ++m_count;
    }

    std::array<BuiltinType, kMaxTypes> m_types {};
    std::array<int32_t, kMaxTypes> m_indices {};
    size_t m_count = 0;
};

// The value stored for field index of node when it has the type code type; else null.
FieldValue* FindFieldAt(Node* node, int32_t index, int32_t type);

// The value of node's field when node is of one of the field's types and the value has the
// field's type; else null. Not a copy: a renderer that clamps a value writes it back. A PROTO
// instance is none of them: callers pass the node that does the
// work.
template <int32_t Type> FieldValue* FindField(Node* node, const BuiltinFieldOf<Type>& field)
{
    const NodeType* nodeType = node ? node->GetNodeType() : nullptr;
    return FindFieldAt(node, nodeType ? field.IndexIn(*nodeType) : -1, Type);
}

// The same as its value class: NodeField<SFFloat>(node, { BuiltinType::Material, "shininess" }).
template <typename T> const T* NodeField(Node* node, const BuiltinFieldOf<kFieldTypeOf<T>>& field)
{
    return static_cast<const T*>(FindField(node, field));
}

bool ReadBool(Node* node, const BuiltinFieldOf<kSFBool>& field, bool absent);
float ReadFloat(Node* node, const BuiltinFieldOf<kSFFloat>& field, float absent);
int32_t ReadInt32(Node* node, const BuiltinFieldOf<kSFInt32>& field, int32_t absent);
// x, y (, z) of an SFVec2f, SFVec3f or SFColor field; false when absent.
bool ReadVec2f(Node* node, const BuiltinFieldOf<kSFVec2f>& field, float out[2]);
bool ReadVec3f(Node* node, const BuiltinFieldOf<kSFVec3f>& field, float out[3]);
bool ReadColor(Node* node, const BuiltinFieldOf<kSFColor>& field, float out[3]);
// The text of an SFString field; empty when absent.
std::string_view ReadString(Node* node, const BuiltinFieldOf<kSFString>& field);

// The node held in an SFNode field, through PROTO instances to the node that does the work, when
// it is of the kind asked; a node of another kind is treated as absent.
Node* ReadPropertyNode(Node* node, const BuiltinFieldOf<kSFNode>& field, int32_t kind);

// The elements of a multiple-value field as a flat array: vectors and colours give their
// components one after another. Empty when absent.
std::span<const int32_t> ReadInt32List(Node* node, const BuiltinFieldOf<kMFInt32>& field);
std::span<const float> FloatItemsOf(const FieldValue* value);
template <int32_t Type>
std::span<const float> ReadFloatList(Node* node, const BuiltinFieldOf<Type>& field)
{
    static_assert(Type == kMFFloat || Type == kMFVec2f || Type == kMFVec3f || Type == kMFColor
            || Type == kMFRotation,
        "a list of floats");
    return FloatItemsOf(FindField(node, field));
}

} // namespace orbisk
