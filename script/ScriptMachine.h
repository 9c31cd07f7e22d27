#pragma once

#include "core/BytecodeMachine.h"
#include "script/VsValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class VsProgram;
struct VsDecodedCode;
struct VsStep;

// The machine that runs script code: the scene machine's instructions, plus the value
// instructions and the script procedures. Values live on a stack of their own beside the word
// stack, so that an error thrown half-way releases every value it leaves. Script code runs in a
// loop of its own (RunCall), not through the scene machine's Run: on the code decoded into steps,
// where the code's usual runs of instructions are one step each, and every instruction is still
// charged to the budget. One machine per call from outside, on the browser thread.
class ScriptMachine : public BytecodeMachine {
public:
    // Values and nested calls one call may use; a script that recurses without end or nests
    // expressions beyond them gets a script error.
    static constexpr int32_t kMaxValues = 16384;
    static constexpr int32_t kMaxCallDepth = 256;
    // Steps one call from outside may run before it is stopped as a runaway. A real script's
    // event takes a tiny part of it. A step is an instruction, or a library routine's share of
    // its work (the blocks it makes, the texts it copies or walks, the numbers it reads or
    // formats), so that a loop of any of them takes about the time the budget stands for
    // (BrowserWorkBudget::GetStepsPerSecond): about a second of the browser thread, and the call
    // is stopped after the same work on every machine and at every load.
    static constexpr int64_t kMaxStepsPerCall = 200'000'000;
    // The call is stopped as well once its own processor time (ThreadOwnSeconds) reaches this
    // many times the time its budget stands for: a backstop for work its steps do not see, far
    // enough above them that a loaded or slower machine still stops a call by its steps. Each
    // bound has its own error.
    static constexpr int64_t kBudgetsOfTime = 4;
    // The budget is handed to a call a slice at a time; between slices the call reads its
    // processor time and looks whether the browser it runs for is closing, so that a runaway
    // never keeps the browser thread, and whoever waits for it, from letting go of the browser,
    // and whether its turn is over, so that it gives way to the other browsers of its thread.
    // A slice takes a fraction of a millisecond to milliseconds, the clock's read a small part
    // of one.
    static constexpr int64_t kStepsPerCheck = int64_t { 1 } << 16;

    explicit ScriptMachine(VsProgram* program);
    // Charges work done outside the instructions to the budget of the call running on this
    // thread, if any.
    static void ChargeWork(int64_t steps);
    // The same where the work must not be cut short (a block being made): the call's next
    // instruction finds the budget spent.
    static void ChargeWorkLater(int64_t steps);
    // Whether a call from outside runs on this thread.
    static bool IsCallRunning();
    // The instructions that the budget of the call running on this thread still holds; without a
    // call, kMaxStepsPerCall.
    static int64_t GetStepsLeft();
    ~ScriptMachine() override;

    void PushValue(const VsValue& value);
    void PopValue(VsValue& out);
    // Runs code from its first word with the two values on top of the value stack as frame 0.
    // Throws VsException; the values above the frame are released either way.
    void RunCall(const CodeBuffer& code);
    const VsValue& GetResult() const { return m_result; }
    VsProgram* GetProgram() const { return m_program; }

private:
    struct Frame {
        int32_t base;
        // Keeps the running function alive while its code runs.
        VsValue callee;
        // Where the caller goes on; null for the outermost frame.
        const VsStep* returnStep;
        const VsDecodedCode* code;
        // The word stack's depth at the call.
        int32_t words;
        // The call's arguments, which lie below base when the call made no arguments object:
        // value 1 stays undefined until the code asks for the object.
        int32_t arguments = 0;
        bool argumentsPending = false;
    };

    void Execute(const VsDecodedCode& code);
    // Runs a step's words one instruction at a time, each charged; answers the word position
    // where the code goes on, or -1 when an instruction ended the run.
    int64_t RunWords(const VsDecodedCode& code, const VsStep& step);
    // The decoded form of code that is not a function's (decoded for this machine).
    const VsDecodedCode& Decoded(const CodeBuffer& code);
    // Makes the new frame of a call with the values' words on top of the value stack.
    void Enter(const VsDecodedCode& target, CodeWord words, VsValue callee,
        const VsStep* returnStep, const VsDecodedCode* returnCode);
    // Makes the new frame of a call of a script function with this and count arguments on top
    // of the value stack, without an arguments object.
    void EnterWithArguments(const VsDecodedCode& target, int32_t count, VsValue&& callee,
        const VsStep* returnStep, const VsDecodedCode* returnCode);
    // The function a call by name finds, undefined when there is none.
    VsValue NamedFunction(const VsStep& step);
    VsValue FindNamedFunction(const VsStep& step);
    // Parameter index of the current frame where its arguments lie, when they have no object;
    // null else.
    const VsValue* PendingArgument(const VsValue& index) const;
    // Gives the current frame the arguments object its call did not make.
    void MakePendingArguments();
    // A frame's arguments object, when nothing else holds it, is kept for the next call.
    void KeepArguments(int32_t base);
    // Runs the stub of the native function in m_callee where a call of it stands, without a
    // frame of its own; false (nothing done) when the call must take the usual way.
    bool CallNative(CodeWord words);
    // The method call step at step: answers the step to go on with (the callee's first, for a
    // script function); code becomes the callee's.
    const VsStep* CallMethod(const VsStep* step, const VsDecodedCode*& code);
    // Runs function's number form on the step's arguments where they lie, when it has one for
    // that many numbers and the budget holds the call and the stub; false (nothing done) else.
    bool CallNumberForm(const VsValue& function, const VsStep& step);
    // Charges count instructions at once; the caller knows that the budget holds them.
    void Charge(int32_t count)
    {
        if ((*m_stepsLeft -= count) < 0)
            StepsRanOut();
    }
    // Whether the call's budget holds count more instructions; a slice that is short of them
    // makes way for the next one, so that no step runs differently where a slice ends.
    bool CanCharge(int32_t count) const { return *m_stepsLeft >= count || NextSliceHolds(count); }
    // One instruction's share of the budget.
    void Charge()
    {
        if (--*m_stepsLeft < 0)
            StepsRanOut();
    }
    // The slice is spent: hands out the next one, or throws the script error when the call's
    // budget is spent or its browser is closing. The machine's own charges come between
    // instructions; a library routine's (ChargeWork) in the middle of its work.
    static void StepsRanOut();
    static void SliceRanOut(bool atInstruction);
    // Hands out the next slice when the rest of the budget holds count instructions.
    static bool NextSliceHolds(int64_t count);
    static void NextSlice(bool atInstruction);
    // Whether the call has run a pass's time (BrowserWorkBudget::GetSecondsPerPass) by the system
    // clock since its turn began, on the browser thread outside a host's step of the clock.
    static bool IsTurnOver();
    // Lets the browser thread serve the other browsers (BrowserComponent::GiveWay) with the
    // call standing still, then goes on with it.
    static void GiveWay();
    // Spends the rest of the call's budget once its processor time passes kBudgetsOfTime times
    // the time the budget stands for, so that the call ends with the time's error.
    static void CheckTime();
    [[noreturn]] static void ThrowInternal();
    CodeWord PopWord();
    void PushWord(CodeWord word);
    void PushCopy(const VsValue& value);
    void PushMoved(VsValue&& value);
    // The top value, which must belong to the current frame.
    VsValue& TopValue(int32_t fromTop = 0);
    void LoadLocal(CodeWord slot);
    void StoreLocal(CodeWord slot);
    void BinaryInPlace(CodeWord op);
    void UnaryInPlace(CodeWord op);
    bool TopTruth();
    // Runs a script procedure, or the scene's for other numbers.
    void Procedure(CodeWord procedure);

    // The top value of the current frame, taken off the stack.
    VsValue TakeTop();
    void Drop(int32_t toCount);
    void CheckRoom(int32_t count);
    int32_t FrameBase() const { return m_frameBase; }
    bool InFrame(CodeWord slot) const;
    VsValue& FrameValue(CodeWord slot);
    void RunProcedure(CodeWord procedure);
    // get_member of a constant plain name on an object of any class: the value replaces the top
    // (onTop) or is pushed.
    void GetNamedMember(VsObject& object, const VsValue& name, bool onTop);
    void Arguments(CodeWord count);
    // The object a procedure works on: the program for the null object, else the value converted
    // to an object (kept alive in holder); messageId when there is none.
    VsObject* Target(const VsValue& object, VsValue& holder, int32_t messageId);

    VsProgram* m_program;
    std::unique_ptr<VsValue[]> m_values;
    int32_t m_capacity;
    int32_t m_valueCount = 0;
    // The current frame's first value.
    int32_t m_frameBase = 0;
    // The outermost call's instruction budget, shared by the machines it nests.
    int64_t m_ownSteps = kMaxStepsPerCall;
    int64_t* m_stepsLeft = &m_ownSteps;
    std::vector<Frame> m_frames;
    VsValue m_result;
    // The function found by the last "call", until jumpsub makes it the new frame's.
    VsValue m_callee;
    std::vector<std::unique_ptr<VsDecodedCode>> m_ownDecoded;
};

} // namespace orbisk
