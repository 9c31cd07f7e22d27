#include "runtime/MwSyncRequest.h"

namespace orbisk {

void MwSyncRequest::Answer(MwMessage* reply)
{
    if (m_answered.exchange(true, std::memory_order_acq_rel)) {
        // Held and dropped, so that an answer nobody else holds is freed rather than lost.
        RefPtr<MwMessage> refused(reply);
        return;
    }
    m_reply = reply;
    m_event.Set();
}

} // namespace orbisk
