#pragma once

#include "core/Assert.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace orbisk {

// A growable ring of pointers, first in first out, also usable as a stack from its newest end.
// Used by value inside its owner; it never owns the items. Not locked: the owner guards it.
template <typename T> class RingBuffer {
public:
    enum class GrowMode { kFixed = 0, kStep = 1, kFactor = 2 };

    RingBuffer() = default;
    RingBuffer(int32_t capacity, GrowMode mode, double growth) { Init(capacity, mode, growth); }
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Growth is the slot step in kStep mode and the factor in kFactor mode.
    void Init(int32_t capacity, GrowMode mode, double growth)
    {
        m_capacity = capacity > 0 ? capacity : 0;
        m_mode = mode;
        m_step = mode == GrowMode::kStep && growth >= 1 ? static_cast<int32_t>(
                     growth < static_cast<double>(kMaxCapacity) ? growth : kMaxCapacity)
                                                        : 0;
        m_factor = mode == GrowMode::kFactor ? static_cast<float>(growth) : 0.0f;
        m_items = m_capacity > 0 ? std::make_unique<T*[]>(m_capacity) : nullptr;
        m_count = 0;
        m_read = 0;
        m_write = m_capacity - 1;
    }

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Appends at the newest end. False only when the ring is full and cannot grow (a fixed ring,
    // or the largest capacity reached); the ring is then unchanged.
    [[nodiscard]] bool Push(T* item)
    {
        if (m_count + 1 >= m_capacity && m_mode != GrowMode::kFixed)
            Grow();
        if (m_count >= m_capacity)
            return false;
        m_write = m_write + 1 == m_capacity ? 0 : m_write + 1;
        m_items[m_write] = item;
        ++m_count;
        return true;
    }

    // Takes the oldest item; null when empty (items themselves may be null too: check Count).
    T* Pop()
    {
        if (m_count == 0)
            return nullptr;
        T* item = m_items[m_read];
        m_read = m_read + 1 == m_capacity ? 0 : m_read + 1;
        --m_count;
        return item;
    }

    // Takes the newest item, for rings used as stacks; null when empty.
    T* PopNewest()
    {
        if (m_count == 0)
            return nullptr;
        T* item = m_items[m_write];
        m_write = m_write == 0 ? m_capacity - 1 : m_write - 1;
        --m_count;
        return item;
    }

    T* Oldest() const { return m_count ? m_items[m_read] : nullptr; }
    T* Newest() const { return m_count ? m_items[m_write] : nullptr; }

    // The index-th item counted from the oldest; assignable so that entries can be nulled in place.
    T*& At(int32_t index)
    {
        ORBISK_ASSERT(index >= 0 && index < m_count && "ring index out of range");
        return m_items[Slot(index)];
    }
    T* At(int32_t index) const
    {
        ORBISK_ASSERT(index >= 0 && index < m_count && "ring index out of range");
        return m_items[Slot(index)];
    }

    // Forgets every item without touching them; keeps the capacity.
    void Clear()
    {
        m_count = 0;
        m_read = 0;
        m_write = m_capacity - 1;
    }

    // Re-packs the items in queue order, oldest first, into a larger array.
    bool Grow()
    {
        if (m_mode == GrowMode::kFixed)
            return false;
        int64_t wanted = m_capacity;
        if (m_mode == GrowMode::kStep)
            wanted += m_step;
        else {
            double grown = static_cast<double>(m_capacity) * m_factor;
            wanted = grown >= static_cast<double>(kMaxCapacity) ? kMaxCapacity
                : grown > 0                                     ? static_cast<int64_t>(grown)
                                                                : 0;
        }
        // A step or factor that does not grow (or a zero capacity) still has to make room.
        if (wanted < static_cast<int64_t>(m_count) + 2)
            wanted = static_cast<int64_t>(m_count) + 2;
        if (wanted > kMaxCapacity)
            wanted = kMaxCapacity;
        if (wanted <= m_capacity)
            return false;

        auto items = std::make_unique<T*[]>(static_cast<size_t>(wanted));
        for (int32_t i = 0; i < m_count; ++i)
            items[i] = m_items[Slot(i)];
        m_items = std::move(items);
        m_capacity = static_cast<int32_t>(wanted);
        m_read = 0;
        m_write = m_count ? m_count - 1 : m_capacity - 1;
        return true;
    }

private:
    static constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

    int32_t Slot(int32_t index) const
    {
        int64_t slot = static_cast<int64_t>(m_read) + index;
        return static_cast<int32_t>(slot >= m_capacity ? slot - m_capacity : slot);
    }

    int32_t m_capacity = 0;
    GrowMode m_mode = GrowMode::kFixed;
    std::unique_ptr<T*[]> m_items;
    int32_t m_count = 0;
    int32_t m_read = 0;
    int32_t m_write = -1;
    int32_t m_step = 0;
    float m_factor = 0.0f;
};

} // namespace orbisk
