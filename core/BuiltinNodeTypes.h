#pragma once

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

// One row of the registry: the record of a built-in type and the class that makes its nodes.
struct BuiltinNodeType {
    const NodeTypeRecord* record;
    NodeFactory factory;
    FieldAccessor accessor;
    // Stored fields, one per field and exposedField.
    int32_t fieldCount;
    // One per eventIn and exposedField, in declaration order.
    std::vector<EventInHandler> handlers;
};

// The 59 rows in registration order: the 53 VRML 2.0 types other than Script, then the six
// extension types, whose names begin with "#". Until a node class registers for a type, its nodes
// are generic: they keep, route and store their fields and do nothing more.
const std::vector<BuiltinNodeType>& GetBuiltinNodeTypes();

// Puts a node class in place of the generic nodes of a type; node classes call it at start-up,
// before the first universe is built. False when no row has that name.
bool SetBuiltinNodeClass(const char* typeName, NodeFactory factory, FieldAccessor accessor,
    int32_t fieldCount, const EventInHandler* handlers, int32_t handlerCount);

// The URN that names an extension type in an EXTERNPROTO ("urn:inet:", the maker's domain, ":",
// the name), with the name, for the six extension types in registration order.
struct UrnAlias {
    const char* urn;
    const char* name;
};
const std::vector<UrnAlias>& GetBuiltinUrnAliases();

} // namespace orbisk
