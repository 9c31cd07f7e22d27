/*
 * Runs small hand-assembled word programs through BytecodeMachine and checks the word that each
 * run answers. Where a program computes something, kOpAlloc first makes its locals, and operands
 * are pushed before the opcode that consumes them. Subroutines are ordinary buffers whose address
 * is pushed as a word, and their answer travels back through the result register. Broken programs
 * must answer 0 and leave depth 0, so that the same machine can take the next program.
 */
#include "core/BytecodeMachine.h"

#include "core/MessageIds.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orbisk {
namespace {

// A buffer holding the given words.
class Program : public CodeBuffer {
public:
    // The constructor is not explicit, so a table row can give its program as a bare braced list.
    // Room starts at 16 words and doubles for a longer program.
    Program(std::initializer_list<CodeWord> words)
        : CodeBuffer(16, 2.0f)
    {
        for (CodeWord word : words)
            Append(word);
    }
};

// An address travels as an ordinary word and carries no ownership: the variable or buffer behind
// it must outlive the run that uses it.
CodeWord Address(const void* pointer)
{
    return reinterpret_cast<CodeWord>(pointer);
}

TEST(BytecodeMachineTest, HaltAndAnEmptyRunAnswerZero)
{
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(nullptr), 0);
    EXPECT_EQ(machine.Run(Program({ kOpHalt, kOpPush, 5 })), 0);
    EXPECT_EQ(machine.Run(Program({})), 0);
}

TEST(BytecodeMachineTest, ReturnWithoutAFrameStopsTheRun)
{
    BytecodeMachine machine;
    // Starts at 99 so that the 0 expected below can only come from Step writing it.
    CodeWord result = 99;
    // The log is reached through static calls, so reports left by earlier tests would otherwise be
    // counted here.
    test::ReportLog::Clear();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(machine.Step(kOpReturn, result));
    // The console hears of it; standard output stays the program's own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t> { kMsgCallStackUnderflow });
    EXPECT_EQ(result, 0);
}

// Each program leaves its answer in local 0 and returns, which ends the run with that word.
TEST(BytecodeMachineTest, BaseInstructions)
{
    // Its address is built into the store and load case, so it must exist before the table. The
    // check after the loop shows that kOpStore wrote this very variable.
    CodeWord memory = 0;
    struct Case {
        const char* what;
        Program program;
        CodeWord result;
    };
    // kOpFStore takes the value from the top of the stack and a byte offset from beneath it;
    // offset 8 is the second local. Branch operands count from the word after the operand: 5 skips
    // kOpPush, 0, kOpPush, 9, kOpFStore and lands on kOpReturn, so the earlier 7 stays. In the
    // exchange case the stack 0, 3, 4 becomes 0, 4, 3; the pop drops 3, and 4 is stored at offset
    // 0.
    const Case cases[] = {
        { "fstore and return", { kOpAlloc, 1, kOpPush, 0, kOpPush, 42, kOpFStore, kOpReturn }, 42 },
        { "alloc fills", { kOpAlloc, 2, kOpReturn }, BytecodeMachine::kFillPattern },
        { "fload of a second local",
            { kOpAlloc, 2, kOpPush, 8, kOpPush, 6, kOpFStore, kOpPush, 0, kOpPush, 8, kOpFLoad,
                kOpFStore, kOpReturn },
            6 },
        { "branchifzero 0 goes on",
            { kOpAlloc, 1, kOpPush, 0, kOpBranchIfZero, 0, kOpPush, 0, kOpPush, 7, kOpFStore,
                kOpReturn },
            7 },
        { "branchifzero skips on zero",
            { kOpAlloc, 1, kOpPush, 0, kOpPush, 7, kOpFStore, kOpPush, 0, kOpBranchIfZero, 5,
                kOpPush, 0, kOpPush, 9, kOpFStore, kOpReturn },
            7 },
        { "branchifzero falls through on non-zero",
            { kOpAlloc, 1, kOpPush, 0, kOpPush, 7, kOpFStore, kOpPush, 1, kOpBranchIfZero, 5,
                kOpPush, 0, kOpPush, 9, kOpFStore, kOpReturn },
            9 },
        { "branch",
            { kOpAlloc, 1, kOpPush, 0, kOpPush, 7, kOpFStore, kOpBranch, 5, kOpPush, 0, kOpPush, 9,
                kOpFStore, kOpReturn },
            7 },
        { "exchange and pop",
            { kOpAlloc, 1, kOpPush, 0, kOpPush, 3, kOpPush, 4, kOpExchange, kOpPop, kOpFStore,
                kOpReturn },
            4 },
        { "dup", { kOpAlloc, 1, kOpPush, 0, kOpPush, 5, kOpDup, kOpPop, kOpFStore, kOpReturn }, 5 },
        { "result register",
            { kOpAlloc, 1, kOpPush, 11, kOpStoreResult, kOpPush, 0, kOpLoadResult, kOpFStore,
                kOpReturn },
            11 },
        { "store and load by address",
            { kOpAlloc, 1, kOpPush, Address(&memory), kOpPush, 13, kOpStore, kOpPush, 0, kOpPush,
                Address(&memory), kOpLoad, kOpFStore, kOpReturn },
            13 },
        { "unknown and script opcodes do nothing",
            { kOpAlloc, 1, 99, 19, kOpNoop, kOpPush, 0, kOpPush, 1, kOpFStore, kOpReturn }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case keeps one program's stack and result register from affecting
        // the next.
        BytecodeMachine machine;
        EXPECT_EQ(machine.Run(c.program), c.result);
        EXPECT_EQ(machine.GetDepth(), 0);
    }
    EXPECT_EQ(memory, 13);
}

TEST(BytecodeMachineTest, JumpSubPassesArgumentsAndReturns)
{
    // The callee puts its argument into the result register.
    const Program callee({ kOpAlloc, 0, kOpPush, 0, kOpFLoad, kOpStoreResult, kOpReturn });
    // Before kOpJumpSub the stack holds the argument 5, the argument count 1 and the callee's
    // address. The callee's frame begins with the argument, so offset 0 reads 5 there, while in
    // the caller offset 0 is again its own local.
    const Program caller({ kOpAlloc, 1, kOpPush, 5, kOpPush, 1, kOpPush, Address(&callee),
        kOpJumpSub, kOpPush, 0, kOpLoadResult, kOpFStore, kOpReturn });
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(caller), 5);
    EXPECT_EQ(machine.GetDepth(), 0);

    // A body not written yet is skipped with its arguments.
    const CodeBuffer empty(4, 2.0f);
    // Local 0 gets 3 before the argument 8 is pushed. The called buffer has no words, so the
    // caller goes straight on to kOpReturn with the 3 still in place.
    const Program skip({ kOpAlloc, 1, kOpPush, 0, kOpPush, 3, kOpFStore, kOpPush, 8, kOpPush, 1,
        kOpPush, Address(&empty), kOpJumpSub, kOpReturn });
    EXPECT_EQ(machine.Run(skip), 3);
}

TEST(BytecodeMachineTest, LeavingTheBufferCountsAsReturn)
{
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(Program({ kOpAlloc, 1, kOpPush, 0, kOpPush, 8, kOpFStore })), 8);
    // The branch lands 100 words past its operand, far beyond the end, and passes over kOpHalt,
    // which would have ended the run with 0.
    EXPECT_EQ(machine.Run(Program(
                  { kOpAlloc, 1, kOpPush, 0, kOpPush, 8, kOpFStore, kOpBranch, 100, kOpHalt })),
        8);
    // A callee that ends without "return" comes back to its caller.
    const Program callee({ kOpPush, 6, kOpStoreResult });
    // The 0 pushed just before the address is the argument count.
    EXPECT_EQ(machine.Run(Program({ kOpAlloc, 1, kOpPush, 0, kOpPush, Address(&callee), kOpJumpSub,
                  kOpPush, 0, kOpLoadResult, kOpFStore, kOpReturn })),
        6);
    // An operand cut off by the end of the buffer.
    EXPECT_EQ(machine.Run(Program({ kOpAlloc, 1, kOpPush })), 0);
    EXPECT_EQ(machine.GetDepth(), 0);
}

TEST(BytecodeMachineTest, BrokenCodeEndsTheRunWithZero)
{
    // Starts empty and is filled afterwards because the program contains its own address. Each
    // round pushes the count 0 and calls itself again, so the frames run out before kOpReturn is
    // reached.
    Program recursion({});
    recursion.EmitPush(0);
    recursion.EmitPush(Address(&recursion));
    recursion.EmitJumpSub();
    recursion.EmitReturn();

    struct Case {
        const char* what;
        const CodeBuffer* program;
    };
    const Program overflow({ kOpAlloc, BytecodeMachine::kMaxStackWords + 1, kOpReturn });
    // The offset -4 leads from the end of the four words back to word 0, so each round pushes
    // another 1 and nothing is popped.
    const Program pushes({ kOpPush, 1, kOpBranch, -4 });
    const Program underflow({ kOpPop, kOpReturn });
    // One local covers bytes 0 to 7, so offset 16 lies beyond the frame.
    const Program outsideTheFrame({ kOpAlloc, 1, kOpPush, 16, kOpFLoad, kOpReturn });
    // Two locals cover bytes 0 to 15: offset 4 is inside the frame but no multiple of the 8-byte
    // word.
    const Program misaligned({ kOpAlloc, 2, kOpPush, 4, kOpFLoad, kOpReturn });
    const Program nullAddress({ kOpPush, 0, kOpLoad, kOpReturn });
    const Program nullCode({ kOpPush, 0, kOpPush, 0, kOpJumpSub, kOpReturn });
    const Case cases[] = {
        { "alloc beyond the stack", &overflow },
        { "pushes beyond the stack", &pushes },
        { "calls beyond the frames", &recursion },
        { "pop from an empty stack", &underflow },
        { "fload outside the frame", &outsideTheFrame },
        { "fload between two words", &misaligned },
        { "load from null", &nullAddress },
        { "jumpsub to null", &nullCode },
    };
    // One machine serves all cases, so anything a broken program left behind would show in the
    // runs after it.
    BytecodeMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(machine.Run(*c.program), 0);
        EXPECT_EQ(machine.GetDepth(), 0);
        // The machine runs again afterwards.
        EXPECT_EQ(
            machine.Run(Program({ kOpAlloc, 1, kOpPush, 0, kOpPush, 2, kOpFStore, kOpReturn })), 2);
    }
}

} // namespace
} // namespace orbisk
