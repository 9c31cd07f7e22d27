#pragma once

#include "platform/sys/SyncHandle.h"
#include "runtime/MwMessage.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

// A message whose poster waits until the receiver has answered (MwComponent::PostAndWait). The
// answer is handed over through the event: written before it is set, read after the wait.
class MwSyncRequest : public MwMessage {
    ORBISK_TYPE(MwSyncRequest, MwMessage)

    MwSyncRequest() = default;
    MwSyncRequest(MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
    {
    }

    // Stores the answer (null is a valid answer: "no result") and wakes the poster. Only the first
    // answer counts: a request that was failed at its component's quit stays failed.
    void Answer(MwMessage* reply);

    // Wakes the poster with no answer: the request was dropped.
    void Fail() { Answer(nullptr); }

    // How long the poster waits for its answer before it gives the request up (kInfiniteWait: as
    // long as it takes). Set before the request is posted.
    void SetAnswerBudget(uint32_t milliseconds) { m_answerBudget = milliseconds; }
    // Poster: waits for the answer, pumping when asked, for at most the budget. A request its
    // receiver has not begun to handle by then is given up: it fails, and its receiver drops it
    // unhandled; one it has begun is waited for to its end, which is on its way.
    void WaitForAnswer(bool pump);
    // Receiver: whether to handle the request, which it then may at any later time; false for one
    // its poster gave up on, which is dropped unhandled.
    bool Claim();

    bool IsAnswered() const { return m_answered.load(std::memory_order_acquire); }

    // Valid once the event is set.
    MwMessage* GetReply() const { return m_reply.Get(); }
    // The answer handed to the poster, once the event is set: the request no longer holds it, so
    // whatever the answer holds (a world's new nodes) goes with the poster's reference on the
    // poster's thread, never with the receiver's last reference to the request on its own.
    RefPtr<MwMessage> TakeReply() { return std::move(m_reply); }
    WaitableEvent& GetEvent() { return m_event; }

private:
    enum class Hand : uint8_t { kWaiting, kClaimed, kGivenUp };

    RefPtr<MwMessage> m_reply;
    WaitableEvent m_event;
    std::atomic<bool> m_answered { false };
    uint32_t m_answerBudget = kInfiniteWait;
    std::atomic<Hand> m_hand { Hand::kWaiting };
};

} // namespace orbisk
