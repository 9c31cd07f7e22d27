#pragma once

#include "core/TypeId.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

// The root of everything that travels between engine components: a type identity and an atomic
// reference count. A new object starts at 0; its first holder takes the first reference, and the
// thread that drops the last one destroys it. Any thread.
class MwObject {
    ORBISK_ROOT_TYPE(MwObject)

    MwObject() = default;
    virtual ~MwObject() = default;
    MwObject(const MwObject&) = delete;
    MwObject& operator=(const MwObject&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // For tests and assertions only: the count may change at any moment on another thread.
    int32_t RefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_refCount { 0 };
};

} // namespace orbisk
