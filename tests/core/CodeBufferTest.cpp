/*
 * Checks that CodeBuffer keeps its words while it grows, lets positions be patched later, and
 * writes each instruction as an opcode followed by its operand where the emitter takes one.
 */
#include "core/CodeBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

// Copies only the counted words, so spare capacity stays out of the comparisons.
std::vector<CodeWord> Words(const CodeBuffer& code)
{
    return std::vector<CodeWord>(code.GetWords(), code.GetWords() + code.GetCount());
}

TEST(CodeBufferTest, GrowsByItsFactorAndKeepsTheWords)
{
    CodeBuffer code(4, 2.0f);
    for (CodeWord w = 0; w < 9; ++w)
        code.Append(w * 10);
    // Nine words outgrow 4 and then 8, which gives 16.
    EXPECT_EQ(code.GetCapacity(), 16);
    EXPECT_EQ(Words(code), std::vector<CodeWord>({ 0, 10, 20, 30, 40, 50, 60, 70, 80 }));

    // A factor that would not grow still makes room.
    CodeBuffer stubborn(1, 1.0f);
    for (CodeWord w = 0; w < 3; ++w)
        stubborn.Append(w);
    EXPECT_EQ(Words(stubborn), std::vector<CodeWord>({ 0, 1, 2 }));
}

TEST(CodeBufferTest, SetAtPatchesWithoutCounting)
{
    CodeBuffer code(2, 2.0f);
    code.EmitAlloc(0);
    for (int i = 0; i < 100; ++i)
        code.EmitNoop();
    // Word 0 is the kOpAlloc opcode and word 1 its operand, so this sets the operand after later
    // code has been emitted.
    code.SetAt(1, 7);
    EXPECT_EQ(code.GetCount(), 102);
    EXPECT_EQ(code.GetAt(1), 7);

    // Position 300 lies past the count: storage grows to hold it, yet the count stays at 102.
    code.SetAt(300, 5);
    EXPECT_EQ(code.GetCount(), 102);
    EXPECT_GT(code.GetCapacity(), 300);
    EXPECT_EQ(code.GetAt(300), 5);
}

TEST(CodeBufferTest, EmittersWriteTheirOpcodesAndOperands)
{
    CodeBuffer code(256, 2.0f);
    code.EmitPush(-3);
    code.EmitJumpSub();
    // Writes the kOpBranch opcode alone; the caller appends the offset, here 2.
    code.EmitJump();
    code.Append(2);
    code.EmitReturn();
    code.EmitFLoad();
    code.EmitFStore();
    code.EmitAlloc(4);
    code.EmitOpCall(9);
    code.EmitNoop();
    EXPECT_EQ(Words(code),
        std::vector<CodeWord>({ kOpPush, -3, kOpJumpSub, kOpBranch, 2, kOpReturn, kOpFLoad,
            kOpFStore, kOpAlloc, 4, kOpOpCall, 9, kOpNoop }));
    // A frame offset is in bytes, 8 for each word: 3 * 8 = 24.
    EXPECT_EQ(FrameOffset(3), 24);
}

} // namespace
} // namespace orbisk
