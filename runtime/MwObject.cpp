#include "runtime/MwObject.h"

namespace orbisk {

void MwObject::Release()
{
    // Acquire-release: the destroying thread must see every write made by the other holders.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace orbisk
