#include "script/ScriptMachine.h"

#include "core/MessageIds.h"
#include "core/SceneOps.h"
#include "script/VsCode.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsObject.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace orbisk {

namespace {

constexpr int32_t kInitialValues = 64;

// Shared by the machines that one call from outside nests (a conversion that calls a script's
// toString runs a machine of its own): the depth and the budget hold for all of them together.
thread_local int32_t t_callDepth = 0;
thread_local int32_t t_machineDepth = 0;
thread_local int64_t* t_stepsLeft = nullptr;
thread_local int64_t t_stepBudget = 0;

String DecimalText(int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return String(buffer, static_cast<int>(end - buffer));
}

} // namespace

ScriptMachine::ScriptMachine(VsProgram* program)
    : m_program(program)
    , m_values(std::make_unique<VsValue[]>(kInitialValues))
    , m_capacity(kInitialValues)
{
}

ScriptMachine::~ScriptMachine() = default;

void ScriptMachine::CheckRoom(int32_t count)
{
    if (count <= m_capacity - m_valueCount)
        return;
    if (count > kMaxValues - m_valueCount)
        throw VsException(kVsErrStackOverflow);
    int32_t capacity = m_capacity;
    while (capacity - m_valueCount < count)
        capacity *= 2;
    capacity = std::min(capacity, kMaxValues);
    auto values = std::make_unique<VsValue[]>(capacity);
    std::move(m_values.get(), m_values.get() + m_valueCount, values.get());
    m_values = std::move(values);
    m_capacity = capacity;
}

void ScriptMachine::PushValue(const VsValue& value)
{
    if (m_valueCount < m_capacity) {
        m_values[m_valueCount++] = value;
        return;
    }
    // Copy first: value may live in the array that grows.
    VsValue copy(value);
    CheckRoom(1);
    m_values[m_valueCount++] = std::move(copy);
}

void ScriptMachine::PopValue(VsValue& out)
{
    out = TakeTop();
}

VsValue ScriptMachine::TakeTop()
{
    if (m_valueCount <= FrameBase())
        throw VsException(kVsErrInternal);
    return std::move(m_values[--m_valueCount]);
}

void ScriptMachine::Drop(int32_t toCount)
{
    while (m_valueCount > toCount)
        m_values[--m_valueCount].Clear();
}

VsValue& ScriptMachine::FrameValue(CodeWord slot)
{
    const int32_t base = FrameBase();
    if (slot < 0 || slot >= m_valueCount - base)
        throw VsException(kVsErrInternal);
    return m_values[base + slot];
}

void ScriptMachine::RunCall(const CodeBuffer& code)
{
    if (m_valueCount < 2)
        throw VsException(kVsErrInternal);
    const bool outermost = t_machineDepth == 0;
    if (outermost) {
        t_stepBudget = m_program ? m_program->GetStepBudget() : kMaxStepsPerCall;
        m_ownSteps = t_stepBudget;
        t_stepsLeft = &m_ownSteps;
        t_callDepth = 0;
    }
    m_stepsLeft = t_stepsLeft;
    if (t_callDepth >= kMaxCallDepth)
        throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());

    VsProgram* previous = VsProgram::Current();
    if (m_program)
        VsProgram::SetCurrent(m_program);
    const int32_t scopeDepth = m_program ? m_program->GetScopeDepth() : 0;
    const int32_t callDepth = t_callDepth;
    const int32_t base = m_valueCount - 2;
    ++t_machineDepth;
    ++t_callDepth;
    m_frames.clear();
    m_frames.push_back({ base, VsValue() });
    m_frameBase = base;
    auto restore = [&] {
        if (outermost)
            t_stepsLeft = nullptr;
        --t_machineDepth;
        t_callDepth = callDepth;
        m_frames.clear();
        m_frameBase = 0;
        Drop(base);
        m_callee.Clear();
        VsProgram::SetCurrent(previous);
    };
    try {
        Run(code);
        if (LastRunFailed())
            throw VsException(kVsErrInternal);
    } catch (...) {
        // Scopes of with statements that the error left.
        if (m_program)
            m_program->TruncateScopes(scopeDepth);
        restore();
        throw;
    }
    restore();
}

void ScriptMachine::Branch(bool taken, CodeWord& result)
{
    Push(taken ? 0 : 1);
    BytecodeMachine::Step(kOpBranchIfZero, result);
}

VsObject* ScriptMachine::Target(const VsValue& object, VsValue& holder, int32_t messageId)
{
    if (object.IsObject()) {
        if (VsObject* target = object.GetObject())
            return target;
        if (!m_program)
            throw VsException(messageId);
        // The null object stands for the program: free names resolve through it.
        return m_program;
    }
    holder = object.ConvertTo(kVsObject);
    if (!holder.GetObject())
        throw VsException(messageId);
    return holder.GetObject();
}

bool ScriptMachine::Step(CodeWord opcode, CodeWord& result)
{
    if (--*m_stepsLeft < 0)
        throw VsException(kVsErrTooManySteps, DecimalText(t_stepBudget).View());
    switch (opcode) {
    case kOpPush:
        // Script code pushes a word before most procedures: spare it the second dispatch.
        Push(FetchOperand());
        break;
    case kVsOpPushValue: {
        alignas(VsValue) CodeWord words[kVsWordsPerValue];
        for (CodeWord& word : words)
            word = FetchOperand();
        if (LastRunFailed())
            return true;
        PushValue(VsCode::EmbeddedValue(words));
        break;
    }
    case kVsOpPopValue:
        TakeTop();
        break;
    case kVsOpBranchIfTrue:
    case kVsOpBranchIfFalse: {
        const VsValue truth = TakeTop().ConvertTo(kVsBoolean);
        if (truth.IsUndefined())
            throw VsException(kVsErrNotBoolean);
        Branch(truth.GetBool() == (opcode == kVsOpBranchIfTrue), result);
        break;
    }
    case kVsOpFLoadValue:
        PushValue(FrameValue(Pop()));
        break;
    case kVsOpFStoreValue: {
        VsValue value = TakeTop();
        FrameValue(Pop()) = std::move(value);
        break;
    }
    case kVsOpDupValue:
        if (m_valueCount <= FrameBase())
            throw VsException(kVsErrInternal);
        PushValue(m_values[m_valueCount - 1]);
        break;
    case kVsOpExchangeValue: {
        if (m_valueCount - FrameBase() < 2)
            throw VsException(kVsErrInternal);
        std::swap(m_values[m_valueCount - 1], m_values[m_valueCount - 2]);
        break;
    }
    case kVsOpAllocValues: {
        const CodeWord count = FetchOperand();
        if (count < 0 || count > kMaxValues)
            throw VsException(kVsErrStackOverflow);
        CheckRoom(static_cast<int32_t>(count));
        // Values above the top are always undefined.
        m_valueCount += static_cast<int32_t>(count);
        break;
    }
    case kVsOpStoreResultValue:
        m_result = TakeTop();
        break;
    case kVsOpLoadResultValue:
        PushValue(m_result);
        break;
    case kOpOpCall: {
        const CodeWord procedure = FetchOperand();
        if (procedure >= kVsFirstProcedure && procedure <= kVsLastProcedure)
            RunProcedure(procedure);
        else
            GetOps().Execute(procedure);
        break;
    }
    case kOpJumpSub: {
        const auto* code = reinterpret_cast<const CodeBuffer*>(Pop());
        const CodeWord words = Pop();
        if (!code || words < 0 || words % kVsWordsPerValue != 0
            || words / kVsWordsPerValue > m_valueCount - FrameBase())
            throw VsException(kVsErrInternal);
        const int32_t base = m_valueCount - static_cast<int32_t>(words / kVsWordsPerValue);
        if (code->GetCount() == 0) {
            Drop(base);
            m_callee.Clear();
            break;
        }
        if (t_callDepth >= kMaxCallDepth)
            throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
        ++t_callDepth;
        m_frames.push_back({ base, std::move(m_callee) });
        m_frameBase = base;
        // The frame's values are on the value stack: the word stack's frame starts at its top.
        Push(0);
        Push(reinterpret_cast<CodeWord>(code));
        return BytecodeMachine::Step(kOpJumpSub, result);
    }
    case kOpReturn:
        if (!m_frames.empty()) {
            Drop(m_frames.back().base);
            // The callee's function may go with its frame; its code has run.
            Frame frame = std::move(m_frames.back());
            m_frames.pop_back();
            m_frameBase = m_frames.empty() ? 0 : m_frames.back().base;
            --t_callDepth;
        }
        return BytecodeMachine::Step(kOpReturn, result);
    default:
        return BytecodeMachine::Step(opcode, result);
    }
    return true;
}

void ScriptMachine::RunProcedure(CodeWord procedure)
{
    switch (procedure) {
    case kVsProcGetMember: {
        const VsValue key = TakeTop();
        const VsValue object = TakeTop();
        VsValue holder;
        VsValue value = Target(object, holder, kVsErrPropertyOfNonObject)->GetMember(key);
        if (value.IsUndefined()) {
            if (key.GetTag() == kVsInteger || key.GetTag() == kVsNumber
                || key.GetTag() == kVsString)
                throw VsException(kVsErrUnknownProperty, VsKeyText(key).View());
            throw VsException(kVsErrUnknownPropertyNoName);
        }
        PushValue(value);
        break;
    }
    case kVsProcPropertyCount: {
        const VsValue object = TakeTop();
        VsValue holder;
        PushValue(VsValue(Target(object, holder, kVsErrPropertiesOfNonObject)->GetPropertyCount()));
        break;
    }
    case kVsProcSetMember: {
        const VsValue value = TakeTop();
        const VsValue key = TakeTop();
        const VsValue object = TakeTop();
        VsValue holder;
        Target(object, holder, kVsErrPropertyOfNonObject)->SetMember(key, value);
        break;
    }
    case kVsProcArguments: {
        const CodeWord count = Pop();
        if (count < 0 || count > m_valueCount - FrameBase())
            throw VsException(kVsErrInternal);
        auto arguments = std::make_unique<VsArguments>();
        const int32_t first = m_valueCount - static_cast<int32_t>(count);
        for (int32_t i = first; i < m_valueCount; ++i)
            arguments->AppendElement(m_values[i]);
        Drop(first);
        PushValue(VsValue(arguments.release()));
        break;
    }
    case kVsProcCall: {
        const VsValue name = TakeTop();
        const VsValue object = TakeTop();
        VsValue holder;
        VsObject* target = Target(object, holder, kVsErrMethodOfNonObject);
        VsValue function = target->FindMethod(name.GetString().View());
        if (!function.IsFunction())
            throw VsException(kVsErrUnknownFunction, name.GetString().View());
        Push(reinterpret_cast<CodeWord>(
            static_cast<const CodeBuffer*>(&function.GetFunction()->GetCode())));
        m_callee = std::move(function);
        break;
    }
    case kVsProcUnary: {
        const CodeWord op = Pop();
        const VsValue value = TakeTop();
        PushValue(VsValue::UnaryOp(static_cast<int32_t>(op), value));
        break;
    }
    case kVsProcBinary: {
        const CodeWord op = Pop();
        const VsValue right = TakeTop();
        const VsValue left = TakeTop();
        PushValue(VsValue::BinaryOp(static_cast<int32_t>(op), left, right));
        break;
    }
    case kVsProcNative: {
        const auto routine = reinterpret_cast<VsNativeRoutine>(Pop());
        VsValue arguments = TakeTop();
        VsValue thisValue = TakeTop();
        if (!routine)
            throw VsException(kVsErrInternal);
        VsValue value;
        routine(value, std::move(thisValue), std::move(arguments));
        PushValue(value);
        break;
    }
    case kVsProcNewObject:
        PushValue(VsValue(new VsNewObject));
        break;
    case kVsProcToObject: {
        const VsValue value = TakeTop();
        VsValue object = value.ConvertTo(kVsObject);
        if (object.IsUndefined())
            throw VsException(kVsErrNotObject);
        PushValue(object);
        break;
    }
    case kVsProcWithBegin: {
        const VsValue object = TakeTop().ConvertTo(kVsObject);
        if (!object.GetObject() || !m_program)
            throw VsException(kVsErrWithNeedsObject);
        m_program->PushScope(object);
        break;
    }
    case kVsProcWithEnd:
        if (m_program)
            m_program->PopScope();
        break;
    case kVsProcRelease: {
        const CodeWord count = Pop();
        const int32_t base = FrameBase();
        for (CodeWord i = 0; i < count && base + i < m_valueCount; ++i)
            m_values[base + i].Clear();
        break;
    }
    case kVsProcResolve: {
        const VsValue value = TakeTop();
        PushValue(VsValue::ResolveOwner(value));
        break;
    }
    default:
        break;
    }
}

} // namespace orbisk
