/*
 * Turns expression trees into stack code by walking them recursively: operands are generated
 * first, then the instruction or procedure that consumes them, so an expression's value ends up on
 * top of the stack. Expression picks the form by node kind, and the private methods call back into
 * it for their subtrees. The constructor must write first and EndFunction last, because the count
 * of locals is left as a placeholder at the start and at each release and is filled in only at the
 * end. Assignment alone uses Pin, whose temporaries add to that count.
 */
#include "script/VsGenerator.h"

#include "core/MessageIds.h"
#include "script/VsCode.h"
#include "script/VsFunction.h"

namespace orbisk {

// Opens the function's code with the allocation of its locals. The operand stays 0 until
// EndFunction, since generating expressions can still add temporaries. The generator keeps
// references to the function and its code, so both must outlive it.
VsGenerator::VsGenerator(VsFunction& function, FailHook fail)
    : m_function(function)
    , m_code(function.GetCode())
    , m_fail(std::move(fail))
{
    m_code.Append(kVsOpAllocValues);
    m_allocCount = m_code.Here();
    m_code.Append(0);
}

// May run several times in one function; each call records where its own count stands, so that
// EndFunction can fill in every one.
void VsGenerator::ReleaseLocals()
{
    m_code.Append(kOpPush);
    m_releaseCounts.push_back(m_code.Here());
    m_code.Append(0);
    m_code.EmitProcedure(kVsProcRelease);
}

void VsGenerator::EndFunction()
{
    // This must come before the loop below, which then fills in the epilogue's own count as well.
    ReleaseLocals();
    m_code.EmitReturn();
    // Every local, temporaries included, is counted now that none can follow.
    const int32_t locals = m_function.GetLocalCount();
    m_code.SetAt(m_allocCount, locals);
    // The release covers two slots more than the allocation: slots 0 and 1, which Name reads as
    // this and arguments. With 3 locals the allocation gets 3 and each release 5.
    for (int32_t position : m_releaseCounts)
        m_code.SetAt(position, locals + 2);
}

void VsGenerator::ExpressionStatement(const VsTreeNode& node)
{
    Expression(node);
    m_code.EmitValueOp(kVsOpPopValue);
}

void VsGenerator::Expression(const VsTreeNode& node)
{
    switch (node.kind) {
    case VsTreeNode::kConstant:
        m_code.EmitPushValue(node.value);
        break;
    case VsTreeNode::kName:
        Name(node);
        break;
    case VsTreeNode::kCall:
        Call(node);
        break;
    case VsTreeNode::kNew:
        New(node);
        break;
    case VsTreeNode::kMember:
        Expression(*node.first);
        m_code.EmitPushString(node.name.View());
        m_code.EmitProcedure(kVsProcGetMember);
        break;
    case VsTreeNode::kIndex:
        // The key is a value here and a string constant for a member, but the lookup is the same,
        // so a.b and a["b"] read alike.
        Expression(*node.first);
        Expression(*node.second);
        m_code.EmitProcedure(kVsProcGetMember);
        break;
    case VsTreeNode::kUnary:
        Expression(*node.first);
        m_code.EmitUnaryOp(node.op);
        break;
    case VsTreeNode::kBinary:
        // These two leave the common path because it would evaluate both operands before combining
        // them.
        if (node.op == kVsOpAnd || node.op == kVsOpOr) {
            Logical(node);
            break;
        }
        Expression(*node.first);
        Expression(*node.second);
        m_code.EmitBinaryOp(node.op);
        break;
    case VsTreeNode::kAssignment:
        Assignment(node);
        break;
    case VsTreeNode::kSequence:
        Expression(*node.first);
        m_code.EmitValueOp(kVsOpPopValue);
        Expression(*node.second);
        break;
    case VsTreeNode::kConditional:
        Conditional(node);
        break;
    }
}

// The order of the tests is the scope order: a local hides this, arguments and a parameter of the
// same name.
void VsGenerator::Name(const VsTreeNode& node)
{
    const std::string_view name = node.name.View();
    const int32_t local = m_function.IndexOfLocal(name);
    if (local >= 0) {
        m_code.EmitLoadLocal(local);
        return;
    }
    if (name == "this" || name == "arguments") {
        m_code.EmitLoadLocal(name == "this" ? 0 : 1);
        return;
    }
    const int32_t parameter = m_function.IndexOfParameter(name);
    // A parameter has no slot of its own; it is read as an element of arguments, so the parameter
    // with index 1 gives the same value as arguments[1].
    if (parameter >= 0) {
        m_code.EmitLoadLocal(1);
        m_code.EmitPushValue(VsValue(parameter));
    } else {
        // A null object tells the lookup that the name belongs to no object of the expression.
        m_code.EmitPushNull();
        m_code.EmitPushString(name);
    }
    m_code.EmitProcedure(kVsProcGetMember);
}

// Both operands are evaluated only when the first does not decide: scripts guard a member access
// with "n != null && n.x".
void VsGenerator::Logical(const VsTreeNode& node)
{
    const bool isAnd = node.op == kVsOpAnd;
    Expression(*node.first);
    // The result is a boolean, not an operand: the second value is negated twice, and a deciding
    // first one is replaced by a constant. For a false first operand of &&, the negation gives
    // true, the branch is taken, and false is pushed without running the second operand.
    m_code.EmitUnaryOp(kVsOpNot);
    const int32_t decided = m_code.EmitBranch(isAnd ? kVsOpBranchIfTrue : kVsOpBranchIfFalse);
    Expression(*node.second);
    m_code.EmitUnaryOp(kVsOpNot);
    m_code.EmitUnaryOp(kVsOpNot);
    const int32_t end = m_code.EmitBranch(kOpBranch);
    m_code.PatchHere(decided);
    m_code.EmitPushValue(VsValue(!isAnd));
    m_code.PatchHere(end);
}

void VsGenerator::Conditional(const VsTreeNode& node)
{
    Expression(*node.first);
    const int32_t otherwise = m_code.EmitBranch(kVsOpBranchIfFalse);
    Expression(*node.second);
    // Skips the other arm, so that one value is left whichever way the condition goes.
    const int32_t end = m_code.EmitBranch(kOpBranch);
    m_code.PatchHere(otherwise);
    Expression(*node.third);
    m_code.PatchHere(end);
}

// Code for a stored value is emitted at once, so the order of Pin calls is the order of
// evaluation. The returned function only emits a read; it refers to the node or to this generator
// and must not outlive them.
std::function<void()> VsGenerator::Pin(const VsTreeNode& node)
{
    if (node.kind == VsTreeNode::kConstant || node.kind == VsTreeNode::kName)
        return [this, &node] { Expression(node); };
    if (m_pinDepth == static_cast<int32_t>(m_pinSlots.size()))
        m_pinSlots.push_back(m_function.AddTemporary());
    // The slot stays taken until the assignment ends. In o()[p().x = 1] = 2, o() and the key hold
    // two slots, and the inner assignment pins p() in a third, so o() is intact when it is read.
    const int32_t slot = m_pinSlots[m_pinDepth++];
    m_code.EmitPush(slot);
    Expression(node);
    m_code.EmitValueOp(kVsOpFStoreValue);
    return [this, slot] { m_code.EmitLoadLocal(slot); };
}

void VsGenerator::Arguments(const VsTreeNode& node)
{
    for (const auto& argument : node.arguments)
        Expression(*argument);
    // The count goes on top of the values so that the procedure knows how many to gather; it is
    // pushed for an empty list too.
    m_code.EmitPush(static_cast<CodeWord>(node.arguments.size()));
    m_code.EmitProcedure(kVsProcArguments);
    m_code.EmitPush(kVsCallFrameWords);
}

void VsGenerator::Call(const VsTreeNode& node)
{
    if (node.first) {
        // The receiver is evaluated once (o() in o().m(x) runs once, a name is read once): its
        // copy waits below the arguments and comes back on top for the method's lookup.
        Expression(*node.first);
        m_code.EmitProcedure(kVsProcToObject);
        m_code.EmitValueOp(kVsOpDupValue);
        Arguments(node);
        m_code.EmitValueOp(kVsOpExchangeValue);
    } else {
        // A call without a receiver passes on the caller's own this, and null stands where the
        // receiver's copy would be.
        m_code.EmitLoadLocal(0);
        m_code.EmitProcedure(kVsProcToObject);
        Arguments(node);
        m_code.EmitPushNull();
    }
    m_code.EmitPushString(node.name.View());
    m_code.EmitProcedure(kVsProcCall);
    m_code.EmitJumpSub();
    m_code.EmitValueOp(kVsOpLoadResultValue);
}

void VsGenerator::New(const VsTreeNode& node)
{
    m_code.EmitProcedure(kVsProcNewObject);
    // One copy goes to the constructor as its object; the other stays below and is the value of
    // the expression, which is why the call's result is not loaded here as it is in Call.
    m_code.EmitValueOp(kVsOpDupValue);
    Arguments(node);
    m_code.EmitPushNull();
    m_code.EmitPushString(node.name.View());
    m_code.EmitProcedure(kVsProcCall);
    m_code.EmitJumpSub();
}

void VsGenerator::Assignment(const VsTreeNode& node)
{
    const VsTreeNode& target = *node.first;
    const int32_t pinDepth = m_pinDepth;
    // The new value: plain, or the old value combined with the operand.
    auto newValue = [&](const std::function<void()>& readOld) {
        if (node.update == VsTreeNode::kPlain) {
            Expression(*node.second);
            return;
        }
        readOld();
        Expression(*node.second);
        m_code.EmitBinaryOp(node.op);
    };

    if (target.kind == VsTreeNode::kName) {
        const std::string_view name = target.name.View();
        const int32_t local = m_function.IndexOfLocal(name);
        if (local >= 0) {
            if (node.update == VsTreeNode::kPostfix)
                m_code.EmitLoadLocal(local);
            // The slot number is pushed twice, once for the store and once for the load that
            // brings the assigned value back.
            m_code.EmitPush(local);
            m_code.EmitPush(local);
            newValue([&] { m_code.EmitLoadLocal(local); });
            m_code.EmitProcedure(kVsProcResolve);
            m_code.EmitValueOp(kVsOpFStoreValue);
            m_code.EmitValueOp(kVsOpFLoadValue);
            // For x++ with x at 5, the old 5 lies at the bottom, 6 is stored and loaded, and
            // dropping the 6 leaves 5.
            if (node.update == VsTreeNode::kPostfix)
                m_code.EmitValueOp(kVsOpPopValue);
            return;
        }
        // The hook must not return: the code below would treat the name as a global one.
        if (name == "this")
            m_fail(kVsErrAssignToThis);
        if (name == "arguments")
            m_fail(kVsErrAssignToArguments);
    } else if (target.kind == VsTreeNode::kMember) {
        if (target.first->kind == VsTreeNode::kName && target.first->name == "arguments")
            m_fail(kVsErrAssignToArgumentsMember);
    } else if (target.kind != VsTreeNode::kIndex) {
        // (a += b) = c, f() = 1 and x++ ++ parse but assign to nothing.
        m_fail(kErrSyntax);
    }

    std::function<void()> object;
    std::function<void()> key;
    if (target.kind == VsTreeNode::kName) {
        const int32_t parameter = m_function.IndexOfParameter(target.name.View());
        if (parameter >= 0) {
            object = [this] { m_code.EmitLoadLocal(1); };
            key = [this, parameter] { m_code.EmitPushValue(VsValue(parameter)); };
        } else {
            object = [this] { m_code.EmitPushNull(); };
            key = [this, &target] { m_code.EmitPushString(target.name.View()); };
        }
    } else if (target.kind == VsTreeNode::kMember) {
        object = Pin(*target.first);
        key = [this, &target] { m_code.EmitPushString(target.name.View()); };
    } else {
        // The object is pinned before the key, keeping left-to-right evaluation.
        object = Pin(*target.first);
        key = Pin(*target.second);
    }
    auto readOld = [&] {
        object();
        key();
        m_code.EmitProcedure(kVsProcGetMember);
    };
    // The old value goes beneath the operands of the store and remains as the result. The member
    // is read again for the sum, but through the pins, so o().n++ calls o() once.
    if (node.update == VsTreeNode::kPostfix)
        readOld();
    object();
    key();
    newValue(readOld);
    m_code.EmitValueOp(kVsOpDupValue);
    // The store consumes the value, so a copy waits in the result register to become the value of
    // the assignment.
    m_code.EmitValueOp(kVsOpStoreResultValue);
    m_code.EmitProcedure(kVsProcSetMember);
    m_code.EmitValueOp(kVsOpLoadResultValue);
    if (node.update == VsTreeNode::kPostfix)
        m_code.EmitValueOp(kVsOpPopValue);
    // Frees the slots pinned here for later expressions, while those of an enclosing assignment
    // stay taken.
    UnpinAll(pinDepth);
}

} // namespace orbisk
