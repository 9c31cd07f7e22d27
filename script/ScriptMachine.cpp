#include "script/ScriptMachine.h"

#include "core/Assert.h"
#include "core/MessageIds.h"
#include "core/SceneOps.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserWorkBudget.h"
#include "script/VsCode.h"
#include "script/VsDecodedCode.h"
#include "script/VsException.h"
#include "script/VsFastBinary.h"
#include "script/VsFunction.h"
#include "script/VsLibrary.h"
#include "script/VsObject.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace orbisk {

namespace {

constexpr int32_t kInitialValues = 64;
constexpr std::size_t kKeptArguments = 32;

// Shared by the machines that one call from outside nests (a conversion that calls a script's
// toString runs a machine of its own): the depth and the budget hold for all of them together.
thread_local int32_t t_callDepth = 0;
thread_local int32_t t_machineDepth = 0;
thread_local int64_t* t_stepsLeft = nullptr;
thread_local int64_t t_stepBudget = 0;
// The part of the budget not yet handed out in slices.
thread_local int64_t t_stepReserve = 0;
// The thread's own processor time (ThreadOwnSeconds) and the steps the call had used when the
// call's clock was first read, at the end of its first slice: a call that ends within its first
// slice never reads it.
thread_local bool t_clockRead = false;
thread_local double t_clockStart = 0;
thread_local int64_t t_stepsAtClockStart = 0;
// Whether the call's time, not its steps, spent its budget.
thread_local bool t_outOfTime = false;
// The system clock (SystemSeconds) when the outermost call last began a turn of its own on the
// thread (when its clock was first read, or when it last gave way to the other browsers).
thread_local double t_turnStart = 0;
// A library routine's charge found the turn over: the call gives way at its next instruction.
thread_local bool t_giveWayDue = false;

// The browser the running script belongs to: its program's, which a call made with no browser
// selected has too (a shutdown as a host lets go of the last of its Script), else the selected
// one.
BrowserContext* CallBrowser()
{
    const VsProgram* program = VsProgram::Current();
    if (program && program->GetBrowser())
        return BrowserTable::Find(program->GetBrowser());
    return BrowserContext::Current();
}

// Whether the browser the running script belongs to is being let go of.
bool IsBrowserClosing()
{
    const BrowserContext* context = CallBrowser();
    const BrowserPort* port = context ? context->GetPort() : nullptr;
    return port && port->AreScriptsStopped();
}

String DecimalText(int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return String(buffer, static_cast<int>(end - buffer));
}

String SecondsText(double value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return String(buffer, static_cast<int>(end - buffer));
}

// Objects whose members the machine may read and write where they lie: plain objects of the
// base classes, which override none of the member functions, and arguments objects, which only
// answer "length" of their own.
enum class ObjectKind { kOther, kPlain, kArguments };

// A string key that cannot read as an index names a property as it stands.
[[gnu::always_inline]] inline bool IsPlainName(const VsValue& key)
{
    if (key.GetTag() != kVsString || key.GetString().IsEmpty())
        return false;
    const char first = key.GetString().Data()[0];
    return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'
        || first == '$';
}

[[gnu::always_inline]] inline ObjectKind KindOf(const VsObject& object)
{
    // The addresses are compared, not the type_info objects: that comparison may compare names.
    // Where a class had two type_info objects the object counts as another kind, which only
    // takes the longer way.
    const std::type_info* type = &typeid(object);
    if (type == &typeid(VsNewObject) || type == &typeid(VsObject))
        return ObjectKind::kPlain;
    if (type == &typeid(VsArguments))
        return ObjectKind::kArguments;
    return ObjectKind::kOther;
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

void ScriptMachine::RunCall(const CodeBuffer& code)
{
    if (m_valueCount < 2)
        throw VsException(kVsErrInternal);
    const bool outermost = t_machineDepth == 0;
    if (outermost) {
        t_stepBudget = m_program ? m_program->GetStepBudget() : kMaxStepsPerCall;
        m_ownSteps = std::min(t_stepBudget, kStepsPerCheck);
        t_stepReserve = t_stepBudget - m_ownSteps;
        t_stepsLeft = &m_ownSteps;
        t_clockRead = false;
        t_outOfTime = false;
        t_giveWayDue = false;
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
    m_frames.push_back({ base, VsValue(), nullptr, nullptr, words });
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
        const VsDecodedCode& decoded = Decoded(code);
        if (decoded.count == 0)
            // Empty code runs a lone halt.
            Charge();
        else
            Execute(decoded);
    } catch (...) {
        // Scopes of with statements that the error left.
        if (m_program)
            m_program->TruncateScopes(scopeDepth);
        restore();
        throw;
    }
    restore();
}

void ScriptMachine::ChargeWork(int64_t steps)
{
    if (t_stepsLeft && steps > 0 && (*t_stepsLeft -= steps) < 0)
        SliceRanOut(false);
}

void ScriptMachine::ChargeWorkLater(int64_t steps)
{
    if (t_stepsLeft && steps > 0)
        *t_stepsLeft -= steps;
}

bool ScriptMachine::IsCallRunning()
{
    return t_stepsLeft != nullptr;
}

int64_t ScriptMachine::GetStepsLeft()
{
    return t_stepsLeft ? std::max(*t_stepsLeft + t_stepReserve, int64_t { 0 }) : kMaxStepsPerCall;
}

void ScriptMachine::CheckTime()
{
    // The kernel's work for the call (the page faults of the memory it fills) is left out: it
    // costs many times more on some machines than on others, and the steps the call is charged
    // for that memory bound it.
    const double now = ThreadOwnSeconds();
    const int64_t used = t_stepBudget - (*t_stepsLeft + t_stepReserve);
    if (!t_clockRead) {
        t_clockRead = true;
        t_clockStart = now;
        t_stepsAtClockStart = used;
        t_turnStart = SystemSeconds();
        return;
    }
    // The steps before the clock was read stand for their time.
    const double timed = (now - t_clockStart) * BrowserWorkBudget::GetStepsPerSecond()
        + static_cast<double>(t_stepsAtClockStart);
    // The call's budget stands for a call's time whatever its size, so that a budget set smaller
    // counts steps alone.
    if (timed < static_cast<double>(kBudgetsOfTime * kMaxStepsPerCall))
        return;
    t_stepReserve = 0;
    *t_stepsLeft = std::min<int64_t>(*t_stepsLeft, -1);
    t_outOfTime = true;
}

bool ScriptMachine::IsTurnOver()
{
    if (!t_clockRead || SystemSeconds() - t_turnStart < BrowserWorkBudget::GetSecondsPerPass())
        return false;
    const BrowserContext* context = CallBrowser();
    const BrowserWorkBudget* pass = context ? context->GetWorkBudget() : nullptr;
    return pass && pass->MayGiveWay() && context->GetBrowserComponent()
        && context->GetBrowserComponent()->IsComponentThread();
}

void ScriptMachine::GiveWay()
{
    BrowserContext* context = CallBrowser();
    if (!context)
        return;
    RefPtr<BrowserWorkBudget> pass = context->GetWorkBudget();
    // The calls the thread makes for the other browsers meanwhile are calls from outside of their
    // own, with their own budgets: this one's stands aside, its clock stopped.
    const auto call = std::make_tuple(t_callDepth, t_machineDepth, t_stepsLeft, t_stepBudget,
        t_stepReserve, t_clockRead, t_clockStart, t_stepsAtClockStart, t_outOfTime);
    t_callDepth = 0;
    t_machineDepth = 0;
    t_stepsLeft = nullptr;
    const double own = ThreadOwnSeconds();
    const double thread = ThreadSeconds();
    struct Restore {
        const decltype(call)& saved;
        double own;
        ~Restore()
        {
            std::tie(t_callDepth, t_machineDepth, t_stepsLeft, t_stepBudget, t_stepReserve,
                t_clockRead, t_clockStart, t_stepsAtClockStart, t_outOfTime)
                = saved;
            t_clockStart += ThreadOwnSeconds() - own;
            t_turnStart = SystemSeconds();
            t_giveWayDue = false;
        }
    } restore { call, own };
    context->GetBrowserComponent()->GiveWay(context->GetBrowserKey());
    pass->NoteGivenWay(ThreadSeconds() - thread);
}

void ScriptMachine::NextSlice(bool atInstruction)
{
    ORBISK_ASSERT(t_stepsLeft && "steps charged outside a call");
    if (IsBrowserClosing())
        throw VsException(kVsErrBrowserClosing);
    if (t_giveWayDue && !atInstruction) {
        // Until the next instruction gives way, a routine's charges take only what they need.
        const int64_t need = std::min(t_stepReserve, -*t_stepsLeft);
        t_stepReserve -= need;
        *t_stepsLeft += need;
        return;
    }
    CheckTime();
    // A charge larger than a slice takes as many as it needs.
    const int64_t slice = std::min(t_stepReserve, kStepsPerCheck - *t_stepsLeft);
    t_stepReserve -= slice;
    *t_stepsLeft += slice;
    // The call gives way between two instructions of its innermost machine, where no routine of
    // that machine is half done: one that an outer machine's routine runs (a conversion calling a
    // script's toString, the initialize of a Script a text made) gives way as the outermost
    // does, since nothing the give-way serves reaches the call's browser. A routine's charge
    // that finds the turn over ends the slice, so that the next instruction does.
    if (!(t_giveWayDue || IsTurnOver()))
        return;
    if (atInstruction) {
        t_giveWayDue = false;
        GiveWay();
    } else {
        t_giveWayDue = true;
        t_stepReserve += std::max<int64_t>(*t_stepsLeft, 0);
        *t_stepsLeft = std::min<int64_t>(*t_stepsLeft, 0);
    }
}

void ScriptMachine::StepsRanOut()
{
    SliceRanOut(true);
}

void ScriptMachine::SliceRanOut(bool atInstruction)
{
    NextSlice(atInstruction);
    if (*t_stepsLeft >= 0)
        return;
    if (t_outOfTime) {
        const double seconds = static_cast<double>(kBudgetsOfTime * kMaxStepsPerCall)
            / BrowserWorkBudget::GetStepsPerSecond();
        throw VsException(kVsErrCallTooLong, SecondsText(seconds).View());
    }
    throw VsException(kVsErrTooManySteps, DecimalText(t_stepBudget).View());
}

bool ScriptMachine::NextSliceHolds(int64_t count)
{
    if (*t_stepsLeft + t_stepReserve < count)
        return false;
    NextSlice(true);
    return true;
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

// Nothing takes values below the current frame's base, so the frame's size is never negative
// and one unsigned compare also catches a slot below zero.
[[gnu::always_inline]] inline bool ScriptMachine::InFrame(CodeWord slot) const
{
    return static_cast<uint64_t>(slot) < static_cast<uint64_t>(m_valueCount - m_frameBase);
}

[[gnu::always_inline]] inline VsValue& ScriptMachine::FrameValue(CodeWord slot)
{
    if (!InFrame(slot))
        ThrowInternal();
    return m_values[m_frameBase + slot];
}

[[gnu::always_inline]] inline VsValue& ScriptMachine::TopValue(int32_t fromTop)
{
    if (m_valueCount - fromTop <= m_frameBase)
        ThrowInternal();
    return m_values[m_valueCount - 1 - fromTop];
}

[[gnu::always_inline]] inline void ScriptMachine::LoadLocal(CodeWord slot)
{
    VsValue& value = FrameValue(slot);
    if (slot == 1 && value.IsUndefined()) [[unlikely]]
        MakePendingArguments();
    PushCopy(value);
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

const VsDecodedCode& ScriptMachine::Decoded(const CodeBuffer& code)
{
    if (const auto* own = dynamic_cast<const VsCode*>(&code))
        return own->Decoded();
    for (const auto& decoded : m_ownDecoded) {
        if (decoded->words == code.GetWords() && decoded->count == code.GetCount())
            return *decoded;
    }
    m_ownDecoded.push_back(std::make_unique<VsDecodedCode>(VsDecode(code)));
    return *m_ownDecoded.back();
}

void ScriptMachine::Enter(const VsDecodedCode& target, CodeWord words, VsValue callee,
    const VsStep* returnStep, const VsDecodedCode* returnCode)
{
    if (words < 0 || words % kVsWordsPerValue != 0
        || words / kVsWordsPerValue > m_valueCount - m_frameBase)
        ThrowInternal();
    const int32_t base = m_valueCount - static_cast<int32_t>(words / kVsWordsPerValue);
    if (target.count == 0) {
        Drop(base);
        return;
    }
    if (t_callDepth >= kMaxCallDepth)
        throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
    ++t_callDepth;
    m_frames.push_back({ base, std::move(callee), returnStep, returnCode, GetDepth() });
    m_frameBase = base;
}

[[gnu::always_inline]] inline void ScriptMachine::EnterWithArguments(const VsDecodedCode& target,
    int32_t count, VsValue&& callee, const VsStep* returnStep, const VsDecodedCode* returnCode)
{
    if (count < 0 || count >= m_valueCount - m_frameBase)
        ThrowInternal();
    const int32_t first = m_valueCount - count;
    if (target.count == 0) {
        Drop(first - 1);
        return;
    }
    if (t_callDepth >= kMaxCallDepth)
        throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
    if (m_valueCount >= m_capacity)
        CheckRoom(1);
    // This goes above the arguments, which stay below the frame: value 0 is this and value 1
    // the arguments object, made only when the code asks for it (the slot above the top is
    // undefined). A value is its tag and payload: it moves as bytes, holding and releasing
    // nothing.
    static_assert(std::is_standard_layout_v<VsValue>);
    VsValue* values = m_values.get();
    alignas(VsValue) unsigned char thisValue[sizeof(VsValue)];
    std::memcpy(thisValue, static_cast<void*>(&values[first - 1]), sizeof(VsValue));
    for (int32_t i = first; i < m_valueCount; ++i)
        std::memcpy(static_cast<void*>(&values[i - 1]), &values[i], sizeof(VsValue));
    std::memcpy(static_cast<void*>(&values[m_valueCount - 1]), thisValue, sizeof(VsValue));
    ++m_valueCount;
    ++t_callDepth;
    const int32_t base = m_valueCount - 2;
    m_frames.push_back(
        { base, std::move(callee), returnStep, returnCode, GetDepth(), count, true });
    m_frameBase = base;
}

[[gnu::always_inline]] inline VsValue ScriptMachine::NamedFunction(const VsStep& step)
{
    // The scopes of with statements come first; else the program's own function, where the
    // name was found last time: a program never loses a property, only changes its value.
    if (step.calleeProgram == m_program->GetSerial() && m_program->GetScopeDepth() == 0
        && step.calleeProperty->value.IsFunction())
        return step.calleeProperty->value;
    return FindNamedFunction(step);
}

VsValue ScriptMachine::FindNamedFunction(const VsStep& step)
{
    const std::string_view name = step.constant->GetString().View();
    if (m_program->GetScopeDepth() != 0)
        return m_program->FindMethod(name);
    VsProperty* own = m_program->FindProperty(name);
    if (own && own->value.IsFunction()) {
        step.calleeProgram = m_program->GetSerial();
        step.calleeProperty = own;
        return own->value;
    }
    return m_program->FindMethod(name);
}

[[gnu::always_inline]] inline const VsValue* ScriptMachine::PendingArgument(
    const VsValue& index) const
{
    const Frame& frame = m_frames.back();
    if (!frame.argumentsPending || index.GetTag() != kVsInteger)
        return nullptr;
    const int32_t i = index.GetInt();
    if (i < 0 || i >= frame.arguments)
        return nullptr;
    // An undefined element takes the object's way, which reports it.
    const VsValue& value = m_values[m_frameBase - frame.arguments + i];
    return value.IsUndefined() ? nullptr : &value;
}

void ScriptMachine::MakePendingArguments()
{
    Frame& frame = m_frames.back();
    if (!frame.argumentsPending)
        return;
    auto arguments = std::make_unique<VsArguments>();
    for (int32_t i = m_frameBase - frame.arguments; i < m_frameBase; ++i)
        arguments->AppendElement(m_values[i]);
    m_values[m_frameBase + 1] = VsValue(arguments.release());
    frame.argumentsPending = false;
}

namespace {

// Arguments objects of returned calls, filled again by the next calls on this thread, by their
// element count: a call takes one with as many elements as it has, so that no element is made
// or freed.
thread_local std::array<std::vector<VsValue>, VsArguments::kMaxReused + 1> t_keptArguments;

} // namespace

namespace {

void KeepArgumentsObject(VsValue& arguments)
{
    const VsObjectRef* ref = arguments.GetObjectRef();
    if (!ref || ref->count != 1 || ref->borrowed || !ref->object
        || KindOf(*ref->object) != ObjectKind::kArguments)
        return;
    const int32_t count = ref->object->GetPropertyCount();
    if (count > VsArguments::kMaxReused)
        return;
    std::vector<VsValue>& kept = t_keptArguments[static_cast<std::size_t>(count)];
    if (kept.size() >= kKeptArguments || !static_cast<VsArguments*>(ref->object)->Empty())
        return;
    kept.push_back(std::move(arguments));
}

// The native routine of a function value whose code is the stub that calls it; null for any
// other value.
VsNativeRoutine NativeRoutineOf(const VsValue& function)
{
    const VsFunction* object = function.GetFunction();
    if (!object || typeid(*object) != typeid(VsNativeFunction))
        return nullptr;
    return static_cast<const VsNativeFunction*>(object)->GetRoutine();
}

} // namespace

[[gnu::always_inline]] inline void ScriptMachine::KeepArguments(int32_t base)
{
    if (base + 1 < m_valueCount && m_values[base + 1].IsObject())
        KeepArgumentsObject(m_values[base + 1]);
}

bool ScriptMachine::CallNative(CodeWord words)
{
    const VsNativeRoutine routine = NativeRoutineOf(m_callee);
    // The usual way charges the stub one instruction at a time when the budget runs short.
    if (!routine || words != kVsCallFrameWords || m_valueCount - m_frameBase < 2
        || !CanCharge(kVsNativeStubInstructions))
        return false;
    if (t_callDepth >= kMaxCallDepth)
        throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
    // Keeps the function alive while its routine runs, as a frame would.
    const VsValue callee = std::move(m_callee);
    Charge(2);
    VsValue arguments = TakeTop();
    VsValue thisValue = TakeTop();
    VsValue value;
    ++t_callDepth;
    routine(value, std::move(thisValue), arguments);
    --t_callDepth;
    KeepArgumentsObject(arguments);
    m_result = std::move(value);
    Charge(2);
    return true;
}

bool ScriptMachine::CallNumberForm(const VsValue& function, const VsStep& step)
{
    const VsFunction* object = function.GetFunction();
    if (!object || typeid(*object) != typeid(VsNativeFunction))
        return false;
    const VsNumberForm& form = static_cast<const VsNativeFunction*>(object)->GetNumberForm();
    const int32_t count = step.b;
    if (form.count == 0 || form.count != count || step.a != kVsCallFrameWords
        || !CanCharge(step.cost + kVsNativeStubInstructions))
        return false;
    // The arguments are on top.
    double numbers[2] = {};
    for (int32_t i = 0; i < count; ++i) {
        const VsValue& value = m_values[m_valueCount - count + i];
        if (value.GetTag() == kVsInteger)
            numbers[i] = value.GetInt();
        else if (value.GetTag() == kVsNumber)
            numbers[i] = value.GetNumber();
        else
            return false;
    }
    if (t_callDepth >= kMaxCallDepth)
        throw VsException(kVsErrCallsTooDeep, DecimalText(kMaxCallDepth).View());
    Charge(step.cost + kVsNativeStubInstructions);
    VsValue value;
    form.result(value, count == 1 ? form.one(numbers[0]) : form.two(numbers[0], numbers[1]));
    // This, the receiver's copy and the arguments.
    Drop(m_valueCount - count - 2);
    m_result = std::move(value);
    return true;
}

const VsStep* ScriptMachine::CallMethod(const VsStep* step, const VsDecodedCode*& code)
{
    // push n, opcall arguments, push fw, exchange_v, push_v name, opcall call and jumpsub.
    const int32_t count = step->b;
    if (count < 0 || count > m_valueCount - m_frameBase - 2)
        ThrowInternal();
    const std::string_view name = step->constant->GetString().View();
    VsValue function;
    {
        // The receiver's copy lies below the arguments; to_object made it an object or a string.
        const VsValue& receiver = TopValue(count);
        VsValue holder;
        function = receiver.GetTag() == kVsString
            ? VsFindStringMethod(name)
            : Target(receiver, holder, kVsErrMethodOfNonObject)->FindMethod(name);
    }
    if (!function.IsFunction())
        throw VsException(kVsErrUnknownFunction, name);
    if (CallNumberForm(function, *step))
        return step + 1;
    Charge(step->cost - 1);
    Arguments(count);
    // The arguments object takes the place of the receiver's copy.
    std::swap(TopValue(), TopValue(1));
    m_values[--m_valueCount].Clear();
    Charge(1);
    m_callee = std::move(function);
    if (CallNative(step->a))
        return step + 1;
    const VsDecodedCode& callee = m_callee.GetFunction()->GetCode().Decoded();
    Enter(callee, step->a, std::move(m_callee), step + 1, code);
    if (callee.count == 0)
        return step + 1;
    code = &callee;
    return callee.steps.data();
}

int64_t ScriptMachine::RunWords(const VsDecodedCode& code, const VsStep& step)
{
    for (int32_t i = 0; i < step.elidedBefore; ++i)
        PushWord(code.elidedWords[static_cast<std::size_t>(step.elidedAt + i)]);
    const CodeWord* begin = code.words;
    const CodeWord* end = begin + code.count;
    const CodeWord* pc = begin + step.begin;
    const CodeWord* stop = begin + step.end;
    while (pc < stop) {
        const CodeWord opcode = *pc++;
        Charge();
        switch (opcode) {
        case kOpPush:
            PushWord(Operand(pc, end));
            break;
        case kVsOpPushValue: {
            if (end - pc < kVsWordsPerValue)
                ThrowInternal();
            const VsValue& value = VsCode::EmbeddedValue(pc);
            pc += kVsWordsPerValue;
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
            return pc - begin;
        }
        case kOpBranch:
            pc += Operand(pc, end);
            return pc - begin;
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
        case kOpOpCall:
            Procedure(Operand(pc, end));
            break;
        case kOpJumpSub:
        case kOpReturn:
            // Steps of their own.
            ThrowInternal();
        default: {
            CodeWord result = 0;
            const bool more = StepAt(opcode, pc, begin, end, result);
            if (TakeFailure())
                ThrowInternal();
            if (!more)
                return -1;
            if (pc < begin + step.begin || pc > stop)
                return pc - begin;
            break;
        }
        }
    }
    DropTo(GetDepth() - step.elidedAfter);
    return pc - begin;
}

namespace {

// The short way of a step that combines two values: both numbers (which hold nothing, so copies
// and overwrites release nothing) and an operator VsFastBinary answers.
[[gnu::always_inline]] inline bool Combined(
    int32_t op, const VsValue& left, const VsValue& right, VsPlainValue& result)
{
    if (!left.IsNumeric() || !right.IsNumeric())
        return false;
    return VsFastBinary(
        op, { left.GetTag(), left.GetBits() }, { right.GetTag(), right.GetBits() }, result);
}

} // namespace

// Threaded dispatch where the compiler has labels as values: each step ends in a jump of its own
// to the next one, which the processor predicts far better than one shared switch.
#if defined(__GNUC__)
#define VS_THREADED 1
#else
#define VS_THREADED 0
#endif

void ScriptMachine::Execute(const VsDecodedCode& entry)
{
    const VsDecodedCode* code = &entry;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    // gcc keeps the step pointer, which every step reads and moves, in memory across the
    // computed jumps (a store and a load on every step); a callee-saved register of its own keeps
    // it in place. Only where it is placed changes, not what it holds.
    register const VsStep* ip asm("r12") = code->steps.data();
#else
    const VsStep* ip = code->steps.data();
#endif
    // What a step that combines two numbers makes, and how many of its operands were on the
    // stack.
    VsPlainValue result {};
    int32_t operands = 0;
    TakeFailure();
#if VS_THREADED
    static void* const kLabels[] = { &&kWords, &&kMaterialize, &&kLoadLocal, &&kPushConst,
        &&kPopValue, &&kDupValue, &&kExchangeValues, &&kAllocValues, &&kStoreResult, &&kLoadResult,
        &&kUnary, &&kToObject, &&kBinary, &&kBinaryConst, &&kLocalBinaryConst, &&kLocalBinaryLocal,
        &&kStoreLocal, &&kStoreLocalPop, &&kStoreLocalOnly, &&kGetMember, &&kGetMemberConst,
        &&kLocalGetMemberConst, &&kSetMemberStatement, &&kMakeArguments, &&kRelease, &&kCallNamed,
        &&kCallJump, &&kJumpSub, &&kReturn, &&kJump, &&kBranchIf, &&kLocalAddConst,
        &&kLocalSubConst, &&kLocalMulConst, &&kLocalLessConst, &&kLocalGreaterConst,
        &&kLocalLessEqualConst, &&kLocalGreaterEqualConst, &&kCallMethod, &&kCallNamedArgs,
        &&kBroken };
    static_assert(std::size(kLabels) == static_cast<std::size_t>(VsStepOp::kBroken) + 1);
#define VS_STEP(name)                                                                              \
    name:
#define VS_NEXT() goto* kLabels[static_cast<uint8_t>(ip->op)]
    static void* const kTails[] = { &&combinedBranch, &&combinedResult, &&combinedConstantBranch,
        &&combinedConstantResult, &&combinedLocalBranch, &&combinedLocalResult };
    static_assert(std::size(kTails) == kVsTailCount);
#define VS_COMBINED() goto* kTails[ip->tail]
    VS_NEXT();
#else
#define VS_STEP(name) case VsStepOp::name:
#define VS_NEXT() continue
#define VS_COMBINED() goto combined
    while (true) {
        switch (ip->op) {
#endif
    // Each step is charged whole when the budget holds it; else its instructions run one at a
    // time (words), each charged, so that a runaway stops exactly where it did instruction by
    // instruction.
#define VS_CHARGE()                                                                                \
    if ((*m_stepsLeft -= ip->cost) < 0) {                                                          \
        *m_stepsLeft += ip->cost;                                                                  \
        goto words;                                                                                \
    }
    // A step that was charged and may end in a jump: the jump, when taken, is charged too and
    // moves the step pointer by the distance the decoder stored.
#define VS_ADVANCE(taken)                                                                          \
    if (taken) {                                                                                   \
        Charge(ip->takenCost);                                                                     \
        ip += ip->hop;                                                                             \
    } else {                                                                                       \
        ++ip;                                                                                      \
    }

    VS_STEP(kLoadLocal)
    {
        VS_CHARGE();
        LoadLocal(ip->a);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kPushConst)
    {
        VS_CHARGE();
        PushCopy(*ip->constant);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kPopValue)
    {
        VS_CHARGE();
        VsValue& top = TopValue();
        --m_valueCount;
        top.Clear();
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kDupValue)
    {
        VS_CHARGE();
        PushCopy(TopValue());
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kExchangeValues)
    {
        VS_CHARGE();
        std::swap(TopValue(), TopValue(1));
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kAllocValues)
    {
        VS_CHARGE();
        if (ip->a < 0 || ip->a > kMaxValues)
            throw VsException(kVsErrStackOverflow);
        if (ip->a > m_capacity - m_valueCount)
            CheckRoom(ip->a);
        // Values above the top are always undefined.
        m_valueCount += ip->a;
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kStoreResult)
    {
        VS_CHARGE();
        VsValue& top = TopValue();
        --m_valueCount;
        m_result = std::move(top);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kLoadResult)
    {
        VS_CHARGE();
        PushCopy(m_result);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kUnary)
    {
        VS_CHARGE();
        UnaryInPlace(ip->a);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kToObject)
    {
        VS_CHARGE();
        if (!TopValue().IsObject() && TopValue().GetTag() != kVsString)
            RunProcedure(kVsProcToObject);
        ++ip;
        VS_NEXT();
    }
    // The steps that combine two values. Other values than numbers take the instructions as
    // they stand: the operator may run script code, which must find the budget as it was.
    VS_STEP(kBinary)
    {
        if (!Combined(ip->a, TopValue(1), TopValue(), result))
            goto words;
        VS_CHARGE();
        operands = 2;
        VS_COMBINED();
    }
    VS_STEP(kBinaryConst)
    {
        if (!Combined(ip->a, TopValue(), *ip->constant, result))
            goto words;
        VS_CHARGE();
        operands = 1;
        VS_COMBINED();
    }
    VS_STEP(kLocalBinaryConst)
    {
        if (!Combined(ip->b, FrameValue(ip->a), *ip->constant, result))
            goto words;
        VS_CHARGE();
        operands = 0;
        VS_COMBINED();
    }
    // The same for the usual operators: the operator is known where the handler is compiled,
    // which spares a search of the operators in every step.
#define VS_LOCAL_CONST_STEP(name, op)                                                              \
    VS_STEP(name)                                                                                  \
    {                                                                                              \
        if (!Combined(op, FrameValue(ip->a), *ip->constant, result))                               \
            goto words;                                                                            \
        VS_CHARGE();                                                                               \
        operands = 0;                                                                              \
        VS_COMBINED();                                                                             \
    }
    VS_LOCAL_CONST_STEP(kLocalAddConst, kVsOpAdd)
    VS_LOCAL_CONST_STEP(kLocalSubConst, kVsOpSub)
    VS_LOCAL_CONST_STEP(kLocalMulConst, kVsOpMul)
    VS_LOCAL_CONST_STEP(kLocalLessConst, kVsOpLess)
    VS_LOCAL_CONST_STEP(kLocalGreaterConst, kVsOpGreater)
    VS_LOCAL_CONST_STEP(kLocalLessEqualConst, kVsOpLessEqual)
    VS_LOCAL_CONST_STEP(kLocalGreaterEqualConst, kVsOpGreaterEqual)
#undef VS_LOCAL_CONST_STEP
    VS_STEP(kLocalBinaryLocal)
    {
        if (!Combined(ip->b, FrameValue(ip->a), FrameValue(ip->c), result))
            goto words;
        VS_CHARGE();
        operands = 0;
        VS_COMBINED();
    }
    // The follow-ups of a step that combines two values: its result combined once more, then
    // deciding a branch or kept. Each handler jumps to its step's own follow-up (VS_COMBINED),
    // which the processor predicts for each handler apart.
#if !VS_THREADED
combined:
    switch (ip->tail) {
    case kVsTailBranch:
        goto combinedBranch;
    case kVsTailResult:
        goto combinedResult;
    case kVsTailConstantBranch:
        goto combinedConstantBranch;
    case kVsTailConstantResult:
        goto combinedConstantResult;
    case kVsTailLocalBranch:
        goto combinedLocalBranch;
    default:
        goto combinedLocalResult;
    }
#endif
    // The usual operators of the follow-up are known where they are compiled, which spares a
    // search of the operators.
#define VS_THEN_CONSTANT()                                                                         \
    {                                                                                              \
        const VsValue& right = *ip->constant2;                                                     \
        const VsPlainValue plain { right.GetTag(), right.GetBits() };                              \
        bool done;                                                                                 \
        switch (ip->op2) {                                                                         \
        case kVsOpAdd:                                                                             \
            done = VsFastBinary(kVsOpAdd, result, plain, result);                                  \
            break;                                                                                 \
        case kVsOpSub:                                                                             \
            done = VsFastBinary(kVsOpSub, result, plain, result);                                  \
            break;                                                                                 \
        case kVsOpMul:                                                                             \
            done = VsFastBinary(kVsOpMul, result, plain, result);                                  \
            break;                                                                                 \
        default:                                                                                   \
            done = VsFastBinary(ip->op2, result, plain, result);                                   \
            break;                                                                                 \
        }                                                                                          \
        if (!done)                                                                                 \
            goto refund;                                                                           \
    }
#define VS_THEN_LOCAL()                                                                            \
    {                                                                                              \
        const VsValue& left = FrameValue(ip->slot2);                                               \
        if (!left.IsNumeric()                                                                      \
            || !VsFastBinary(ip->op2, { left.GetTag(), left.GetBits() }, result, result))          \
            goto refund;                                                                           \
    }
combinedConstantBranch:
    VS_THEN_CONSTANT();
    goto combinedBranch;
combinedConstantResult:
    VS_THEN_CONSTANT();
    goto combinedResult;
combinedLocalBranch:
    VS_THEN_LOCAL();
    goto combinedBranch;
combinedLocalResult:
    VS_THEN_LOCAL();
    goto combinedResult;
#undef VS_THEN_CONSTANT
#undef VS_THEN_LOCAL
    // The result of two numbers: it decides a branch, goes into a local or on the stack. The
    // operands on the stack are numbers too: they go without releasing anything.
combinedBranch:
    if (result.tag != kVsBoolean)
        goto refund;
    for (; operands > 0; --operands)
        m_values[--m_valueCount].Init();
    // The budget held the step, so only the jumps after it can run it out, after the step as
    // one at a time.
    VS_ADVANCE((result.bits != 0) == ((ip->flags & kVsStepBranchIfTrue) != 0));
    VS_NEXT();
combinedResult:
    for (; operands > 0; --operands)
        m_values[--m_valueCount].Init();
    if (ip->flags & kVsStepStores) {
        FrameValue(ip->store).SetPlain(result.tag, result.bits);
        if (ip->flags & kVsStepTests)
            goto combinedTest;
    } else {
        if (m_valueCount >= m_capacity)
            CheckRoom(1);
        // The slot above the top is undefined and holds nothing.
        m_values[m_valueCount++].SetPlain(result.tag, result.bits);
    }
    VS_ADVANCE(ip->flags & kVsStepJumps);
    VS_NEXT();
    // The stored result related to the next step's constant where it is; the next step runs as
    // it stands when the constant is no number or the budget does not hold the jump to it and
    // the step.
combinedTest : {
    const bool jumps = (ip->flags & kVsStepJumps) != 0;
    const VsStep* test = jumps ? ip + ip->hop : ip + 1;
    const int32_t before = jumps ? ip->takenCost : 0;
    const VsValue& right = *test->constant;
    if (!right.IsNumeric() || !CanCharge(before + test->cost)) {
        VS_ADVANCE(jumps);
        VS_NEXT();
    }
    // As numbers (exact for integers) the relations answer as VsFastBinary's: <= and >= as the
    // negation of the other order, so that NaN answers alike.
    const double a = result.tag == kVsInteger ? result.Int() : result.Number();
    const double b = right.GetTag() == kVsInteger ? right.GetInt() : right.GetNumber();
    bool truth;
    switch (test->b) {
    case kVsOpLess:
        truth = a < b;
        break;
    case kVsOpGreater:
        truth = a > b;
        break;
    case kVsOpLessEqual:
        truth = !(a > b);
        break;
    default:
        truth = !(a < b);
        break;
    }
    // The jump, the step and its branch when taken, as they would be charged one by one.
    if (truth == ((test->flags & kVsStepBranchIfTrue) != 0)) {
        Charge(before + test->cost + test->takenCost);
        ip = test + test->hop;
    } else {
        Charge(before + test->cost);
        ip = test + 1;
    }
    VS_NEXT();
}
    // resolve, fstore_v, then fload_v (and pop_v): the store of an assignment to a local.
    VS_STEP(kStoreLocal)
    VS_STEP(kStoreLocalPop)
    {
        VS_CHARGE();
        // Only an object can need a copy.
        if (TopValue().IsObject())
            RunProcedure(kVsProcResolve);
        StoreLocal(ip->a);
        if (ip->op == VsStepOp::kStoreLocal)
            LoadLocal(ip->a);
        else if (ip->a < 0 || ip->a >= m_valueCount - m_frameBase)
            ThrowInternal();
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kStoreLocalOnly)
    {
        VS_CHARGE();
        StoreLocal(ip->a);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kGetMember)
    {
        VS_CHARGE();
        RunProcedure(kVsProcGetMember);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kGetMemberConst)
    VS_STEP(kLocalGetMemberConst)
    {
        VS_CHARGE();
        const bool onTop = ip->op == VsStepOp::kGetMemberConst;
        const VsValue& object = onTop ? TopValue() : FrameValue(ip->a);
        // A parameter where the call left it.
        if (!onTop && ip->a == 1 && object.IsUndefined()) {
            if (const VsValue* argument = PendingArgument(*ip->constant)) {
                PushCopy(*argument);
                ++ip;
                VS_NEXT();
            }
        }
        // A plain object's own property or an arguments object's element, found where it lies.
        const VsObjectRef* ref = object.GetObjectRef();
        const VsProperty* property = nullptr;
        if (ref && !ref->object && m_program && ip->b) {
            // The null object stands for the program: a free name.
            GetNamedMember(*m_program, *ip->constant, onTop);
            ++ip;
            VS_NEXT();
        }
        if (ref && ref->object) {
            const ObjectKind kind = KindOf(*ref->object);
            if (kind == ObjectKind::kArguments) {
                if (ip->constant->GetTag() == kVsInteger)
                    property = ref->object->FindElement(ip->constant->GetInt());
            } else if (kind == ObjectKind::kPlain && ip->b) {
                property = ref->object->FindProperty(ip->constant->GetString().View());
            } else if (kind == ObjectKind::kOther && ip->b) {
                // Another class's own lookup, without taking the operands over the stack.
                GetNamedMember(*ref->object, *ip->constant, onTop);
                ++ip;
                VS_NEXT();
            }
        }
        if (property && !property->value.IsUndefined()) {
            if (onTop)
                TopValue() = property->value;
            else
                PushCopy(property->value);
        } else {
            if (!onTop)
                LoadLocal(ip->a);
            PushCopy(*ip->constant);
            RunProcedure(kVsProcGetMember);
        }
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kSetMemberStatement)
    {
        if (!CanCharge(ip->cost))
            goto words;
        // dup_v, store_result_v and opcall set_member; then load_result_v and pop_v, charged
        // after the store as they run.
        Charge(ip->cost - 2);
        VsValue& value = TopValue();
        m_result = value;
        const VsValue& key = TopValue(1);
        const VsObjectRef* ref = TopValue(2).GetObjectRef();
        // A value that is no object, stored in a plain object's property of a plain name over
        // a value that is no object either: no copy and no owner to tell.
        VsProperty* property = nullptr;
        if (ref && ref->object && !value.IsObject() && KindOf(*ref->object) == ObjectKind::kPlain
            && IsPlainName(key)) {
            property = ref->object->FindProperty(key.GetString().View());
            if (property && property->value.IsObject())
                property = nullptr;
        }
        if (property) {
            property->value = std::move(value);
            --m_valueCount;
            Drop(m_valueCount - 2);
        } else {
            RunProcedure(kVsProcSetMember);
        }
        Charge(2);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kMakeArguments)
    {
        VS_CHARGE();
        Arguments(ip->a);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kRelease)
    {
        VS_CHARGE();
        const int32_t base = FrameBase();
        if (ip->a > 1)
            KeepArguments(base);
        for (int32_t i = 0; i < ip->a && base + i < m_valueCount; ++i)
            m_values[base + i].Clear();
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kCallNamed)
    {
        // push, push_v null, push_v name and opcall call; then jumpsub.
        Charge(ip->cost - 1);
        // The null object stands for the program.
        if (!m_program)
            throw VsException(kVsErrMethodOfNonObject);
        {
            // Gone before the next step: a computed jump may not leave a value's scope.
            VsValue function = NamedFunction(*ip);
            if (!function.IsFunction())
                throw VsException(kVsErrUnknownFunction, ip->constant->GetString().View());
            Charge(1);
            const VsDecodedCode& callee = function.GetFunction()->GetCode().Decoded();
            Enter(callee, ip->a, std::move(function), ip + 1, code);
            if (callee.count != 0) {
                code = &callee;
                ip = callee.steps.data();
            } else {
                ++ip;
            }
        }
        VS_NEXT();
    }
    VS_STEP(kCallNamedArgs)
    {
        // push n, opcall arguments, push, push_v null, push_v name and opcall call; then
        // jumpsub.
        Charge(ip->cost - 1);
        if (!m_program)
            throw VsException(kVsErrMethodOfNonObject);
        {
            VsValue function = NamedFunction(*ip);
            if (!function.IsFunction())
                throw VsException(kVsErrUnknownFunction, ip->constant->GetString().View());
            Charge(1);
            const VsFunction* object = function.GetFunction();
            const VsDecodedCode& callee = function.GetFunction()->GetCode().Decoded();
            // A native function's stub takes its arguments object from its frame; a long
            // argument list is one value on the stack rather than many.
            if (typeid(*object) == typeid(VsFunction) && ip->a == kVsCallFrameWords
                && ip->b <= VsArguments::kMaxReused) {
                EnterWithArguments(callee, ip->b, std::move(function), ip + 1, code);
            } else {
                Arguments(ip->b);
                Enter(callee, ip->a, std::move(function), ip + 1, code);
            }
            if (callee.count != 0) {
                code = &callee;
                ip = callee.steps.data();
            } else {
                ++ip;
            }
        }
        VS_NEXT();
    }
    VS_STEP(kCallJump)
    VS_STEP(kJumpSub)
    {
        const VsDecodedCode* callee;
        CodeWord words;
        if (ip->op == VsStepOp::kCallJump) {
            // opcall call, then jumpsub with the frame's words the step holds.
            Charge(ip->cost - 1);
            RunProcedure(kVsProcCall);
            const auto* target = reinterpret_cast<const CodeBuffer*>(PopWord());
            Charge(1);
            if (!target)
                ThrowInternal();
            if (CallNative(ip->a)) {
                ++ip;
                VS_NEXT();
            }
            callee = &Decoded(*target);
            words = ip->a;
        } else {
            Charge(ip->cost);
            const auto* target = reinterpret_cast<const CodeBuffer*>(PopWord());
            words = PopWord();
            if (!target)
                ThrowInternal();
            callee = &Decoded(*target);
        }
        Enter(*callee, words, std::move(m_callee), ip + 1, code);
        if (callee->count != 0) {
            code = callee;
            ip = callee->steps.data();
        } else {
            ++ip;
        }
        VS_NEXT();
    }
    VS_STEP(kCallMethod)
    {
        if (!CanCharge(ip->cost))
            goto words;
        ip = CallMethod(ip, code);
        VS_NEXT();
    }
    VS_STEP(kReturn)
    {
        Charge(ip->cost);
        Frame& frame = m_frames.back();
        KeepArguments(frame.base);
        Drop(frame.base - frame.arguments);
        ip = frame.returnStep;
        code = frame.code;
        const int32_t words = frame.words;
        {
            // The callee's function may go with its frame; its code has run.
            Frame done = std::move(frame);
            m_frames.pop_back();
        }
        m_frameBase = m_frames.empty() ? 0 : m_frames.back().base;
        --t_callDepth;
        DropTo(words);
        if (!ip)
            return;
        VS_NEXT();
    }
    VS_STEP(kJump)
    {
        VS_CHARGE();
        Charge(ip->takenCost);
        ip += ip->hop;
        VS_NEXT();
    }
    VS_STEP(kBranchIf)
    {
        VS_CHARGE();
        if (TopTruth() == ((ip->flags & kVsStepBranchIfTrue) != 0)) {
            Charge(ip->takenCost);
            ip += ip->hop;
        } else {
            ++ip;
        }
        VS_NEXT();
    }
    VS_STEP(kMaterialize)
    {
        for (int32_t i = 0; i < ip->elidedBefore; ++i)
            PushWord(code->elidedWords[static_cast<std::size_t>(ip->elidedAt + i)]);
        ++ip;
        VS_NEXT();
    }
    VS_STEP(kBroken)
    {
        Charge(ip->cost);
        ThrowInternal();
    }
    // A step that combines two values and cannot finish its short way after its charge gives
    // the charge back: its instructions are charged one at a time.
refund:
    *m_stepsLeft += ip->cost;
    goto words;
    VS_STEP(kWords)
words : {
    // The step's instructions one at a time: other types of values, or a budget that runs
    // out inside the step.
    const int64_t next = RunWords(*code, *ip);
    if (next < 0)
        return;
    ip = next == ip->end ? ip + 1 : code->steps.data() + code->StepAt(next);
    VS_NEXT();
}
#if !VS_THREADED
}
}
#endif
#undef VS_ADVANCE
#undef VS_COMBINED
#undef VS_CHARGE
#undef VS_NEXT
#undef VS_STEP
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

void ScriptMachine::GetNamedMember(VsObject& object, const VsValue& name, bool onTop)
{
    VsValue value = object.GetMember(name);
    if (value.IsUndefined())
        throw VsException(kVsErrUnknownProperty, VsKeyText(name).View());
    if (onTop)
        TopValue() = std::move(value);
    else
        PushMoved(std::move(value));
}

void ScriptMachine::RunProcedure(CodeWord procedure)
{
    // Operands are worked on where they lie and dropped after: an error leaves them to the
    // call's cleanup.
    switch (procedure) {
    case kVsProcGetMember: {
        VsValue& key = TopValue();
        VsValue& object = TopValue(1);
        // What a string's object form answers first, without making it.
        if (object.GetTag() == kVsString && key.GetTag() == kVsString
            && key.GetString().View() == "length") {
            VsValue length(static_cast<int32_t>(object.GetString().Length()));
            --m_valueCount;
            key.Clear();
            object = std::move(length);
            break;
        }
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
        VsValue function = object.GetTag() == kVsString
            ? VsFindStringMethod(name.GetString().View())
            : Target(object, holder, kVsErrMethodOfNonObject)->FindMethod(name.GetString().View());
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
        routine(value, std::move(thisValue), arguments);
        KeepArgumentsObject(arguments);
        PushMoved(std::move(value));
        break;
    }
    case kVsProcNewObject:
        PushMoved(VsValue(new VsNewObject));
        break;
    case kVsProcToObject: {
        VsValue& value = TopValue();
        // The receiver of a call: a string's methods, the only ones its object form has, take
        // the string itself, which spares making that object on every call.
        if (value.IsObject() || value.GetTag() == kVsString)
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
    const int32_t first = m_valueCount - static_cast<int32_t>(count);
    std::vector<VsValue>* kept = count <= VsArguments::kMaxReused
        ? &t_keptArguments[static_cast<std::size_t>(count)]
        : nullptr;
    if (kept && !kept->empty()) {
        VsValue arguments = std::move(kept->back());
        kept->pop_back();
        static_cast<VsArguments*>(arguments.GetObject())
            ->Refill(&m_values[first], static_cast<int32_t>(count));
        Drop(first);
        PushMoved(std::move(arguments));
        return;
    }
    auto arguments = std::make_unique<VsArguments>();
    for (int32_t i = first; i < m_valueCount; ++i)
        arguments->AppendElement(m_values[i]);
    Drop(first);
    PushMoved(VsValue(arguments.release()));
}

} // namespace orbisk
