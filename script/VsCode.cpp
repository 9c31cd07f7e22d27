/*
 * Builds the word stream of one script function. Each Emit method appends an opcode and its
 * operands at the end, while branches whose target is still ahead get a placeholder that PatchTo
 * fills in later. Embedded values lie in the words themselves, and m_constants notes where, so
 * that the destructor can end them.
 */
#include "script/VsCode.h"

#include "script/VsDecodedCode.h"

#include <cstring>
#include <new>

namespace orbisk {

namespace {

constexpr int32_t kInitialWords = 64;

} // namespace

VsCode::VsCode()
    : CodeBuffer(kInitialWords, 2.0f)
{
}

VsCode::~VsCode()
{
    for (int32_t position : m_constants) {
        // The value was written whole into these words; end it where it lies.
        VsValue embedded;
        std::memcpy(static_cast<void*>(&embedded), GetWords() + position, sizeof(VsValue));
    }
}

void VsCode::Decode() const
{
    m_decoded = std::make_unique<VsDecodedCode>(VsDecode(*this));
}

void VsCode::EmitPushValue(const VsValue& value)
{
    Append(kVsOpPushValue);
    // Noted after the opcode is appended, so the position names the value's first word, not the
    // instruction.
    m_constants.push_back(Here());
    // The words hold one reference of their own, given up by the destructor.
    alignas(VsValue) CodeWord words[kVsWordsPerValue];
    new (words) VsValue(value);
    for (CodeWord word : words)
        Append(word);
}

void VsCode::EmitPushNull()
{
    VsValue null;
    null.SetNullObject();
    EmitPushValue(null);
}

void VsCode::EmitLoadLocal(int32_t slot)
{
    EmitPush(slot);
    Append(kVsOpFLoadValue);
}

void VsCode::EmitUnaryOp(int32_t op)
{
    EmitPush(op);
    EmitOpCall(kVsProcUnary);
}

void VsCode::EmitBinaryOp(int32_t op)
{
    EmitPush(op);
    EmitOpCall(kVsProcBinary);
}

void VsCode::EmitNativeStub(VsNativeRoutine routine)
{
    EmitPush(reinterpret_cast<CodeWord>(routine));
    EmitOpCall(kVsProcNative);
    Append(kVsOpStoreResultValue);
    EmitReturn();
}

int32_t VsCode::EmitBranch(CodeWord opcode)
{
    Append(opcode);
    const int32_t operand = Here();
    EmitNoop();
    return operand;
}

void VsCode::EmitBranchTo(CodeWord opcode, int32_t target)
{
    Append(opcode);
    Append(target - Here() - 1);
}

void VsCode::PatchTo(int32_t operand, int32_t target)
{
    // Distances count from the word after the operand: an operand at 10 with target 20 stores 9.
    SetAt(operand, target - operand - 1);
}

} // namespace orbisk
