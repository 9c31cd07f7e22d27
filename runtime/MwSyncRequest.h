#pragma once

#include "platform/sys/SyncHandle.h"
#include "runtime/MwMessage.h"

#include <atomic>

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

    bool IsAnswered() const { return m_answered.load(std::memory_order_acquire); }

    // Valid once the event is set.
    MwMessage* GetReply() const { return m_reply.Get(); }
    // The answer handed to the poster, once the event is set: the request no longer holds it, so
    // whatever the answer holds (a world's new nodes) goes with the poster's reference on the
    // poster's thread, never with the receiver's last reference to the request on its own.
    RefPtr<MwMessage> TakeReply() { return std::move(m_reply); }
    WaitableEvent& GetEvent() { return m_event; }

private:
    RefPtr<MwMessage> m_reply;
    WaitableEvent m_event;
    std::atomic<bool> m_answered { false };
};

} // namespace orbisk
