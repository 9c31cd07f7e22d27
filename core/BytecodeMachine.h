#pragma once

#include "core/CodeBuffer.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisk {

class SceneOps;

// Runs stack bytecode: a word stack, a frame pointer, a stack of call frames and a result
// register. Procedure calls ("opcall") go to the procedure handler, a SceneOps unless a derived
// machine replaces it. A machine belongs to the thread that runs it; several machines may run the
// same code at once.
class BytecodeMachine {
public:
    // The stack and the call frames grow as a run needs them, up to these limits. Every call
    // (a PROTO instance) and nearly every local (a node or a node value) stands for a node, so
    // only code that makes more nodes than SceneOps allows a run can reach them.
    static constexpr int32_t kMaxStackWords = 8 * 1024 * 1024;
    static constexpr int32_t kMaxFrames = 1024 * 1024;
    // What every word of an "alloc" starts as.
    static constexpr CodeWord kFillPattern = static_cast<CodeWord>(0xDEDEDEDEDEDEDEDEull);

    BytecodeMachine();
    BytecodeMachine(const BytecodeMachine&) = delete;
    BytecodeMachine& operator=(const BytecodeMachine&) = delete;
    virtual ~BytecodeMachine();

    // The URL that new nodes get as their source.
    void SetBaseUrl(Url* url) { m_baseUrl = url; }
    Url* GetBaseUrl() const { return m_baseUrl.Get(); }

    // Runs from address until a step ends the run and answers the run's result; null runs a lone
    // "halt". Every run begins a new frame 0 at the current stack and frame pointers.
    CodeWord Run(const CodeWord* address);
    // Runs a buffer from its first word. Leaving a buffer's words, by running off its end or by a
    // branch, counts as "return"; an empty buffer answers 0.
    CodeWord Run(const CodeBuffer& code);

    // Executes one instruction whose opcode was already fetched. Answers false to end the run,
    // with its result in result.
    virtual bool Step(CodeWord opcode, CodeWord& result);

    // A push beyond the stack and a pop from an empty stack end the run with result 0.
    bool Push(CodeWord word)
    {
        if (m_stackPointer < m_stackCapacity) {
            m_stack[m_stackPointer++] = word;
            return true;
        }
        return PushGrowing(word);
    }
    CodeWord Pop()
    {
        if (m_stackPointer > 0)
            return m_stack[--m_stackPointer];
        Fail();
        return 0;
    }
    CodeWord Top() const;
    void SetTop(CodeWord word);
    // count words of the fill pattern.
    bool PushFill(CodeWord count);
    // Words on the stack.
    int32_t GetDepth() const { return m_stackPointer; }

    // Ends the run with result 0 after the current step: the code asked for something the
    // machine cannot do. reason, a static text, says which limit was reached; the first one given
    // stays until the next run.
    void Fail(const char* reason = nullptr);
    // Why the last run ended with Fail: its reason, or empty when none was given (or the run did
    // not fail).
    std::string_view GetFailure() const { return m_failure ? m_failure : ""; }
    bool LastRunFailed() const { return m_lastRunFailed; }

    SceneOps& GetOps() { return *m_ops; }

protected:
    void SetOps(std::unique_ptr<SceneOps> ops);
    // The word after the opcode; a buffer that ends there ends the run with result 0.
    CodeWord FetchOperand();

    // For a derived machine with a run loop of its own: one instruction of this machine's (not
    // jumpsub or return) at pc, in code that runs from begin to end (both null: unbounded). pc
    // moves past its operands or to its branch target. Answers false when the instruction ends
    // the run; TakeFailure then tells whether it, or any step since the last call, failed.
    bool StepAt(CodeWord opcode, const CodeWord*& pc, const CodeWord* begin, const CodeWord* end,
        CodeWord& result);
    bool TakeFailure() { return std::exchange(m_failed, false); }
    // Drops words above depth.
    void DropTo(int32_t depth) { m_stackPointer = std::min(m_stackPointer, std::max(depth, 0)); }

private:
    struct Frame {
        int32_t base = 0;
        int32_t framePointer = 0;
        const CodeWord* returnAddress = nullptr;
        // The caller's buffer; an unbounded run has no end.
        const CodeWord* codeBegin = nullptr;
        const CodeWord* codeEnd = nullptr;
    };

    bool InCode(const CodeWord* address) const
    {
        return !m_codeEnd || (address >= m_codeBegin && address < m_codeEnd);
    }

    CodeWord RunFrom(const CodeWord* address);
    // The stack index of a frame offset (bytes), or -1 when it is not a word below the top.
    int32_t LocalIndex(CodeWord offset) const;
    // Room for count more words; false (the run failed) beyond the limit.
    bool Reserve(int64_t count);
    bool PushGrowing(CodeWord word);
    bool JumpSub();
    bool Return(CodeWord& result);

    const CodeWord* m_programCounter;
    const CodeWord* m_codeBegin = nullptr;
    const CodeWord* m_codeEnd = nullptr;
    int32_t m_stackPointer = 0;
    int32_t m_framePointer = 0;
    // Grown by doubling as a run needs it; a machine starts small, since it is made per run.
    std::unique_ptr<CodeWord[]> m_stack;
    int32_t m_stackCapacity = 0;
    std::vector<Frame> m_frames;
    int32_t m_frameCount = 0;
    CodeWord m_resultRegister = 0;
    std::unique_ptr<SceneOps> m_ops;
    RefPtr<Url> m_baseUrl;
    bool m_failed = false;
    bool m_lastRunFailed = false;
    const char* m_failure = nullptr;
};

} // namespace orbisk
