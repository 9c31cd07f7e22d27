#pragma once

#include "core/FieldValue.h"
#include "core/Node.h"

#include <string_view>

namespace orbisk {

// The value of a node's field of that name when it has the expected type; null otherwise.
// Text nodes read their fields this way, whatever class keeps them.
template <typename T>
const T* FieldOfType(Node* node, std::string_view name, FieldType type)
{
    const FieldValue* value = node ? node->GetFieldByName(name) : nullptr;
    return value && value->GetType() == type ? static_cast<const T*>(value) : nullptr;
}

} // namespace orbisk
