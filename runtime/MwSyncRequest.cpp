/*
 * Settles two races with atomic exchanges: which answer counts, and whether the receiver claims a
 * request before its poster gives it up.
 */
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

void MwSyncRequest::WaitForAnswer(bool pump)
{
    if (m_answerBudget == kInfiniteWait) {
        m_event.Wait(pump);
        return;
    }
    if (m_event.WaitTimeout(m_answerBudget, pump))
        return;
    Hand waiting = Hand::kWaiting;
    if (m_hand.compare_exchange_strong(waiting, Hand::kGivenUp, std::memory_order_acq_rel)) {
        Fail();
        return;
    }
    m_event.Wait(pump);
}

bool MwSyncRequest::Claim()
{
    Hand waiting = Hand::kWaiting;
    // A failed exchange writes the value it found into the local, so claiming twice still answers
    // true and only kGivenUp gives false.
    return m_hand.compare_exchange_strong(waiting, Hand::kClaimed, std::memory_order_acq_rel)
        || waiting == Hand::kClaimed;
}

} // namespace orbisk
