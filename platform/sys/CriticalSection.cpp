/*
 * Wraps a recursive mutex: a thread that locks it twice must unlock it twice, which ScopedLock
 * pairs by scope.
 */
#include "platform/sys/CriticalSection.h"

namespace orbisk {

void CriticalSection::Lock()
{
    m_mutex.lock();
}

void CriticalSection::Unlock()
{
    m_mutex.unlock();
}

ScopedLock::ScopedLock(CriticalSection& section)
    : m_section(section)
{
    m_section.Lock();
}

ScopedLock::~ScopedLock()
{
    m_section.Unlock();
}

} // namespace orbisk
