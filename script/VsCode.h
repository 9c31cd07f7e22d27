#pragma once

#include "core/CodeBuffer.h"
#include "script/VsDecodedCode.h"
#include "script/VsValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

// The value instructions that script code adds to the machine's own.
enum VsOpcode : CodeWord {
    kVsOpPushValue = 19,
    kVsOpPopValue = 20,
    kVsOpBranchIfTrue = 21,
    kVsOpBranchIfFalse = 22,
    kVsOpFLoadValue = 23,
    kVsOpFStoreValue = 24,
    kVsOpDupValue = 25,
    kVsOpExchangeValue = 26,
    kVsOpAllocValues = 27,
    kVsOpStoreResultValue = 28,
    kVsOpLoadResultValue = 29,
};

// The script procedures ("opcall" numbers).
enum VsProcedure : CodeWord {
    kVsProcGetMember = 14,
    kVsProcPropertyCount = 15,
    kVsProcSetMember = 16,
    kVsProcArguments = 17,
    kVsProcCall = 18,
    kVsProcUnary = 19,
    kVsProcBinary = 20,
    kVsProcNative = 21,
    kVsProcNewObject = 22,
    kVsProcToObject = 23,
    kVsProcWithBegin = 24,
    kVsProcWithEnd = 25,
    kVsProcRelease = 26,
    kVsProcResolve = 27,
};
inline constexpr CodeWord kVsFirstProcedure = kVsProcGetMember;
inline constexpr CodeWord kVsLastProcedure = kVsProcResolve;

// The words of a call frame's this and arguments values: what "jumpsub" is given.
inline constexpr CodeWord kVsCallFrameWords = 2 * kVsWordsPerValue;
// The instructions of a native function's stub, two before its routine and two after.
inline constexpr int32_t kVsNativeStubInstructions = 4;

// The code of one script function. Values embedded by push_v hold a reference each, released with
// the code.
class VsCode : public CodeBuffer {
public:
    VsCode();
    ~VsCode() override;

    int32_t Here() const { return GetCount(); }

    void EmitPushValue(const VsValue& value);
    void EmitPushString(std::string_view text) { EmitPushValue(VsValue(text)); }
    void EmitPushNull();
    void EmitValueOp(VsOpcode op) { Append(op); }
    void EmitLoadLocal(int32_t slot);
    void EmitProcedure(VsProcedure procedure) { EmitOpCall(procedure); }
    void EmitUnaryOp(int32_t op);
    void EmitBinaryOp(int32_t op);
    // push routine, opcall native, store_result_v, return: kVsNativeStubInstructions in all.
    void EmitNativeStub(VsNativeRoutine routine);
    // A branch instruction with a placeholder operand; answers the operand's position.
    int32_t EmitBranch(CodeWord opcode);
    // A branch to a known position.
    void EmitBranchTo(CodeWord opcode, int32_t target);
    // Makes the branch operand at position target here (or target).
    void PatchHere(int32_t operand) { PatchTo(operand, Here()); }
    void PatchTo(int32_t operand, int32_t target);

    // The value embedded at a push_v operand.
    static const VsValue& EmbeddedValue(const CodeWord* words)
    {
        return *reinterpret_cast<const VsValue*>(words);
    }

    // The code as the script machine runs it, decoded on first use (again if words were added).
    const VsDecodedCode& Decoded() const
    {
        if (!m_decoded || m_decoded->words != GetWords() || m_decoded->count != GetCount())
            Decode();
        return *m_decoded;
    }

private:
    void Decode() const;

    std::vector<int32_t> m_constants;
    mutable std::unique_ptr<VsDecodedCode> m_decoded;
};

} // namespace orbisk
