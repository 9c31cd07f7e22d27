#pragma once

#include "core/FieldValue.h"
#include "core/Node.h"

#include <string_view>

namespace orbisk {

// The value of a node's field of that name when it has the expected type, else null. Render
// objects read their nodes' fields by name, so they work with any class that stores them.
template <typename T> const T* NodeField(Node* node, std::string_view name, int32_t type)
{
    FieldValue* value = node ? node->GetFieldByName(name) : nullptr;
    return value && value->GetType() == type ? static_cast<const T*>(value) : nullptr;
}

} // namespace orbisk
