#pragma once

#include "core/NodeClass.h"
#include "core/NodeType.h"

#include <cstdint>
#include <vector>

namespace orbisk {

// Declaration kinds of the static records: bit 0 a field (bit 2 then an exposedField); otherwise
// an event, bit 3 an eventIn.
enum DeclRecordKind : int32_t {
    kDeclField = 1,
    kDeclExposedField = 5,
    kDeclEventIn = 10,
    kDeclEventOut = 18,
};

// One declaration of a built-in type. The default: for SFBool and SFInt32 the value itself in
// intDefault; for the other types defaultData points to the value (floats, a double, a text, or
// an array of defaultCount floats or texts for multiple values), or is null for the type's empty
// or zero value.
struct DeclRecord {
    int32_t kind;
    int32_t type;
    const char* name;
    int32_t defaultCount;
    int32_t intDefault;
    const void* defaultData;
};

struct NodeTypeRecord {
    const char* name;
    int32_t declCount;
    const DeclRecord* decls;
};

// The records of the 59 built-in types in registration order: the 53 VRML 2.0 types other than
// Script, then the six extension types, whose names begin with "#".
const std::vector<const NodeTypeRecord*>& GetBuiltinNodeTypeRecords();

// Their generic classes, in the same order: until a node class registers for a type, its nodes
// keep, route and store their fields and do nothing more.
std::vector<NodeClass> MakeGenericNodeClasses();
// The generic Script node: it holds and routes the fields of its interface.
Node* MakeGenericScriptNode();

// The URN that names an extension type in an EXTERNPROTO ("urn:inet:", the maker's domain, ":",
// the name), with the name, for the six extension types in registration order.
struct UrnAlias {
    const char* urn;
    const char* name;
};
const std::vector<UrnAlias>& GetBuiltinUrnAliases();

} // namespace orbisk
