#pragma once

#include <cstddef>
#include <utility>

namespace orbisk {

// Holds one reference to any type with AddRef and Release: nodes, messages, retained-mode
// objects, COM-style objects. A new object starts at a count of 0 and its first holder takes the
// first reference.
template <typename T> class RefPtr {
public:
    RefPtr(T* object = nullptr)
        : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    RefPtr(const RefPtr& other)
        : RefPtr(other.m_object)
    {
    }
    template <typename U>
    RefPtr(const RefPtr<U>& other)
        : RefPtr(other.Get())
    {
    }
    RefPtr(RefPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template <typename U>
    RefPtr(RefPtr<U>&& other) noexcept
        : m_object(other.Detach())
    {
    }
    ~RefPtr()
    {
        if (m_object)
            m_object->Release();
    }

    // Copy, then swap: assigning the object already held never frees it.
    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static RefPtr Adopt(T* alreadyCounted)
    {
        RefPtr result;
        result.m_object = alreadyCounted;
        return result;
    }

    // Gives the held reference to the caller.
    T* Detach() { return std::exchange(m_object, nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.m_object == b.m_object; }
    friend bool operator==(const RefPtr& a, const T* b) { return a.m_object == b; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.m_object == nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace orbisk
