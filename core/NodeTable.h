#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace orbisk {

class Node;

// Nodes to small numbers, for the writers of text that meet every node of a scene: one array of
// slots with open addressing, in place of a heap block per node. Nothing is ever removed.
class NodeTable {
public:
    // The number stored for node; -1 when the table does not hold it.
    int32_t Find(const Node* node) const
    {
        if (m_count == 0 || !node)
            return -1;
        for (std::size_t i = SlotOf(node);; i = (i + 1) & m_mask) {
            const Slot& slot = Slots()[i];
            if (slot.node == node)
                return slot.number;
            if (!slot.node)
                return -1;
        }
    }

    // Stores number for node unless the table holds node already; returns the number held for
    // it and whether it was new. node must not be null.
    std::pair<int32_t, bool> Insert(const Node* node, int32_t number)
    {
        // At most 70% full: a probe then seldom passes more than a few slots.
        if ((m_count + 1) * 10 > Capacity() * 7)
            Grow();
        for (std::size_t i = SlotOf(node);; i = (i + 1) & m_mask) {
            Slot& slot = Slots()[i];
            if (slot.node == node)
                return { slot.number, false };
            if (!slot.node) {
                slot = { node, number };
                ++m_count;
                return { number, true };
            }
        }
    }

    std::size_t Size() const { return m_count; }

private:
    struct Slot {
        const Node* node;
        int32_t number;
    };

    std::size_t Capacity() const { return m_slots ? m_mask + 1 : 0; }
    // m_slots as an array.
    const Slot* Slots() const { return m_slots.get(); }
    Slot* Slots() { return m_slots.get(); }

    std::size_t SlotOf(const Node* node) const
    {
        // Fibonacci hashing: nodes lie at multiples of their alignment, the product's high bits
        // spread them over the table.
        const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node) >> 3);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }

    void Grow()
    {
        const std::size_t oldCapacity = Capacity();
        const std::size_t capacity = oldCapacity ? oldCapacity * 2 : 64;
        SlotArray old = std::move(m_slots);
        // Zeroed by calloc: a large block comes zeroed from the system without a pass over it.
        m_slots.reset(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
        if (!m_slots)
            throw std::bad_alloc();
        m_mask = capacity - 1;
        m_shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
        for (std::size_t k = 0; k < oldCapacity; ++k) {
            const Slot& slot = old.get()[k];
            if (!slot.node)
                continue;
            std::size_t i = SlotOf(slot.node);
            while (Slots()[i].node)
                i = (i + 1) & m_mask;
            Slots()[i] = slot;
        }
    }

    struct Free {
        void operator()(Slot* slots) const { std::free(slots); }
    };
    using SlotArray = std::unique_ptr<Slot, Free>;

    SlotArray m_slots;
    std::size_t m_mask = 0;
    int m_shift = 64;
    std::size_t m_count = 0;
};

} // namespace orbisk
