#pragma once

#include "core/FieldValue.h"

#include <cstdint>

namespace orbisk {

class Node;
class SFNode;

// Deletes a field value that a node class keeps. The nodes it holds forget parent as a parent
// first: parent links are not counted, and a node held elsewhere must not name a parent that
// goes.
void DeleteNodeField(FieldValue*& value, Node& parent);
template <typename Value> void DeleteNodeField(Value*& value, Node& parent)
{
    FieldValue* base = value;
    DeleteNodeField(base, parent);
    value = nullptr;
}

// The node held by an SFNode field through its implementation (a PROTO instance answers its
// first body node); null for no value or NULL.
Node* ImplementationOf(const SFNode* value);

// The eventOut index of a declared eventOut or exposedField of the node's type; -1 when none.
int32_t FindEventOutIndex(const Node& node, const char* name);

} // namespace orbisk
