#pragma once

#include "core/FieldValue.h"
#include "core/NodeClass.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace orbisk {

class Node;

// One exposedField of a class that keeps its fields in an array, in declaration order.
struct FieldArrayRow {
    const char* name;
    int32_t type;
};

// The bindings of such a class: field i is kept in Class::FieldAt(i) and its eventIn goes to
// Class::ReceiveFieldAt(i, value) with a value of the row's type.
template <typename Class, const FieldArrayRow* Rows, size_t Count> class FieldArrayBindings {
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
            = { { Rows[Index].name, Rows[Index].type, &Access<Index> }... };
        static constexpr NodeEventBinding kEvents[]
            = { { Rows[Index].name, Rows[Index].type, &Receive<Index> }... };
    };
    template <size_t... Index> static Tables<Index...> MakeTables(std::index_sequence<Index...>);
    using All = decltype(MakeTables(std::make_index_sequence<Count>()));

public:
    static constexpr std::span<const NodeFieldBinding> kFields = All::kFields;
    static constexpr std::span<const NodeEventBinding> kEvents = All::kEvents;
};

} // namespace orbisk
