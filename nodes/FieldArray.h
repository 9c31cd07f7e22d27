#pragma once

#include "core/BuiltinNodeTypes.h"
#include "core/FieldValue.h"
#include "core/NodeClass.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace orbisk {

class Node;

// True when every declaration of the type is an exposedField: field i, eventIn i and eventOut i
// are then the same declaration.
constexpr bool AllExposedFields(BuiltinType type)
{
    const NodeTypeRecord& record = BuiltinRecordOf(type);
    for (int32_t i = 0; i < record.declCount; ++i) {
        if (record.decls[i].kind != kDeclExposedField)
            return false;
    }
    return true;
}

// The bindings of a class that keeps the fields of a built-in type of exposedFields only in an
// array, in declaration order: field i is kept in Class::FieldAt(i), its eventIn goes to
// Class::ReceiveFieldAt(i, value) with a value of the field's type, and it sends from eventOut i.
template <typename Class, BuiltinType Type, size_t Count> class FieldArrayBindings {
    static constexpr const NodeTypeRecord& kRecord = BuiltinRecordOf(Type);
    static_assert(AllExposedFields(Type), "the type declares exposedFields only");
    static_assert(static_cast<size_t>(kRecord.declCount) == Count, "one slot per field");

    template <size_t Index> static FieldValue** Access(Node& node)
    {
        return &static_cast<Class&>(node).FieldAt(Index);
    }
    template <size_t Index> static void Receive(Node& node, int32_t, const FieldValue& value)
    {
        static_cast<Class&>(node).ReceiveFieldAt(Index, value);
    }
    template <size_t... Index> struct Tables {
        static constexpr NodeFieldBinding kFields[]
            = { { kRecord.decls[Index].name, kRecord.decls[Index].type, &Access<Index> }... };
        static constexpr NodeEventBinding kEvents[]
            = { { kRecord.decls[Index].name, kRecord.decls[Index].type, &Receive<Index> }... };
    };
    template <size_t... Index> static Tables<Index...> MakeTables(std::index_sequence<Index...>);
    using All = decltype(MakeTables(std::make_index_sequence<Count>()));

public:
    static constexpr std::span<const NodeFieldBinding> kFields = All::kFields;
    static constexpr std::span<const NodeEventBinding> kEvents = All::kEvents;
};

} // namespace orbisk
