#include "script/ScriptMachine.h"

#include "core/MessageIds.h"
#include "core/SceneOps.h"
#include "script/VsCode.h"
#include "script/VsException.h"
#include "script/VsFastBinary.h"
#include "script/VsFunction.h"
#include "script/VsObject.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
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
        // The slot above the top is undefined and holds nothing: the copy is made over it.
        new (&m_values[m_valueCount++]) VsValue(value);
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
    const int32_t words = GetDepth();
    ++t_machineDepth;
    ++t_callDepth;
    m_frames.clear();
    m_frames.push_back({ base, VsValue(), nullptr, nullptr, nullptr, words });
    m_frameBase = base;
    auto restore = [&] {
        if (outermost)
            t_stepsLeft = nullptr;
        --t_machineDepth;
        t_callDepth = callDepth;
        m_frames.clear();
        m_frameBase = 0;
        Drop(base);
        DropTo(words);
        TakeFailure();
        m_callee.Clear();
        VsProgram::SetCurrent(previous);
    };
    try {
        Execute(code);
    } catch (...) {
        // Scopes of with statements that the error left.
        if (m_program)
            m_program->TruncateScopes(scopeDepth);
        restore();
        throw;
    }
    restore();
}

void ScriptMachine::ThrowTooManySteps()
{
    throw VsException(kVsErrTooManySteps, DecimalText(t_stepBudget).View());
}

void ScriptMachine::ThrowInternal()
{
    throw VsException(kVsErrInternal);
}

namespace {

// The word after the opcode (inlined: a lambda that captured the position kept it in memory).
[[gnu::always_inline]] inline CodeWord Operand(const CodeWord*& pc, const CodeWord* end)
{
    if (pc >= end)
        throw VsException(kVsErrInternal);
    return *pc++;
}

} // namespace

[[gnu::always_inline]] inline CodeWord ScriptMachine::PopWord()
{
    if (GetDepth() <= 0)
        ThrowInternal();
    return Pop();
}

[[gnu::always_inline]] inline void ScriptMachine::PushWord(CodeWord word)
{
    if (!Push(word))
        ThrowInternal();
}

[[gnu::always_inline]] inline void ScriptMachine::PushCopy(const VsValue& value)
{
    if (m_valueCount < m_capacity) {
        // The slot above the top is undefined and holds nothing: the copy is made over it.
        new (&m_values[m_valueCount++]) VsValue(value);
        return;
    }
    // Copy first: value may live in the array that grows.
    VsValue copy(value);
    CheckRoom(1);
    m_values[m_valueCount++] = std::move(copy);
}

[[gnu::always_inline]] inline void ScriptMachine::PushMoved(VsValue&& value)
{
    if (m_valueCount >= m_capacity)
        CheckRoom(1);
    new (&m_values[m_valueCount++]) VsValue(std::move(value));
}

[[gnu::always_inline]] inline VsValue& ScriptMachine::TopValue(int32_t fromTop)
{
    if (m_valueCount - fromTop <= m_frameBase)
        ThrowInternal();
    return m_values[m_valueCount - 1 - fromTop];
}

[[gnu::always_inline]] inline void ScriptMachine::LoadLocal(CodeWord slot)
{
    const int32_t base = m_frameBase;
    if (slot < 0 || slot >= m_valueCount - base)
        ThrowInternal();
    PushCopy(m_values[base + slot]);
}

[[gnu::always_inline]] inline void ScriptMachine::StoreLocal(CodeWord slot)
{
    const int32_t base = m_frameBase;
    if (m_valueCount <= base || slot < 0 || slot >= m_valueCount - 1 - base)
        ThrowInternal();
    VsValue& top = m_values[--m_valueCount];
    m_values[base + slot] = std::move(top);
}

[[gnu::always_inline]] inline void ScriptMachine::BinaryInPlace(CodeWord op)
{
    VsValue& right = TopValue();
    VsValue& left = TopValue(1);
    if (!VsFastBinary(static_cast<int32_t>(op), left, right)) {
        VsValue result = VsValue::BinaryOp(static_cast<int32_t>(op), left, right);
        left = std::move(result);
    }
    --m_valueCount;
    right.Clear();
}

[[gnu::always_inline]] inline void ScriptMachine::UnaryInPlace(CodeWord op)
{
    VsValue& value = TopValue();
    if (op == kVsOpNot && value.GetTag() == kVsBoolean) {
        value.SetBool(!value.GetBool());
        return;
    }
    VsValue result = VsValue::UnaryOp(static_cast<int32_t>(op), value);
    value = std::move(result);
}

[[gnu::always_inline]] inline bool ScriptMachine::TopTruth()
{
    VsValue& top = TopValue();
    bool truth;
    if (top.GetTag() == kVsBoolean) {
        truth = top.GetBool();
    } else {
        const VsValue converted = top.ConvertTo(kVsBoolean);
        if (converted.IsUndefined())
            throw VsException(kVsErrNotBoolean);
        truth = converted.GetBool();
    }
    m_values[--m_valueCount].Clear();
    return truth;
}

void ScriptMachine::Procedure(CodeWord procedure)
{
    if (procedure >= kVsFirstProcedure && procedure <= kVsLastProcedure) {
        RunProcedure(procedure);
        return;
    }
    GetOps().Execute(procedure);
    if (TakeFailure())
        ThrowInternal();
}

void ScriptMachine::Execute(const CodeBuffer& code)
{
    if (code.GetCount() == 0) {
        // Empty code runs a lone halt.
        Charge();
        return;
    }
    const CodeWord* begin = code.GetWords();
    const CodeWord* end = begin + code.GetCount();
    const CodeWord* pc = begin;
    TakeFailure();
    while (true) {
        // Leaving the code's words, by its end or by a branch, counts as return.
        const CodeWord opcode = pc >= begin && pc < end ? *pc++ : kOpReturn;
        Charge();
        switch (opcode) {
        case kOpPush: {
            const CodeWord word = Operand(pc, end);
            // A push and the instruction that consumes the word run as one, each charged.
            if (pc < end) {
                const CodeWord next = *pc;
                if (next == kVsOpFLoadValue) {
                    ++pc;
                    Charge();
                    LoadLocal(word);
                    break;
                }
                if (next == kOpOpCall && end - pc >= 2) {
                    const CodeWord procedure = pc[1];
                    if (procedure == kVsProcBinary) {
                        pc += 2;
                        Charge();
                        BinaryInPlace(word);
                        break;
                    }
                    if (procedure == kVsProcUnary) {
                        pc += 2;
                        Charge();
                        UnaryInPlace(word);
                        break;
                    }
                }
            }
            PushWord(word);
            break;
        }
        case kVsOpPushValue: {
            if (end - pc < kVsWordsPerValue)
                ThrowInternal();
            const VsValue& value = VsCode::EmbeddedValue(pc);
            pc += kVsWordsPerValue;
            // A constant operand of a binary operator is used where it lies in the code.
            if (end - pc >= 4 && pc[0] == kOpPush && pc[2] == kOpOpCall && pc[3] == kVsProcBinary) {
                const CodeWord op = pc[1];
                pc += 4;
                Charge();
                Charge();
                VsValue& left = TopValue();
                if (!VsFastBinary(static_cast<int32_t>(op), left, value)) {
                    VsValue result = VsValue::BinaryOp(static_cast<int32_t>(op), left, value);
                    left = std::move(result);
                }
                break;
            }
            PushCopy(value);
            break;
        }
        case kVsOpPopValue: {
            VsValue& top = TopValue();
            --m_valueCount;
            top.Clear();
            break;
        }
        case kVsOpBranchIfTrue:
        case kVsOpBranchIfFalse: {
            const bool taken = TopTruth() == (opcode == kVsOpBranchIfTrue);
            const CodeWord offset = Operand(pc, end);
            if (taken)
                pc += offset;
            break;
        }
        case kOpBranch:
            pc += Operand(pc, end);
            break;
        case kOpNoop:
            break;
        case kVsOpFLoadValue:
            LoadLocal(PopWord());
            break;
        case kVsOpFStoreValue:
            StoreLocal(PopWord());
            break;
        case kVsOpDupValue:
            PushCopy(TopValue());
            break;
        case kVsOpExchangeValue:
            std::swap(TopValue(), TopValue(1));
            break;
        case kVsOpAllocValues: {
            const CodeWord count = Operand(pc, end);
            if (count < 0 || count > kMaxValues)
                throw VsException(kVsErrStackOverflow);
            CheckRoom(static_cast<int32_t>(count));
            // Values above the top are always undefined.
            m_valueCount += static_cast<int32_t>(count);
            break;
        }
        case kVsOpStoreResultValue: {
            VsValue& top = TopValue();
            --m_valueCount;
            m_result = std::move(top);
            break;
        }
        case kVsOpLoadResultValue:
            PushCopy(m_result);
            break;
        case kOpOpCall: {
            const CodeWord procedure = Operand(pc, end);
            // The store of an assignment to a local: resolve, fstore_v, fload_v and, for a
            // statement, pop_v.
            if (procedure == kVsProcResolve && pc < end && *pc == kVsOpFStoreValue) {
                if (TopValue().IsObject())
                    RunProcedure(procedure);
                ++pc;
                Charge();
                StoreLocal(PopWord());
                if (pc < end && *pc == kVsOpFLoadValue) {
                    ++pc;
                    Charge();
                    const CodeWord slot = PopWord();
                    if (pc < end && *pc == kVsOpPopValue) {
                        ++pc;
                        Charge();
                        if (slot < 0 || slot >= m_valueCount - m_frameBase)
                            ThrowInternal();
                    } else {
                        LoadLocal(slot);
                    }
                }
                break;
            }
            Procedure(procedure);
            break;
        }
        case kOpJumpSub: {
            const auto* target = reinterpret_cast<const CodeBuffer*>(PopWord());
            const CodeWord words = PopWord();
            if (!target || words < 0 || words % kVsWordsPerValue != 0
                || words / kVsWordsPerValue > m_valueCount - m_frameBase)
                ThrowInternal();
            const int32_t base = m_valueCount - static_cast<int32_t>(words / kVsWordsPerValue);
            if (target->GetCount() == 0) {
                Drop(base);
                m_callee.Clear();
                break;
            }
            if (t_callDepth >= kMaxCallDepth)
                throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
            ++t_callDepth;
            m_frames.push_back({ base, std::move(m_callee), pc, begin, end, GetDepth() });
            m_frameBase = base;
            pc = begin = target->GetWords();
            end = begin + target->GetCount();
            break;
        }
        case kOpReturn: {
            Frame& frame = m_frames.back();
            Drop(frame.base);
            pc = frame.returnAddress;
            begin = frame.codeBegin;
            end = frame.codeEnd;
            const int32_t words = frame.words;
            {
                // The callee's function may go with its frame; its code has run.
                Frame done = std::move(frame);
                m_frames.pop_back();
            }
            m_frameBase = m_frames.empty() ? 0 : m_frames.back().base;
            --t_callDepth;
            DropTo(words);
            if (!pc)
                return;
            break;
        }
        default: {
            CodeWord result = 0;
            const bool more = StepAt(opcode, pc, begin, end, result);
            if (TakeFailure())
                ThrowInternal();
            if (!more)
                return;
            break;
        }
        }
    }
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

void ScriptMachine::RunProcedure(CodeWord procedure)
{
    // Operands are worked on where they lie and dropped after: an error leaves them to the
    // call's cleanup.
    switch (procedure) {
    case kVsProcGetMember: {
        VsValue& key = TopValue();
        VsValue& object = TopValue(1);
        VsValue holder;
        VsValue value = Target(object, holder, kVsErrPropertyOfNonObject)->GetMember(key);
        if (value.IsUndefined()) {
            if (key.GetTag() == kVsInteger || key.GetTag() == kVsNumber
                || key.GetTag() == kVsString)
                throw VsException(kVsErrUnknownProperty, VsKeyText(key).View());
            throw VsException(kVsErrUnknownPropertyNoName);
        }
        --m_valueCount;
        key.Clear();
        object = std::move(value);
        break;
    }
    case kVsProcPropertyCount: {
        VsValue& object = TopValue();
        VsValue holder;
        VsValue count(Target(object, holder, kVsErrPropertiesOfNonObject)->GetPropertyCount());
        object = std::move(count);
        break;
    }
    case kVsProcSetMember: {
        VsValue& value = TopValue();
        VsValue& key = TopValue(1);
        VsValue& object = TopValue(2);
        VsValue holder;
        Target(object, holder, kVsErrPropertyOfNonObject)->SetMember(key, value);
        Drop(m_valueCount - 3);
        break;
    }
    case kVsProcArguments:
        Arguments(PopWord());
        break;
    case kVsProcCall: {
        VsValue& name = TopValue();
        VsValue& object = TopValue(1);
        VsValue holder;
        VsObject* target = Target(object, holder, kVsErrMethodOfNonObject);
        VsValue function = target->FindMethod(name.GetString().View());
        if (!function.IsFunction())
            throw VsException(kVsErrUnknownFunction, name.GetString().View());
        PushWord(reinterpret_cast<CodeWord>(
            static_cast<const CodeBuffer*>(&function.GetFunction()->GetCode())));
        m_callee = std::move(function);
        Drop(m_valueCount - 2);
        break;
    }
    case kVsProcUnary:
        UnaryInPlace(PopWord());
        break;
    case kVsProcBinary:
        BinaryInPlace(PopWord());
        break;
    case kVsProcNative: {
        const auto routine = reinterpret_cast<VsNativeRoutine>(PopWord());
        VsValue arguments = TakeTop();
        VsValue thisValue = TakeTop();
        if (!routine)
            throw VsException(kVsErrInternal);
        VsValue value;
        routine(value, std::move(thisValue), std::move(arguments));
        PushMoved(std::move(value));
        break;
    }
    case kVsProcNewObject:
        PushMoved(VsValue(new VsNewObject));
        break;
    case kVsProcToObject: {
        VsValue& value = TopValue();
        if (value.IsObject())
            break;
        VsValue object = value.ConvertTo(kVsObject);
        if (object.IsUndefined())
            throw VsException(kVsErrNotObject);
        value = std::move(object);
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
        const CodeWord count = PopWord();
        const int32_t base = FrameBase();
        for (CodeWord i = 0; i < count && base + i < m_valueCount; ++i)
            m_values[base + i].Clear();
        break;
    }
    case kVsProcResolve: {
        VsValue& value = TopValue();
        // Only an object can need a copy.
        if (value.IsObject()) {
            VsValue resolved = VsValue::ResolveOwner(value);
            value = std::move(resolved);
        }
        break;
    }
    default:
        break;
    }
}

void ScriptMachine::Arguments(CodeWord count)
{
    if (count < 0 || count > m_valueCount - FrameBase())
        throw VsException(kVsErrInternal);
    auto arguments = std::make_unique<VsArguments>();
    const int32_t first = m_valueCount - static_cast<int32_t>(count);
    for (int32_t i = first; i < m_valueCount; ++i)
        arguments->AppendElement(m_values[i]);
    Drop(first);
    PushMoved(VsValue(arguments.release()));
}

} // namespace orbisk
