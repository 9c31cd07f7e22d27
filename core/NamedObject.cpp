/*
 * Lifetime is by reference count, which starts at 0: a holder must call AddRef before its Release.
 */
#include "core/NamedObject.h"

#include "core/Assert.h"
#include "core/String.h"

namespace orbisk {

NamedObject::NamedObject(const char* name)
{
    if (name && *name)
        m_name = DuplicateString(name);
}

NamedObject::~NamedObject() = default;

void NamedObject::AddRef()
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void NamedObject::Release()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    const int32_t previous = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ORBISK_ASSERT(previous > 0 && "released more often than referenced");
    if (previous == 1)
        delete this;
}

void NamedObject::SetName(const char* text)
{
    if (text && *text)
        m_name = DuplicateString(text);
}

} // namespace orbisk
