#include "runtime/MwSyncRequest.h"

namespace orbisk {

void MwSyncRequest::Answer(MwMessage* reply)
{
    if (m_answered.exchange(true, std::memory_order_acq_rel))
        return;
    m_reply = reply;
    m_event.Set();
}

} // namespace orbisk
