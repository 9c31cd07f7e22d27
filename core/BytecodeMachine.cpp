/*
 * Executes bytecode in a fetch-and-step loop over a word stack that grows on demand. A call
 * records where the caller resumes, its code bounds and frame pointer, and makes the arguments the
 * callee's first locals; a return restores all that and drops the arguments. Failures are only
 * flagged where they occur: the rest of the step still runs, with pops yielding 0, and the loop
 * then unwinds to the state in which the run began. Stack growth moves the words, so positions are
 * kept as indexes rather than pointers.
 */
#include "core/BytecodeMachine.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "core/SceneOps.h"

#include <algorithm>

namespace orbisk {

namespace {

// Where the program counter of a machine that has run nothing points.
constexpr CodeWord kHaltWord = kOpHalt;
// Most scene code needs far less; the stack grows from here.
constexpr int32_t kInitialStackWords = 1024;
// Must stay above zero: a run writes frame 0 unchecked, and calls grow the vector by doubling its
// size.
constexpr std::size_t kInitialFrames = 16;

constexpr const char* kStackLimitReason = "the scene needs more than 8388608 words of stack";
constexpr const char* kFrameLimitReason = "PROTO instances are nested more than 1048576 deep";
static_assert(BytecodeMachine::kMaxStackWords == 8388608 && BytecodeMachine::kMaxFrames == 1048576,
    "the reasons name the limits");

} // namespace

BytecodeMachine::BytecodeMachine()
    : m_programCounter(&kHaltWord)
    , m_stack(std::make_unique<CodeWord[]>(kInitialStackWords))
    , m_stackCapacity(kInitialStackWords)
    , m_ops(std::make_unique<SceneOps>(*this))
{
    m_frames.resize(kInitialFrames);
}

// Defined here because the header only forward-declares SceneOps, and unique_ptr needs the
// complete type to delete it.
BytecodeMachine::~BytecodeMachine() = default;

void BytecodeMachine::SetOps(std::unique_ptr<SceneOps> ops)
{
    // Destroys the previous handler, so references taken earlier from GetOps no longer hold.
    m_ops = std::move(ops);
}

CodeWord BytecodeMachine::Run(const CodeWord* address)
{
    // Null bounds make InCode accept every address, so such a run ends only by an instruction or a
    // failure.
    m_codeBegin = m_codeEnd = nullptr;
    return RunFrom(address);
}

CodeWord BytecodeMachine::Run(const CodeBuffer& code)
{
    if (code.GetCount() == 0)
        return Run(nullptr);
    m_codeBegin = code.GetWords();
    m_codeEnd = m_codeBegin + code.GetCount();
    return RunFrom(m_codeBegin);
}

void BytecodeMachine::Fail(const char* reason)
{
    // A failure without a reason can still gain one from a later call; once a reason is set, it is
    // kept.
    if (!m_failed || !m_failure)
        m_failure = reason;
    m_failed = true;
}

CodeWord BytecodeMachine::RunFrom(const CodeWord* address)
{
    // The null return address marks the outermost frame, which is how Return knows that the run is
    // over.
    m_frames[0] = { m_stackPointer, m_framePointer, nullptr, nullptr, nullptr };
    m_frameCount = 1;
    m_failed = false;
    m_lastRunFailed = false;
    m_failure = nullptr;
    m_programCounter = address ? address : &kHaltWord;
    CodeWord result = 0;
    while (true) {
        const CodeWord opcode = InCode(m_programCounter) ? *m_programCounter++ : kOpReturn;
        if (!Step(opcode, result))
            break;
        if (m_failed) {
            // Leave the stack as the run found it, so the machine can run again.
            m_stackPointer = m_frames[0].base;
            m_framePointer = m_frames[0].framePointer;
            result = 0;
            m_lastRunFailed = true;
            break;
        }
    }
    // The flag is cleared for the next step or run; m_lastRunFailed and m_failure keep the outcome
    // for callers.
    m_failed = false;
    return result;
}

bool BytecodeMachine::Step(CodeWord opcode, CodeWord& result)
{
    switch (opcode) {
    case kOpPush:
        Push(FetchOperand());
        break;
    case kOpPop:
        Pop();
        break;
    case kOpJumpSub:
        if (!JumpSub())
            Fail();
        break;
    case kOpBranchIfZero: {
        // The operand is fetched even when no branch is taken, to move past it. Offsets count
        // words from the word after the operand: with the opcode at word 4 and offset 3, execution
        // goes on at word 9.
        const CodeWord offset = FetchOperand();
        if (Pop() == 0)
            m_programCounter += offset;
        break;
    }
    case kOpBranch:
        m_programCounter += FetchOperand();
        break;
    case kOpReturn:
        return Return(result);
    case kOpLoad: {
        const CodeWord address = Top();
        if (address == 0)
            Fail();
        else
            SetTop(*reinterpret_cast<const CodeWord*>(address));
        break;
    }
    case kOpStore: {
        // The value lies on top of its address. An underflowing pop yields 0, which the address
        // test rejects.
        const CodeWord value = Pop();
        const CodeWord address = Pop();
        if (address == 0)
            Fail();
        else if (!m_failed)
            *reinterpret_cast<CodeWord*>(address) = value;
        break;
    }
    case kOpFLoad: {
        const int32_t index = LocalIndex(Top());
        if (index < 0)
            Fail();
        else
            SetTop(m_stack[index]);
        break;
    }
    case kOpFStore: {
        const CodeWord value = Pop();
        // Both operands are popped first, so the index is checked against the stack without them;
        // "fload" checks while its offset is still on the stack.
        const int32_t index = LocalIndex(Pop());
        if (index < 0)
            Fail();
        else if (!m_failed)
            m_stack[index] = value;
        break;
    }
    case kOpDup:
        // Top answers 0 on an empty stack without failing, so the empty case needs its own test.
        if (m_stackPointer == 0)
            Fail();
        else
            Push(Top());
        break;
    case kOpExchange: {
        const CodeWord b = Pop();
        const CodeWord a = Pop();
        Push(b);
        Push(a);
        break;
    }
    case kOpAlloc:
        PushFill(FetchOperand());
        break;
    case kOpOpCall:
        m_ops->Execute(FetchOperand());
        break;
    case kOpHalt:
        result = 0;
        return false;
    case kOpStoreResult:
        // The register survives Return, which drops the callee's words, and RunFrom does not reset
        // it either.
        m_resultRegister = Pop();
        break;
    case kOpLoadResult:
        Push(m_resultRegister);
        break;
    default:
        break;
    }
    return true;
}

bool BytecodeMachine::JumpSub()
{
    // From the top down the stack holds the code address, the argument count and the arguments.
    // With 10, 20, 2 and the address on an otherwise empty stack, two words remain after the pops
    // and base becomes 0.
    const auto* code = reinterpret_cast<const CodeBuffer*>(Pop());
    const CodeWord argumentCount = Pop();
    if (m_failed || !code || argumentCount < 0 || argumentCount > m_stackPointer)
        return false;
    if (m_frameCount >= kMaxFrames) {
        // Answers true although the call failed, since the reason is already recorded; false makes
        // Step fail without one.
        Fail(kFrameLimitReason);
        return true;
    }
    const int32_t base = m_stackPointer - static_cast<int32_t>(argumentCount);
    // A body not written yet (an EXTERNPROTO still loading) does nothing.
    if (code->GetCount() == 0) {
        // Dropping the arguments leaves the stack as a completed call would.
        m_stackPointer = base;
        return true;
    }
    if (static_cast<std::size_t>(m_frameCount) == m_frames.size())
        m_frames.resize(m_frames.size() * 2);
    m_frames[m_frameCount++] = { base, m_framePointer, m_programCounter, m_codeBegin, m_codeEnd };
    m_framePointer = base;
    m_programCounter = m_codeBegin = code->GetWords();
    m_codeEnd = m_codeBegin + code->GetCount();
    return true;
}

bool BytecodeMachine::Return(CodeWord& result)
{
    if (--m_frameCount < 0) {
        ReportError(nullptr, {}, kSeverityError, kMsgCallStackUnderflow);
        m_frameCount = 0;
        result = 0;
        return false;
    }
    const Frame& frame = m_frames[m_frameCount];
    m_programCounter = frame.returnAddress;
    m_codeBegin = frame.codeBegin;
    m_codeEnd = frame.codeEnd;
    m_stackPointer = frame.base;
    m_framePointer = frame.framePointer;
    if (!m_programCounter) {
        // Lowering the stack pointer leaves the words in place, so the result is read at the run's
        // starting frame pointer even when that is now above the top. On a new machine, pushing 7
        // and returning answers 7 from word 0.
        result = m_framePointer < m_stackCapacity ? m_stack[m_framePointer] : 0;
        return false;
    }
    return true;
}

CodeWord BytecodeMachine::FetchOperand()
{
    if (!InCode(m_programCounter)) {
        Fail();
        return 0;
    }
    return *m_programCounter++;
}

bool BytecodeMachine::StepAt(CodeWord opcode, const CodeWord*& pc, const CodeWord* begin,
    const CodeWord* end, CodeWord& result)
{
    m_programCounter = pc;
    m_codeBegin = begin;
    m_codeEnd = end;
    // The qualified call bypasses a derived override, which could otherwise lead back into the
    // derived machine's own loop.
    const bool more = BytecodeMachine::Step(opcode, result);
    pc = m_programCounter;
    return more;
}

int32_t BytecodeMachine::LocalIndex(CodeWord offset) const
{
    constexpr auto kWordSize = static_cast<CodeWord>(sizeof(CodeWord));
    if (offset < 0 || offset % kWordSize != 0)
        return -1;
    // Offsets are in bytes. With 8-byte words, frame pointer 10 and stack pointer 13, offset 16
    // gives index 12, while 24 gives 13, which is not below the top, and 12 is no whole word.
    const CodeWord index = m_framePointer + offset / kWordSize;
    return index < m_stackPointer ? static_cast<int32_t>(index) : -1;
}

bool BytecodeMachine::Reserve(int64_t count)
{
    const int64_t wanted = int64_t(m_stackPointer) + count;
    if (wanted <= m_stackCapacity)
        return true;
    if (wanted > kMaxStackWords) {
        Fail(kStackLimitReason);
        return false;
    }
    // Doubles until the request fits: from 1024, a need of 3000 words gives 4096. Thirteen
    // doublings of 1024 hit the limit exactly, so the clamp below matters only if either constant
    // changes.
    int64_t capacity = m_stackCapacity;
    while (capacity < wanted)
        capacity *= 2;
    capacity = std::min<int64_t>(capacity, kMaxStackWords);
    // Words above the top are never read: the new stack needs no zeroing.
    auto stack = std::make_unique_for_overwrite<CodeWord[]>(static_cast<std::size_t>(capacity));
    std::copy(m_stack.get(), m_stack.get() + m_stackPointer, stack.get());
    m_stack = std::move(stack);
    m_stackCapacity = static_cast<int32_t>(capacity);
    return true;
}

bool BytecodeMachine::PushGrowing(CodeWord word)
{
    if (!Reserve(1))
        return false;
    m_stack[m_stackPointer++] = word;
    return true;
}

CodeWord BytecodeMachine::Top() const
{
    return m_stackPointer > 0 ? m_stack[m_stackPointer - 1] : 0;
}

void BytecodeMachine::SetTop(CodeWord word)
{
    if (m_stackPointer > 0)
        m_stack[m_stackPointer - 1] = word;
}

bool BytecodeMachine::PushFill(CodeWord count)
{
    if (count < 0) {
        Fail();
        return false;
    }
    // Compared by subtraction before Reserve adds the count to the stack pointer, because a huge
    // operand could overflow that sum.
    if (count > kMaxStackWords - m_stackPointer) {
        Fail(kStackLimitReason);
        return false;
    }
    if (!Reserve(count))
        return false;
    std::fill_n(m_stack.get() + m_stackPointer, count, kFillPattern);
    m_stackPointer += static_cast<int32_t>(count);
    return true;
}

} // namespace orbisk
