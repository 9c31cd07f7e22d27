#include "script/VsDecodedCode.h"

#include "script/VsCode.h"

#include <algorithm>

namespace orbisk {

namespace {

constexpr int kMaxHops = 8;

// Words of the instruction with that opcode, its own included.
int32_t InstructionWords(CodeWord opcode)
{
    switch (opcode) {
    case kOpPush:
    case kOpBranchIfZero:
    case kOpBranch:
    case kOpAlloc:
    case kOpOpCall:
    case kVsOpBranchIfTrue:
    case kVsOpBranchIfFalse:
    case kVsOpAllocValues:
        return 2;
    case kVsOpPushValue:
        return 1 + kVsWordsPerValue;
    default:
        return 1;
    }
}

bool Branches(const VsStep& step)
{
    return step.op == VsStepOp::kJump || step.op == VsStepOp::kBranchIf
        || (step.flags & (kVsStepBranches | kVsStepJumps));
}

bool IsBranch(CodeWord opcode)
{
    return opcode == kOpBranch || opcode == kOpBranchIfZero || opcode == kVsOpBranchIfTrue
        || opcode == kVsOpBranchIfFalse;
}

// A string key that names a property as it stands (it cannot read as an index).
bool IsPlainName(const VsValue& key)
{
    if (key.GetTag() != kVsString || key.GetString().IsEmpty())
        return false;
    const char first = key.GetString().Data()[0];
    return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'
        || first == '$';
}

// The handler of a local combined with a constant by operator op.
VsStepOp LocalConstOp(int32_t op)
{
    switch (op) {
    case kVsOpAdd:
        return VsStepOp::kLocalAddConst;
    case kVsOpSub:
        return VsStepOp::kLocalSubConst;
    case kVsOpMul:
        return VsStepOp::kLocalMulConst;
    case kVsOpLess:
        return VsStepOp::kLocalLessConst;
    case kVsOpGreater:
        return VsStepOp::kLocalGreaterConst;
    case kVsOpLessEqual:
        return VsStepOp::kLocalLessEqualConst;
    case kVsOpGreaterEqual:
        return VsStepOp::kLocalGreaterEqualConst;
    default:
        return VsStepOp::kLocalBinaryConst;
    }
}

class Decoder {
public:
    explicit Decoder(const CodeBuffer& code)
        : m_words(code.GetWords())
        , m_count(code.GetCount())
    {
    }

    VsDecodedCode Run()
    {
        FindInstructions();
        m_out.words = m_words;
        m_out.count = m_count;
        m_out.stepAtWord.assign(static_cast<std::size_t>(m_count), -1);
        int32_t pc = 0;
        while (pc < m_complete) {
            if (m_label[pc])
                EndBlock(pc);
            pc = Decode(pc);
        }
        EndBlock(pc);
        if (m_complete < m_count) {
            // An instruction whose operand is cut off by the end of the code.
            Begin(pc);
            Emit(VsStepOp::kBroken, pc, 1);
        }
        m_out.returnStep = static_cast<int32_t>(m_out.steps.size());
        Begin(m_count);
        Emit(VsStepOp::kReturn, m_count, 1);
        m_out.brokenStep = static_cast<int32_t>(m_out.steps.size());
        Begin(m_count);
        Emit(VsStepOp::kBroken, m_count, 0);
        // A branch lands on the step that begins at its target.
        for (std::size_t i = 0; i < m_out.steps.size(); ++i) {
            const VsStep& step = m_out.steps[i];
            if (step.begin < step.end && step.begin < m_count && m_start[step.begin]
                && m_out.stepAtWord[step.begin] < 0)
                m_out.stepAtWord[step.begin] = static_cast<int32_t>(i);
        }
        for (int32_t& step : m_out.stepAtWord) {
            if (step < 0)
                step = m_out.brokenStep;
        }
        for (VsStep& step : m_out.steps) {
            if (Branches(step))
                step.target = m_out.StepAt(step.target);
        }
        // A branch to a jump goes on to the jump's target at once, charging the jump when taken.
        for (VsStep& step : m_out.steps) {
            if (!Branches(step))
                continue;
            for (int hops = 0; hops < kMaxHops; ++hops) {
                const VsStep& next = m_out.steps[static_cast<std::size_t>(step.target)];
                if (next.op != VsStepOp::kJump || &next == &step)
                    break;
                step.takenCost += next.cost;
                step.target = next.target;
            }
        }
        for (std::size_t i = 0; i < m_out.steps.size(); ++i)
            MarkTest(i);
        for (std::size_t i = 0; i < m_out.steps.size(); ++i) {
            VsStep& step = m_out.steps[i];
            if (step.op == VsStepOp::kLocalBinaryConst)
                step.op = LocalConstOp(step.b);
            step.hop = step.target - static_cast<int32_t>(i);
            step.tail = static_cast<uint8_t>(static_cast<int>(step.then) * 2
                + ((step.flags & kVsStepBranches) ? kVsTailBranch : kVsTailResult));
        }
        return std::move(m_out);
    }

private:
    // A combination stored into a local, then a compare of that local with a constant and a
    // branch (the loop's i++ and i < n): the step is marked so that the compare takes the result
    // where it is.
    void MarkTest(std::size_t index)
    {
        VsStep& step = m_out.steps[index];
        const bool combines = step.op == VsStepOp::kBinary || step.op == VsStepOp::kBinaryConst
            || step.op == VsStepOp::kLocalBinaryConst || step.op == VsStepOp::kLocalBinaryLocal;
        if (!combines || !(step.flags & kVsStepStores) || (step.flags & kVsStepBranches))
            return;
        const std::size_t next
            = (step.flags & kVsStepJumps) ? static_cast<std::size_t>(step.target) : index + 1;
        if (next >= m_out.steps.size() || next == index)
            return;
        const VsStep& test = m_out.steps[next];
        const bool relation = test.b == kVsOpLess || test.b == kVsOpGreater
            || test.b == kVsOpLessEqual || test.b == kVsOpGreaterEqual;
        if (test.op == VsStepOp::kLocalBinaryConst && relation && (test.flags & kVsStepBranches)
            && test.then == VsStepThen::kNothing && test.a == step.store && test.elidedBefore == 0)
            step.flags |= kVsStepTests;
    }

    void FindInstructions()
    {
        m_start.assign(static_cast<std::size_t>(m_count) + 1, false);
        m_label.assign(static_cast<std::size_t>(m_count) + 1, false);
        int32_t pc = 0;
        while (pc < m_count) {
            const CodeWord opcode = m_words[pc];
            const int32_t length = InstructionWords(opcode);
            if (length > m_count - pc)
                break;
            m_start[pc] = true;
            if (IsBranch(opcode)) {
                const int64_t target = int64_t(pc) + 2 + m_words[pc + 1];
                if (target >= 0 && target < m_count)
                    m_label[target] = true;
            }
            pc += length;
        }
        m_complete = pc;
    }

    // The instruction at pc, when it starts there and no branch lands between here and it.
    bool Is(int32_t pc, int32_t from, CodeWord opcode) const
    {
        if (pc >= m_complete || !m_start[pc] || m_words[pc] != opcode)
            return false;
        for (int32_t p = from + 1; p <= pc; ++p) {
            if (m_label[p])
                return false;
        }
        return true;
    }
    bool IsOpCall(int32_t pc, int32_t from, CodeWord procedure) const
    {
        return Is(pc, from, kOpOpCall) && m_words[pc + 1] == procedure;
    }
    const VsValue& Constant(int32_t pc) const { return VsCode::EmbeddedValue(m_words + pc + 1); }

    // A step begins at pc unless pure instructions before it (pushes, noops) already began it.
    void Begin(int32_t pc)
    {
        if (m_pendingCost == 0) {
            m_pendingBegin = pc;
            m_pendingElided = m_elided;
        }
    }
    VsStep& Emit(VsStepOp op, int32_t end, int32_t cost)
    {
        VsStep step;
        step.op = op;
        step.cost = cost + m_pendingCost;
        step.begin = m_pendingBegin;
        step.end = end;
        step.elidedAt = static_cast<int32_t>(m_out.elidedWords.size());
        step.elidedBefore = static_cast<int32_t>(m_pendingElided.size());
        m_out.elidedWords.insert(
            m_out.elidedWords.end(), m_pendingElided.begin(), m_pendingElided.end());
        m_pendingCost = 0;
        m_out.steps.push_back(step);
        return m_out.steps.back();
    }
    // Records the elided words left after the last step.
    void After()
    {
        m_out.steps.back().elidedAfter = static_cast<int32_t>(m_elided.size());
        Merge();
    }

    // Joins the last step with those before it in the same block where together they are a
    // usual statement.
    void Merge()
    {
        auto& steps = m_out.steps;
        const std::size_t count = steps.size();
        if (count < m_blockStart + 2)
            return;
        VsStep& last = steps[count - 1];
        VsStep& previous = steps[count - 2];
        if (previous.end != last.begin || previous.cost == 0)
            return;
        auto join = [&](VsStep& into, std::size_t from) {
            for (std::size_t i = from; i < count; ++i) {
                if (&steps[i] != &into)
                    into.cost += steps[i].cost;
            }
            into.end = steps[count - 1].end;
            into.elidedAfter = steps[count - 1].elidedAfter;
        };
        // The arguments of a call by name made right before it: f(a, b).
        if (last.op == VsStepOp::kCallNamed && previous.op == VsStepOp::kMakeArguments
            && previous.elidedBefore == 0 && last.elidedBefore == 0) {
            previous.op = VsStepOp::kCallNamedArgs;
            previous.b = previous.a;
            previous.a = last.a;
            previous.constant = last.constant;
            join(previous, count - 1);
            steps.pop_back();
            return;
        }
        const bool combines = previous.op == VsStepOp::kBinary
            || previous.op == VsStepOp::kBinaryConst || previous.op == VsStepOp::kLocalBinaryConst
            || previous.op == VsStepOp::kLocalBinaryLocal;
        // A local or two combined, then combined with a constant: x * 1.5 + 1.
        if (last.op == VsStepOp::kBinaryConst
            && (previous.op == VsStepOp::kLocalBinaryConst
                || previous.op == VsStepOp::kLocalBinaryLocal)
            && previous.flags == 0 && previous.then == VsStepThen::kNothing) {
            previous.then = VsStepThen::kConstant;
            previous.op2 = last.a;
            previous.constant2 = last.constant;
            previous.flags = last.flags;
            previous.target = last.target;
            join(previous, count - 1);
            steps.pop_back();
            return;
        }
        // A local combined with what a local or two combined: s + i * 3.
        if (last.op == VsStepOp::kBinary && count >= m_blockStart + 3) {
            VsStep& load = steps[count - 3];
            if (load.op == VsStepOp::kLoadLocal && load.end == previous.begin
                && (previous.op == VsStepOp::kLocalBinaryConst
                    || previous.op == VsStepOp::kLocalBinaryLocal)
                && previous.flags == 0 && previous.then == VsStepThen::kNothing) {
                VsStep merged = previous;
                merged.then = VsStepThen::kLocal;
                merged.op2 = last.a;
                merged.slot2 = load.a;
                merged.flags = last.flags;
                merged.target = last.target;
                JoinLastThree(merged);
                return;
            }
        }
        // A statement's store ends in a jump (the end of a loop's body or increment).
        if (last.op == VsStepOp::kJump && combines && previous.flags == kVsStepStores) {
            previous.flags |= kVsStepJumps;
            previous.target = last.target;
            join(previous, count - 1);
            steps.pop_back();
            return;
        }
        // A combination stored into a local by a statement: s = s * 3 + 1;
        if (last.op == VsStepOp::kStoreLocalPop && combines && previous.flags == 0) {
            previous.flags = kVsStepStores;
            previous.store = last.a;
            join(previous, count - 1);
            steps.pop_back();
            return;
        }
        // i++ as a statement: the old value loaded and dropped around the store of the new one.
        if (last.op == VsStepOp::kPopValue && count >= m_blockStart + 3) {
            VsStep& load = steps[count - 3];
            if (load.op == VsStepOp::kLoadLocal && load.end == previous.begin
                && previous.op == VsStepOp::kLocalBinaryConst && previous.flags == kVsStepStores
                && previous.a == load.a && load.elidedBefore == 0)
                JoinLastThree(previous);
        }
    }

    // Replaces the last three steps (a local's load, a step that combines, the step after it)
    // with merged, which does the work of the middle one: it takes over the words and budget of
    // all three.
    void JoinLastThree(VsStep merged)
    {
        auto& steps = m_out.steps;
        const std::size_t count = steps.size();
        const VsStep& load = steps[count - 3];
        const VsStep& last = steps[count - 1];
        merged.begin = load.begin;
        merged.elidedAt = load.elidedAt;
        merged.elidedBefore = load.elidedBefore;
        merged.cost = load.cost + steps[count - 2].cost + last.cost;
        merged.end = last.end;
        merged.elidedAfter = last.elidedAfter;
        steps.resize(count - 3);
        steps.push_back(merged);
    }

    // Before a branch, a label, a call or a return: the elided words go on the word stack.
    void Flush(int32_t pc)
    {
        if (m_pendingCost > 0) {
            // Pure instructions with no step of their own run as words.
            m_elided.clear();
            Emit(VsStepOp::kWords, pc, 0);
            After();
        } else if (!m_elided.empty()) {
            Begin(pc);
            Emit(VsStepOp::kMaterialize, pc, 0);
            m_elided.clear();
            After();
        }
    }
    void EndBlock(int32_t pc)
    {
        Flush(pc);
        m_blockStart = m_out.steps.size();
    }

    // Decodes the instruction(s) at pc into a step; answers where the next one begins.
    int32_t Decode(int32_t pc)
    {
        const CodeWord opcode = m_words[pc];
        switch (opcode) {
        case kOpPush:
            return Push(pc);
        case kVsOpPushValue:
            return PushValue(pc);
        case kOpNoop:
            Begin(pc);
            ++m_pendingCost;
            return pc + 1;
        case kVsOpPopValue:
            return Simple(pc, VsStepOp::kPopValue);
        case kVsOpDupValue:
            if (Is(pc + 1, pc, kVsOpStoreResultValue) && IsOpCall(pc + 2, pc, kVsProcSetMember)
                && Is(pc + 4, pc, kVsOpLoadResultValue) && Is(pc + 5, pc, kVsOpPopValue)) {
                Begin(pc);
                Emit(VsStepOp::kSetMemberStatement, pc + 6, 5);
                After();
                return pc + 6;
            }
            return Simple(pc, VsStepOp::kDupValue);
        case kVsOpExchangeValue:
            return Simple(pc, VsStepOp::kExchangeValues);
        case kVsOpStoreResultValue:
            return Simple(pc, VsStepOp::kStoreResult);
        case kVsOpLoadResultValue:
            return Simple(pc, VsStepOp::kLoadResult);
        case kVsOpAllocValues: {
            Begin(pc);
            Emit(VsStepOp::kAllocValues, pc + 2, 1).a = static_cast<int32_t>(m_words[pc + 1]);
            After();
            return pc + 2;
        }
        case kVsOpFStoreValue:
            if (!m_elided.empty() && m_elided.back() >= 0 && m_elided.back() <= INT32_MAX) {
                Begin(pc);
                const auto slot = static_cast<int32_t>(m_elided.back());
                m_elided.pop_back();
                Emit(VsStepOp::kStoreLocalOnly, pc + 1, 1).a = slot;
                After();
                return pc + 1;
            }
            return Words(pc, 1, false);
        case kVsOpFLoadValue:
            return Words(pc, 1, false);
        case kOpOpCall:
            return OpCall(pc);
        case kOpBranch:
        case kVsOpBranchIfTrue:
        case kVsOpBranchIfFalse: {
            Flush(pc);
            Begin(pc);
            VsStep& step
                = Emit(opcode == kOpBranch ? VsStepOp::kJump : VsStepOp::kBranchIf, pc + 2, 1);
            step.target = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(pc) + 2 + m_words[pc + 1], -1, int64_t(m_count)));
            if (opcode == kVsOpBranchIfTrue)
                step.flags = kVsStepBranchIfTrue;
            After();
            return pc + 2;
        }
        case kOpJumpSub:
            Flush(pc);
            Begin(pc);
            Emit(VsStepOp::kJumpSub, pc + 1, 1);
            After();
            return pc + 1;
        case kOpReturn:
            Flush(pc);
            Begin(pc);
            Emit(VsStepOp::kReturn, pc + 1, 1);
            After();
            return pc + 1;
        default:
            // The scene machine's own instructions: the word stack as the instruction leaves it.
            return Words(pc, -1, IsBranch(opcode));
        }
    }

    int32_t Simple(int32_t pc, VsStepOp op)
    {
        Begin(pc);
        Emit(op, pc + 1, 1);
        After();
        return pc + 1;
    }

    // One instruction run as words. pops: the words it takes (-1: unknown, it may also push);
    // the elided words that stay are those below what it takes.
    int32_t Words(int32_t pc, int32_t pops, bool branches)
    {
        if (branches)
            Flush(pc);
        Begin(pc);
        const int32_t length = InstructionWords(m_words[pc]);
        if (pops < 0 || pops > static_cast<int32_t>(m_elided.size()))
            m_elided.clear();
        else
            m_elided.resize(m_elided.size() - static_cast<std::size_t>(pops));
        Emit(VsStepOp::kWords, pc + length, 1);
        After();
        return pc + length;
    }

    // A step that combines the value(s) before it with operator op; a branch right after it takes
    // its result.
    int32_t Combine(int32_t pc, int32_t end, VsStepOp op, int32_t cost, int32_t a, int32_t b,
        const VsValue* constant, int32_t c = 0)
    {
        Begin(pc);
        const bool branch = (Is(end, pc, kVsOpBranchIfTrue) || Is(end, pc, kVsOpBranchIfFalse))
            && m_elided.empty();
        VsStep& step = Emit(op, branch ? end + 2 : end, branch ? cost + 1 : cost);
        step.a = a;
        step.b = b;
        step.c = c;
        step.constant = constant;
        if (branch) {
            step.flags
                = kVsStepBranches | (m_words[end] == kVsOpBranchIfTrue ? kVsStepBranchIfTrue : 0);
            step.target = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(end) + 2 + m_words[end + 1], -1, int64_t(m_count)));
        }
        After();
        return branch ? end + 2 : end;
    }

    bool IsOperator(int32_t pc, int32_t from, CodeWord procedure) const
    {
        return Is(pc, from, kOpPush) && IsOpCall(pc + 2, from, procedure)
            && m_words[pc + 1] >= INT32_MIN && m_words[pc + 1] <= INT32_MAX;
    }
    static bool IsSlot(CodeWord word) { return word >= 0 && word <= INT32_MAX; }

    int32_t Push(int32_t pc)
    {
        const CodeWord word = m_words[pc + 1];
        // push s; fload_v: a local.
        if (Is(pc + 2, pc, kVsOpFLoadValue) && IsSlot(word)) {
            const auto slot = static_cast<int32_t>(word);
            const int32_t next = pc + 3;
            if (Is(next, pc, kVsOpPushValue)) {
                const VsValue* constant = &Constant(next);
                const int32_t after = next + 1 + kVsWordsPerValue;
                if (IsOperator(after, pc, kVsProcBinary))
                    return Combine(pc, after + 4, VsStepOp::kLocalBinaryConst, 5, slot,
                        static_cast<int32_t>(m_words[after + 1]), constant);
                if (IsOpCall(after, pc, kVsProcGetMember)) {
                    Begin(pc);
                    VsStep& step = Emit(VsStepOp::kLocalGetMemberConst, after + 2, 4);
                    step.a = slot;
                    step.constant = constant;
                    step.b = IsPlainName(*constant) ? 1 : 0;
                    After();
                    return after + 2;
                }
            }
            if (Is(next, pc, kOpPush) && IsSlot(m_words[next + 1])
                && Is(next + 2, pc, kVsOpFLoadValue) && IsOperator(next + 3, pc, kVsProcBinary))
                return Combine(pc, next + 7, VsStepOp::kLocalBinaryLocal, 6, slot,
                    static_cast<int32_t>(m_words[next + 4]), nullptr,
                    static_cast<int32_t>(m_words[next + 1]));
            Begin(pc);
            Emit(VsStepOp::kLoadLocal, pc + 3, 2).a = slot;
            After();
            return pc + 3;
        }
        if (Is(pc + 2, pc, kOpOpCall) && word >= INT32_MIN && word <= INT32_MAX) {
            const CodeWord procedure = m_words[pc + 3];
            const auto operand = static_cast<int32_t>(word);
            switch (procedure) {
            case kVsProcBinary:
                return Combine(pc, pc + 4, VsStepOp::kBinary, 2, operand, 0, nullptr);
            case kVsProcUnary:
                return Fixed(pc, pc + 4, VsStepOp::kUnary, 2, operand);
            case kVsProcArguments:
                if (operand >= 0) {
                    if (const int32_t end = MethodCall(pc, operand); end > 0)
                        return end;
                }
                if (operand >= 0)
                    return Fixed(pc, pc + 4, VsStepOp::kMakeArguments, 2, operand);
                break;
            case kVsProcRelease:
                return Fixed(pc, pc + 4, VsStepOp::kRelease, 2, operand);
            default:
                break;
            }
        }
        // push fw; push_v null; push_v name; opcall call; jumpsub: a call by name.
        const int32_t null = pc + 2;
        const int32_t name = null + 1 + kVsWordsPerValue;
        const int32_t call = name + 1 + kVsWordsPerValue;
        if (Is(null, pc, kVsOpPushValue) && Is(name, pc, kVsOpPushValue)
            && IsOpCall(call, pc, kVsProcCall) && Is(call + 2, pc, kOpJumpSub)
            && Constant(null).IsObject() && !Constant(null).GetObject()
            && Constant(name).GetTag() == kVsString && word >= 0 && word <= INT32_MAX) {
            Begin(pc);
            VsStep& step = Emit(VsStepOp::kCallNamed, call + 3, 5);
            step.a = static_cast<int32_t>(word);
            step.constant = &Constant(name);
            After();
            return call + 3;
        }
        // Any other push: the word waits for the step that takes it.
        Begin(pc);
        m_elided.push_back(word);
        ++m_pendingCost;
        return pc + 2;
    }

    // push n; opcall arguments; push fw; exchange_v; push_v name; opcall call; jumpsub: the
    // call of a method by name on the receiver below the arguments. Answers where the next
    // instruction begins, or 0 when the code is otherwise.
    int32_t MethodCall(int32_t pc, int32_t count)
    {
        const int32_t words = pc + 4;
        const int32_t exchange = words + 2;
        const int32_t name = exchange + 1;
        const int32_t call = name + 1 + kVsWordsPerValue;
        if (!Is(words, pc, kOpPush) || !IsSlot(m_words[words + 1])
            || !Is(exchange, pc, kVsOpExchangeValue) || !Is(name, pc, kVsOpPushValue)
            || Constant(name).GetTag() != kVsString || !IsOpCall(call, pc, kVsProcCall)
            || !Is(call + 2, pc, kOpJumpSub))
            return 0;
        Begin(pc);
        VsStep& step = Emit(VsStepOp::kCallMethod, call + 3, 7);
        step.a = static_cast<int32_t>(m_words[words + 1]);
        step.b = count;
        step.constant = &Constant(name);
        After();
        return call + 3;
    }

    int32_t Fixed(int32_t pc, int32_t end, VsStepOp op, int32_t cost, int32_t a)
    {
        Begin(pc);
        Emit(op, end, cost).a = a;
        After();
        return end;
    }

    int32_t PushValue(int32_t pc)
    {
        const VsValue* constant = &Constant(pc);
        const int32_t next = pc + 1 + kVsWordsPerValue;
        if (IsOperator(next, pc, kVsProcBinary))
            return Combine(pc, next + 4, VsStepOp::kBinaryConst, 3,
                static_cast<int32_t>(m_words[next + 1]), 0, constant);
        if (IsOpCall(next, pc, kVsProcGetMember)) {
            Begin(pc);
            VsStep& step = Emit(VsStepOp::kGetMemberConst, next + 2, 2);
            step.constant = constant;
            step.b = IsPlainName(*constant) ? 1 : 0;
            After();
            return next + 2;
        }
        Begin(pc);
        Emit(VsStepOp::kPushConst, next, 1).constant = constant;
        After();
        return next;
    }

    int32_t OpCall(int32_t pc)
    {
        const CodeWord procedure = m_words[pc + 1];
        switch (procedure) {
        case kVsProcResolve:
            // The store of an assignment to a local: push s; push s; ...; resolve, fstore_v,
            // fload_v and, for a statement, pop_v.
            if (m_elided.size() >= 2 && IsSlot(m_elided.back())
                && m_elided.back() == m_elided[m_elided.size() - 2]
                && Is(pc + 2, pc, kVsOpFStoreValue) && Is(pc + 3, pc, kVsOpFLoadValue)) {
                const auto slot = static_cast<int32_t>(m_elided.back());
                Begin(pc);
                m_elided.resize(m_elided.size() - 2);
                const bool pop = Is(pc + 4, pc, kVsOpPopValue);
                Emit(pop ? VsStepOp::kStoreLocalPop : VsStepOp::kStoreLocal, pop ? pc + 5 : pc + 4,
                    pop ? 4 : 3)
                    .a
                    = slot;
                After();
                return pop ? pc + 5 : pc + 4;
            }
            return Words(pc, 0, false);
        case kVsProcGetMember:
            return Fixed(pc, pc + 2, VsStepOp::kGetMember, 1, 0);
        case kVsProcToObject:
            return Fixed(pc, pc + 2, VsStepOp::kToObject, 1, 0);
        case kVsProcCall:
            // opcall call; jumpsub with the frame's words elided before the receiver.
            if (!m_elided.empty() && Is(pc + 2, pc, kOpJumpSub)) {
                Begin(pc);
                const CodeWord words = m_elided.back();
                if (words >= 0 && words <= INT32_MAX) {
                    m_elided.pop_back();
                    Emit(VsStepOp::kCallJump, pc + 3, 2).a = static_cast<int32_t>(words);
                    After();
                    return pc + 3;
                }
            }
            // The call pushes a word of its own above the elided ones.
            return Words(pc, -1, false);
        case kVsProcPropertyCount:
        case kVsProcSetMember:
        case kVsProcNewObject:
        case kVsProcWithBegin:
        case kVsProcWithEnd:
            return Words(pc, 0, false);
        case kVsProcUnary:
        case kVsProcBinary:
        case kVsProcArguments:
        case kVsProcRelease:
        case kVsProcNative:
            return Words(pc, 1, false);
        default:
            return Words(pc, -1, false);
        }
    }

    const CodeWord* m_words;
    int32_t m_count;
    int32_t m_complete = 0;
    std::vector<bool> m_start;
    std::vector<bool> m_label;
    VsDecodedCode m_out;
    // Words pushed by push instructions that no step has put on the word stack yet.
    std::vector<CodeWord> m_elided;
    // Pure instructions waiting for the step they begin.
    int32_t m_pendingCost = 0;
    int32_t m_pendingBegin = 0;
    std::vector<CodeWord> m_pendingElided;
    // Steps from here on may be joined: no branch lands among them.
    std::size_t m_blockStart = 0;
};

} // namespace

VsDecodedCode VsDecode(const CodeBuffer& code)
{
    return Decoder(code).Run();
}

} // namespace orbisk
