#pragma once

#include "core/FieldValue.h"

#include <array>
#include <cstdint>

namespace orbisk {

// The field type table's external-type column, by type code: the code of the same type at the
// script and authoring-interface boundary (SFBOOL 1, SFIMAGE 2, SFTIME 3, ...). Kept apart from
// the table so that the tables of the layers above are checked against it at compile time.
inline constexpr std::array<int32_t, kLastFieldType + 1> kExternalFieldTypes
    = { 0, 1, 4, 5, 6, 7, 2, 8, 9, 10, 11, 12, 13, 14, 15, 3, 16, 17, 18, 19, 20 };

// How a field of the script and authoring-interface boundary is reached. From kEventIn on, the
// access codes the authoring interface reports for a node's interface declarations; the two
// before them are states of a field object that reaches no declaration.
enum class FieldAccessKind : int32_t {
    kUnbound = 0,
    // A value of its own.
    kOwned = 1,
    // A node's eventIn: written by sending events; no value to read.
    kEventIn = 2,
    // A node's eventOut: reads the value last sent; observable.
    kEventOut = 3,
    // A node's exposedField: written through its "set_" eventIn, read and observed on its
    // "_changed" side.
    kExposedField = 4,
    // A node's field: the stored value, written without events.
    kField = 5,
};

// The external code of a type code; 0 for codes outside 1 to 20.
constexpr int32_t ExternalFieldType(int32_t type)
{
    return type >= kSFBool && type <= kLastFieldType ? kExternalFieldTypes[type] : 0;
}

} // namespace orbisk
