#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace orbisk {

// One word of the stack bytecode: an opcode, an operand, or an address (of a node type, a DEF
// entry, a constant value, another code buffer). Pointer-sized, so addresses travel whole.
using CodeWord = intptr_t;

enum Opcode : CodeWord {
    kOpPush = 0,
    kOpPop = 1,
    kOpJumpSub = 2,
    kOpBranchIfZero = 3,
    kOpBranch = 4,
    kOpReturn = 5,
    kOpLoad = 6,
    kOpStore = 7,
    kOpFLoad = 8,
    kOpFStore = 9,
    kOpDup = 10,
    kOpExchange = 11,
    kOpAlloc = 12,
    kOpOpCall = 13,
    kOpHalt = 14,
    kOpStoreResult = 15,
    kOpLoadResult = 16,
    kOpNoop = 17,
};

// The byte offset of a local slot from the frame pointer.
constexpr CodeWord FrameOffset(int32_t slot)
{
    return static_cast<CodeWord>(slot) * static_cast<CodeWord>(sizeof(CodeWord));
}

// A growable array of code words, written append-only by a compiler and afterwards only read.
// Written on one thread; after that any number of machines may run it at once.
class CodeBuffer {
public:
    // capacity words to start with; the capacity is multiplied by factor when it runs out.
    explicit CodeBuffer(int32_t capacity, float factor);
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;
    virtual ~CodeBuffer();

    void Append(CodeWord word);
    // Overwrites the word at index (growing the array when needed) without changing the count;
    // for back-patching.
    void SetAt(int32_t index, CodeWord word);
    // Forgets every word and keeps the capacity, for code that is written again after it ran.
    void Clear();

    void EmitPush(CodeWord word);
    void EmitJumpSub();
    // The caller appends the offset.
    void EmitJump();
    void EmitReturn();
    void EmitFLoad();
    void EmitFStore();
    void EmitAlloc(CodeWord count);
    void EmitOpCall(CodeWord procedure);
    void EmitNoop();

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    const CodeWord* GetWords() const { return m_words.get(); }
    CodeWord GetAt(int32_t index) const;

private:
    void Reserve(int64_t index);

    struct FreeWords {
        void operator()(CodeWord* words) const { std::free(words); }
    };

    // Grown with realloc and never zeroed, since a large world's code runs to millions of words;
    // only the first m_extent words were ever written.
    std::unique_ptr<CodeWord[], FreeWords> m_words;
    int32_t m_capacity = 0;
    float m_factor;
    int32_t m_count = 0;
    int32_t m_extent = 0;
};

} // namespace orbisk
