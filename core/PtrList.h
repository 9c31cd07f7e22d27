#pragma once

#include <cstdint>
#include <utility>

namespace orbisk {

// A doubly linked list of pointers. Used by value inside its owner; cells never own their items.
// Derived lists may compare items by something other than identity (Compare answers non-zero
// when two items differ). Not locked: the owner guards it.
template <typename T> class PtrList {
public:
    struct Cell {
        T* item;
        Cell* previous;
        Cell* next;
    };

    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    virtual ~PtrList() { Clear(); }

    virtual int Compare(const T* a, const T* b) const { return a != b; }

    // Links a new cell between two neighbouring cells: a null previous makes it the head, a null
    // next the tail.
    Cell* InsertBetween(T* item, Cell* previous, Cell* next)
    {
        Cell* cell = new Cell { item, previous, next };
        if (previous)
            previous->next = cell;
        else
            m_head = cell;
        if (next)
            next->previous = cell;
        else
            m_tail = cell;
        ++m_count;
        return cell;
    }

    Cell* Append(T* item) { return InsertBetween(item, m_tail, nullptr); }

    // Pushes on the front, as bind stacks and newest-first lists do; a null item is ignored.
    Cell* PushFront(T* item) { return item ? InsertBetween(item, nullptr, m_head) : nullptr; }

    // Unlinks and frees one cell of this list.
    void RemoveCell(Cell* cell)
    {
        if (cell->previous)
            cell->previous->next = cell->next;
        else
            m_head = cell->next;
        if (cell->next)
            cell->next->previous = cell->previous;
        else
            m_tail = cell->previous;
        --m_count;
        delete cell;
    }

    // Removes the first cell, from the head, whose item compares equal; false when there is none.
    bool Remove(const T* item)
    {
        Cell* cell = Find(item);
        if (!cell)
            return false;
        RemoveCell(cell);
        return true;
    }

    // Removes every cell whose item compares equal; answers how many went.
    int32_t RemoveAll(const T* item)
    {
        int32_t removed = 0;
        for (Cell* cell = m_head; cell;) {
            Cell* next = cell->next;
            if (Compare(cell->item, item) == 0) {
                RemoveCell(cell);
                ++removed;
            }
            cell = next;
        }
        return removed;
    }

    Cell* Find(const T* item) const
    {
        for (Cell* cell = m_head; cell; cell = cell->next) {
            if (Compare(cell->item, item) == 0)
                return cell;
        }
        return nullptr;
    }
    bool Contains(const T* item) const { return Find(item) != nullptr; }

    void Clear()
    {
        for (Cell* cell = m_head; cell;)
            delete std::exchange(cell, cell->next);
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
    }

    T* Front() const { return m_head ? m_head->item : nullptr; }
    T* Back() const { return m_tail ? m_tail->item : nullptr; }
    Cell* Head() const { return m_head; }
    Cell* Tail() const { return m_tail; }
    int32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Walks the items from the head. Removing the current item while walking is not allowed:
    // walk the cells and take the next cell first for that.
    class Iterator {
    public:
        explicit Iterator(Cell* cell)
            : m_cell(cell)
        {
        }
        T* operator*() const { return m_cell->item; }
        Iterator& operator++()
        {
            m_cell = m_cell->next;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_cell == other.m_cell; }

    private:
        Cell* m_cell;
    };
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    Cell* m_head = nullptr;
    Cell* m_tail = nullptr;
    int32_t m_count = 0;
};

} // namespace orbisk
