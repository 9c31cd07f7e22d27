#pragma once

#include "platform/sys/RefPtr.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace orbisk {

// The bytes that work one maker handed on still holds where it waits to be handled: the events a
// script queued on other nodes, the lines it sent to the console. The maker counts them against
// its bound (GetBytes); whoever lets the work go gives them back, on any thread. A count with a
// parent adds to the parent too, so that a bound over several makers sees them all. A count of
// one piece of work (a host's request and its place among those waiting) may be made of a class
// of its own, whose destructor runs once the last share of it has gone.
class HeldByteCount {
public:
    explicit HeldByteCount(HeldByteCount* parent = nullptr)
        : m_parent(parent)
    {
    }
    HeldByteCount(const HeldByteCount&) = delete;
    HeldByteCount& operator=(const HeldByteCount&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int64_t GetBytes() const { return m_bytes.load(); }
    void Add(int64_t bytes)
    {
        for (HeldByteCount* count = this; count; count = count->m_parent.Get())
            count->m_bytes.fetch_add(bytes);
    }

protected:
    virtual ~HeldByteCount() = default;

private:
    std::atomic<int32_t> m_refCount { 0 };
    std::atomic<int64_t> m_bytes { 0 };
    RefPtr<HeldByteCount> m_parent;
};

// A share of a HeldByteCount, given back when the holder goes. Moves, never copies.
class HeldBytes {
public:
    HeldBytes() = default;
    HeldBytes(HeldByteCount& count, int64_t bytes)
        : m_count(&count)
        , m_bytes(bytes)
    {
        count.Add(bytes);
    }
    HeldBytes(HeldBytes&& other) noexcept
        : m_count(std::move(other.m_count))
        , m_bytes(std::exchange(other.m_bytes, 0))
    {
    }
    HeldBytes& operator=(HeldBytes&& other) noexcept
    {
        HeldBytes taken(std::move(other));
        std::swap(m_count, taken.m_count);
        std::swap(m_bytes, taken.m_bytes);
        return *this;
    }
    ~HeldBytes()
    {
        if (m_count)
            m_count->Add(-m_bytes);
    }

    int64_t GetBytes() const { return m_bytes; }

private:
    RefPtr<HeldByteCount> m_count;
    int64_t m_bytes = 0;
};

} // namespace orbisk
