/*
 * Stores bytecode in one array that grows on demand. Append and SetAt both go through Reserve
 * before they write, so no write lands beyond the capacity. The count is where the next Append
 * goes, while the extent marks the end of the highest write and bounds reads. The Emit methods
 * append an opcode, followed by its operand if they take one.
 */
#include "core/CodeBuffer.h"

#include "core/Assert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace orbisk {

CodeBuffer::CodeBuffer(int32_t capacity, float factor)
    : m_capacity(std::max(capacity, 1))
    , m_factor(factor)
{
    m_words.reset(static_cast<CodeWord*>(std::malloc(sizeof(CodeWord) * std::size_t(m_capacity))));
    if (!m_words)
        throw std::bad_alloc();
}

CodeBuffer::~CodeBuffer() = default;

void CodeBuffer::Reserve(int64_t index)
{
    if (index < m_capacity)
        return;
    // Index INT_MAX would need one word more than the 32-bit capacity can express, and the loop
    // below, capped at INT_MAX, would never end.
    if (index >= INT_MAX)
        throw std::bad_alloc();
    int64_t capacity = m_capacity;
    // With capacity 4, factor 1.5 and index 9, this goes 4, 6, 9, 13.
    while (capacity <= index) {
        // A factor of 1 or less would never get there: grow by at least one word.
        const auto grown = static_cast<int64_t>(static_cast<double>(capacity) * m_factor);
        capacity = std::min<int64_t>(std::max(grown, capacity + 1), INT_MAX);
    }
    // realloc moves the pages of a large buffer instead of copying them into fresh ones.
    void* words
        = std::realloc(m_words.get(), sizeof(CodeWord) * static_cast<std::size_t>(capacity));
    if (!words)
        throw std::bad_alloc();
    // realloc has already disposed of the old block, so ownership is dropped without freeing it.
    // When realloc fails, the old block is still owned and intact.
    static_cast<void>(m_words.release());
    m_words.reset(static_cast<CodeWord*>(words));
    m_capacity = static_cast<int32_t>(capacity);
}

void CodeBuffer::Append(CodeWord word)
{
    Reserve(m_count);
    m_words[m_count++] = word;
    m_extent = std::max(m_extent, m_count);
}

void CodeBuffer::SetAt(int32_t index, CodeWord word)
{
    ORBISK_ASSERT(index >= 0 && "code index below the start");
    Reserve(index);
    m_words[index] = word;
    // Writing index 5 of an empty buffer gives extent 6 but count 0, so the next Append still
    // fills word 0.
    m_extent = std::max(m_extent, index + 1);
}

void CodeBuffer::Clear()
{
    m_count = 0;
    m_extent = 0;
}

CodeWord CodeBuffer::GetAt(int32_t index) const
{
    ORBISK_ASSERT(index >= 0 && index < m_extent && "code index out of range");
    return m_words[index];
}

void CodeBuffer::EmitPush(CodeWord word)
{
    Append(kOpPush);
    Append(word);
}

void CodeBuffer::EmitJumpSub()
{
    Append(kOpJumpSub);
}

void CodeBuffer::EmitJump()
{
    Append(kOpBranch);
}

void CodeBuffer::EmitReturn()
{
    Append(kOpReturn);
}

void CodeBuffer::EmitFLoad()
{
    Append(kOpFLoad);
}

void CodeBuffer::EmitFStore()
{
    Append(kOpFStore);
}

void CodeBuffer::EmitAlloc(CodeWord count)
{
    Append(kOpAlloc);
    Append(count);
}

void CodeBuffer::EmitOpCall(CodeWord procedure)
{
    Append(kOpOpCall);
    Append(procedure);
}

void CodeBuffer::EmitNoop()
{
    Append(kOpNoop);
}

} // namespace orbisk
