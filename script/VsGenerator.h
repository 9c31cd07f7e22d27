#pragma once

#include "script/VsTree.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orbisk {

class VsCode;
class VsFunction;

// Writes the code of expression trees into one function's code, and the branches of its
// statements. Throws VsCompileException through fail for trees that have no code form.
class VsGenerator {
public:
    using FailHook = std::function<void(int32_t messageId)>;

    VsGenerator(VsFunction& function, FailHook fail);

    VsCode& Code() { return m_code; }
    VsFunction& Function() { return m_function; }

    void Expression(const VsTreeNode& node);
    // The expression, then its value dropped.
    void ExpressionStatement(const VsTreeNode& node);
    // The instruction that releases every local of the function, counted when it ends.
    void ReleaseLocals();
    // Closes the function: its epilogue and the counts of its locals.
    void EndFunction();

private:
    struct Target;

    void Name(const VsTreeNode& node);
    void Call(const VsTreeNode& node);
    void New(const VsTreeNode& node);
    void Assignment(const VsTreeNode& node);
    void Logical(const VsTreeNode& node);
    void Conditional(const VsTreeNode& node);
    void Arguments(const VsTreeNode& node);
    // A value that a tree reads twice: a side-effect-free tree is generated again, anything else
    // is stored once in a temporary.
    std::function<void()> Pin(const VsTreeNode& node);
    void UnpinAll(int32_t depth) { m_pinDepth = depth; }

    VsFunction& m_function;
    VsCode& m_code;
    FailHook m_fail;
    int32_t m_allocCount = -1;
    std::vector<int32_t> m_releaseCounts;
    // Temporaries for pinned values, reused by expressions that do not overlap.
    std::vector<int32_t> m_pinSlots;
    int32_t m_pinDepth = 0;
};

} // namespace orbisk
