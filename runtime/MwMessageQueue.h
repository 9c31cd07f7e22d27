#pragma once

#include "core/RingBuffer.h"
#include "platform/sys/CriticalSection.h"
#include "platform/sys/SyncHandle.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

class MwMessage;

// The queue of one component: any thread pushes, only the component's thread (for the UI-side
// component, the UI thread) pops. The lock is a leaf lock; the semaphore counts the messages and
// is released after the item is stored, so a woken consumer always finds it.
class MwMessageQueue {
public:
    MwMessageQueue();
    // Releases every message still queued; synchronous requests among them are failed first.
    ~MwMessageQueue();
    MwMessageQueue(const MwMessageQueue&) = delete;
    MwMessageQueue& operator=(const MwMessageQueue&) = delete;

    // Takes a reference to the message and appends it. After Close, a synchronous request is
    // failed at once (it stays queued until the queue goes, like every late message).
    void Push(MwMessage* message);

    // The oldest message, waiting without a time-out; the caller takes over the queue's
    // reference. Null only when the queue is being destroyed.
    MwMessage* Pop(bool pump);

    // The same with a time-out; null when none arrived in time.
    MwMessage* TryPop(uint32_t milliseconds, bool pump);

    int32_t Count() const;
    // Messages pushed so far, counted before each is stored (so never fewer than were taken);
    // any thread.
    uint64_t PushedCount() const { return m_pushed.load(std::memory_order_acquire); }
    // Messages taken so far; the consumer's thread.
    uint64_t TakenCount() const { return m_taken; }

    // The component has quit: fails the synchronous requests still queued and every one that
    // comes later, so that no poster waits for ever.
    void Close();
    bool IsClosed() const;

private:
    MwMessage* TakeOldest();

    mutable CriticalSection m_lock;
    RingBuffer<MwMessage> m_ring;
    Semaphore m_semaphore;
    bool m_closed = false;
    std::atomic<uint64_t> m_pushed { 0 };
    uint64_t m_taken = 0;
};

} // namespace orbisk
