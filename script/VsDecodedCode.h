#pragma once

#include "core/CodeBuffer.h"
#include "script/VsValue.h"

#include <cstdint>
#include <vector>

namespace orbisk {

struct VsProperty;

// What one step of decoded script code does. A step stands for a run of the code's instructions
// (its words begin..end); the common runs of the generated code (a local loaded and combined
// with a constant, the store of an assignment to a local, a compare and branch, a call by name)
// are one step each.
enum class VsStepOp : uint8_t {
    // Runs its words one instruction at a time (anything without a step of its own).
    kWords,
    // Pushes the words of earlier push instructions that the steps kept to themselves.
    kMaterialize,
    kLoadLocal,
    kPushConst,
    kPopValue,
    kDupValue,
    kExchangeValues,
    kAllocValues,
    kStoreResult,
    kLoadResult,
    kUnary,
    kToObject,
    kBinary,
    kBinaryConst,
    kLocalBinaryConst,
    kLocalBinaryLocal,
    kStoreLocal,
    kStoreLocalPop,
    kStoreLocalOnly,
    kGetMember,
    kGetMemberConst,
    kLocalGetMemberConst,
    kSetMemberStatement,
    kMakeArguments,
    kRelease,
    kCallNamed,
    kCallJump,
    kJumpSub,
    kReturn,
    kJump,
    kBranchIf,
    // kLocalBinaryConst for the usual operators, each with a handler of its own.
    kLocalAddConst,
    kLocalSubConst,
    kLocalMulConst,
    kLocalLessConst,
    kLocalGreaterConst,
    kLocalLessEqualConst,
    kLocalGreaterEqualConst,
    // The arguments of a method call made, the method found on the receiver's copy above them
    // and called (a: the frame's words, b: the arguments, constant: the name).
    kCallMethod,
    // The arguments of a call by name (b of them) and the call (a: the frame's words, constant:
    // the name): a script function is entered with its arguments where they lie.
    kCallNamedArgs,
    // Code that cannot be run as it stands (a branch into an instruction's operand).
    kBroken,
};

// Only the steps that combine two values into one, or into a branch, use these.
enum VsStepFlags : uint8_t {
    // The step ends in branch_if_true/false: its result decides the branch instead of staying.
    kVsStepBranches = 1,
    kVsStepBranchIfTrue = 2,
    // The step ends in the store of its result into local store, as a statement.
    kVsStepStores = 4,
    // ... and then in a jump to target.
    kVsStepJumps = 8,
    // The step the code goes on with after the store (the next, or the jump's target) compares
    // the stored local with a constant and branches: it may take the result where it is.
    kVsStepTests = 16,
};

// A second operation on the result of a step that combines two values.
enum class VsStepThen : uint8_t {
    kNothing,
    // result op2 constant2
    kConstant,
    // local slot2 op2 result
    kLocal,
};

// Where a step that combines two values goes on: its follow-up (VsStepThen) and whether its
// result decides a branch, as one number.
enum VsStepTail : uint8_t {
    kVsTailBranch,
    kVsTailResult,
    kVsTailConstantBranch,
    kVsTailConstantResult,
    kVsTailLocalBranch,
    kVsTailLocalResult,
    kVsTailCount,
};

struct VsStep {
    VsStepOp op = VsStepOp::kWords;
    uint8_t flags = 0;
    // Set from then and flags once the steps are final.
    uint8_t tail = kVsTailResult;
    // Instructions the step stands for: its share of the call's budget.
    int32_t cost = 0;
    // Slots, operator codes and counts, by op.
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    // The step a branch goes to, and the instructions charged when it does (jumps passed on
    // the way).
    int32_t target = 0;
    int32_t takenCost = 0;
    // How far the branch goes from this step (target less this step's index): the machine
    // moves without looking up its steps.
    int32_t hop = 0;
    int32_t store = 0;
    VsStepThen then = VsStepThen::kNothing;
    int32_t op2 = 0;
    int32_t slot2 = 0;
    const VsValue* constant2 = nullptr;
    // A constant of the code (push_v's embedded value).
    const VsValue* constant = nullptr;
    // The code's words the step stands for, run one at a time when the step cannot take its
    // short way (other types of values, too little budget left).
    int32_t begin = 0;
    int32_t end = 0;
    // Words that earlier push instructions left to the steps instead of the word stack: those
    // before the step (at elidedAt in the code's word list) and the number of them after it.
    int32_t elidedAt = 0;
    int32_t elidedBefore = 0;
    int32_t elidedAfter = 0;
    // A call by name: the program (by serial) and its own property where the name was last found
    // as a function.
    mutable uint64_t calleeProgram = 0;
    mutable VsProperty* calleeProperty = nullptr;
};

// A code buffer decoded once into the steps the script machine runs.
struct VsDecodedCode {
    std::vector<VsStep> steps;
    std::vector<CodeWord> elidedWords;
    // The step at each word of the code that a branch can reach (the broken step elsewhere).
    std::vector<int32_t> stepAtWord;
    // Leaving the code's words counts as return: the step that does it.
    int32_t returnStep = 0;
    int32_t brokenStep = 0;
    // The code it was decoded from, to notice code written again.
    const CodeWord* words = nullptr;
    int32_t count = 0;

    // The step that runs from word position (a position outside the code returns).
    int32_t StepAt(int64_t position) const
    {
        if (position < 0 || position >= count)
            return returnStep;
        return stepAtWord[static_cast<std::size_t>(position)];
    }
};

VsDecodedCode VsDecode(const CodeBuffer& code);

} // namespace orbisk
