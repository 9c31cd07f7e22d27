#include "platform/rm/RmObject.h"

#include <algorithm>

namespace orbisk {

uint32_t RmObject::Release()
{
    uint32_t remaining = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
        // Callbacks first, while the object is still whole: they may read its application data.
        // The count held meanwhile lets a callback take and drop a reference without a second
        // destruction.
        m_refCount.store(1, std::memory_order_relaxed);
        auto callbacks = std::move(m_destroyCallbacks);
        for (auto& [callback, argument] : callbacks)
            callback(this, argument);
        delete this;
    }
    return remaining;
}

RmObject::~RmObject() = default;

RmResult RmObject::AddDestroyCallback(RmDestroyCallback callback, void* argument)
{
    if (!callback)
        return kRmErrBadValue;
    m_destroyCallbacks.emplace_back(callback, argument);
    return kRmOk;
}

RmResult RmObject::DeleteDestroyCallback(RmDestroyCallback callback, void* argument)
{
    auto found = std::find(
        m_destroyCallbacks.begin(), m_destroyCallbacks.end(), std::make_pair(callback, argument));
    if (found == m_destroyCallbacks.end())
        return kRmErrNotFound;
    m_destroyCallbacks.erase(found);
    return kRmOk;
}

} // namespace orbisk
