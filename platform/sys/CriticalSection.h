#pragma once

#include <mutex>

namespace orbisk {

// A recursive lock: the owning thread may enter again (the browser thread relies on this while it
// holds the instance lock). Any thread.
class CriticalSection {
public:
    CriticalSection() = default;
    virtual ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock();
    void Unlock();

private:
    std::recursive_mutex m_mutex;
};

// Holds a CriticalSection for the lifetime of the scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace orbisk
