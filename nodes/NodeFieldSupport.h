#pragma once

namespace orbisk {

class Node;
class SFNode;

// The node held by an SFNode field through its implementation (a PROTO instance answers its
// first body node); null for no value or NULL.
Node* ImplementationOf(const SFNode* value);

} // namespace orbisk
