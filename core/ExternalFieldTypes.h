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

// The external code of a type code; 0 for codes outside 1 to 20.
constexpr int32_t ExternalFieldType(int32_t type)
{
    return type >= kSFBool && type <= kLastFieldType ? kExternalFieldTypes[type] : 0;
}

} // namespace orbisk
