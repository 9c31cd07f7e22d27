#pragma once

#include "core/String.h"
#include "script/VsValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

// One node of an expression's syntax tree. The tree lives from the expression's parse to its code.
struct VsTreeNode {
    enum Kind : int32_t {
        kConstant = 1,
        kName = 2,
        kCall = 3,
        kNew = 4,
        kMember = 5,
        kIndex = 6,
        kUnary = 7,
        kBinary = 8,
        kAssignment = 9,
        kSequence = 10,
        kConditional = 12,
    };
    // How an assignment uses its target's old value.
    enum Update : int32_t {
        kPlain = 0,
        // t op= v, and ++t: the new value.
        kCompound = 1,
        // t++ and t--: the old value.
        kPostfix = 2,
    };

    Kind kind;
    // Nodes on the longest path down from here, this one included.
    int32_t depth = 1;
    // A constant's value.
    VsValue value;
    // A name's, member's, call's or constructor's name.
    String name;
    // The operator of a unary or binary node, or of a compound assignment.
    int32_t op = 0;
    Update update = kPlain;
    // Operand, object, target or condition; right operand, key, value or then-part; else-part.
    std::unique_ptr<VsTreeNode> first;
    std::unique_ptr<VsTreeNode> second;
    std::unique_ptr<VsTreeNode> third;
    // A call's receiver is first (none for a plain call).
    std::vector<std::unique_ptr<VsTreeNode>> arguments;

    explicit VsTreeNode(Kind k)
        : kind(k)
    {
    }
    bool IsConstant() const { return kind == kConstant; }
};

using VsTree = std::unique_ptr<VsTreeNode>;

} // namespace orbisk
