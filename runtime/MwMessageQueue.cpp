/*
 * Keeps messages in a ring under a lock, while a semaphore counts the stored ones and makes the
 * consumer wait for them. Each stored message carries one reference, which passes to the thread
 * that takes it or is dropped by the destructor. Closing stops neither pushes nor pops: it fails
 * the synchronous requests in the ring, and a flag makes later pushes fail theirs.
 */
#include "runtime/MwMessageQueue.h"

#include "runtime/MwSyncRequest.h"

#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kInitialCapacity = 128;
constexpr int kMaxQueued = 0x7FFFFFFF;

void FailIfRequest(MwMessage* message)
{
    if (MwSyncRequest* request = As<MwSyncRequest>(message))
        request->Fail();
}

} // namespace

MwMessageQueue::MwMessageQueue()
    : m_ring(kInitialCapacity, RingBuffer<MwMessage>::GrowMode::kFactor, 2.0)
    , m_semaphore(0, kMaxQueued)
{
}

MwMessageQueue::~MwMessageQueue()
{
    m_semaphore.Close();
    std::vector<MwMessage*> left;
    {
        ScopedLock lock(m_lock);
        left.reserve(m_ring.Count());
        while (!m_ring.IsEmpty())
            left.push_back(m_ring.Pop());
    }
    // Outside the lock: a message's destruction may post elsewhere.
    for (MwMessage* message : left) {
        // A request that Close already failed ignores this second failure, since only its first
        // answer counts.
        FailIfRequest(message);
        message->Release();
    }
}

void MwMessageQueue::Push(MwMessage* message)
{
    m_pushed.fetch_add(1, std::memory_order_acq_rel);
    message->AddRef();
    bool stored;
    bool closed;
    {
        ScopedLock lock(m_lock);
        stored = m_ring.Push(message);
        // Read under the same lock as the store, so that no request slips past Close: either Close
        // finds it in the ring, or this push sees the flag.
        closed = m_closed;
    }
    // Counted once stored, outside the lock: a consumer woken here takes the message at once
    // instead of waiting for the lock that the poster still holds.
    if (stored)
        m_semaphore.Release(1);
    if (!stored || closed)
        FailIfRequest(message);
    if (!stored)
        message->Release();
}

MwMessage* MwMessageQueue::TakeOldest()
{
    ScopedLock lock(m_lock);
    if (m_ring.IsEmpty())
        return nullptr;
    ++m_taken;
    return m_ring.Pop();
}

MwMessage* MwMessageQueue::Pop(bool pump)
{
    if (!m_semaphore.Wait(pump))
        return nullptr;
    return TakeOldest();
}

MwMessage* MwMessageQueue::TryPop(uint32_t milliseconds, bool pump)
{
    if (!m_semaphore.WaitTimeout(milliseconds, pump))
        return nullptr;
    return TakeOldest();
}

int32_t MwMessageQueue::Count() const
{
    ScopedLock lock(m_lock);
    return m_ring.Count();
}

void MwMessageQueue::Close()
{
    std::vector<MwMessage*> requests;
    {
        ScopedLock lock(m_lock);
        m_closed = true;
        for (int32_t i = 0; i < m_ring.Count(); ++i) {
            if (IsA<MwSyncRequest>(m_ring.At(i))) {
                requests.push_back(m_ring.At(i));
                // The request stays in the ring, so the consumer may take and release it once the
                // lock is dropped; this reference keeps it alive until it is failed.
                requests.back()->AddRef();
            }
        }
    }
    for (MwMessage* request : requests) {
        FailIfRequest(request);
        request->Release();
    }
}

bool MwMessageQueue::IsClosed() const
{
    ScopedLock lock(m_lock);
    return m_closed;
}

} // namespace orbisk
