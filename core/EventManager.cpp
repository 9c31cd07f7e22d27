/*
 * Schedules one world's events through three rings of nodes: pending, outside and updates. Enter
 * and Take keep each node's manager pointer and entry count in line with those rings, and
 * RemoveNode blanks slots instead of closing gaps, so whoever takes an entry must expect null.
 * Time-dependent nodes live apart, in a list with a map of iterators into it. m_cause holds the
 * step being handled, and the functions that enter a step return the previous value for the caller
 * to restore.
 */
#include "core/EventManager.h"

#include "core/Assert.h"
#include "core/Event.h"
#include "core/Node.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace orbisk {

namespace {

constexpr int32_t kRingCapacity = 129;
constexpr int32_t kRingStep = 128;

// The first number given out is 1, since 0 stands for the frame's step. The counter is shared by
// all managers, and relaxed order is enough because only the number itself has to be unique.
uint64_t NextStep()
{
    static std::atomic<uint64_t> s_lastStep { 0 };
    return s_lastStep.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

EventManager::EventManager()
    : m_pending(kRingCapacity, RingBuffer<Node>::GrowMode::kStep, kRingStep)
    , m_updates(kRingCapacity, RingBuffer<Node>::GrowMode::kStep, kRingStep)
    , m_outside(kRingCapacity, RingBuffer<Node>::GrowMode::kStep, kRingStep)
{
    // Starting from the calendar time makes scene time count from 1970. UpdateTime also opens a
    // frame, which is closed again right after.
    m_stopwatch.Reset(static_cast<double>(std::time(nullptr)));
    UpdateTime();
    m_inFrame = false;
}

EventManager::~EventManager()
{
    // Pending nodes run first, since their handlers may still add to the other two rings. Those
    // are then emptied through Take, so that surviving nodes drop their pointer to this manager.
    if (!m_pending.IsEmpty())
        ProcessPendingNodes();
    while (!m_outside.IsEmpty())
        Take(m_outside);
    while (!m_updates.IsEmpty())
        Take(m_updates);
    // Nodes that outlive their world must not tick on a clock that is gone.
    std::list<Node*> timeDependents = std::move(m_timeDependents);
    // The list and map are emptied before the nodes are told, so a node that unregisters itself in
    // reply finds no entry and cannot disturb the loop below.
    m_timeDependents.clear();
    m_timeDependentEntries.clear();
    for (Node* node : timeDependents) {
        if (node)
            node->ClockDestroyed(this);
    }
}

void EventManager::UpdateTime()
{
    UpdateTime(m_stopwatch.Now());
}

void EventManager::UpdateTime(double now)
{
    // A caller may pass a time earlier than the last one. The frame time then goes back, but
    // m_lastTime does not.
    m_previous = m_now;
    m_now = now;
    m_frameStep = NextStep();
    m_lastTime = std::max(m_lastTime, now);
    m_inFrame = true;
}

void EventManager::RenewFrameStep()
{
    // If the frame has step 5 and an event handled apart took 6, the frame goes on as 7, which
    // keeps its later sends from looking older than that event's.
    m_frameStep = NextStep();
}

EventStamp EventManager::EnterStep(Event& event)
{
    // The cause stays as it is, and restoring the returned value changes nothing.
    if (event.step == kFrameStep)
        return m_cause;
    if (event.step != kOwnStep)
        return std::exchange(m_cause, EventStamp { event.timeStamp, event.step });
    const EventStamp previous = EnterOwnStep(event.timeStamp);
    // The stamp may be later than the time the event came with, so the event takes over what was
    // really assigned.
    event.timeStamp = m_cause.time;
    event.step = m_cause.step;
    return previous;
}

EventStamp EventManager::EnterOwnStep(double time)
{
    // With a latest stamp of 100, a step asked for at 98 is stamped 100.
    m_lastTime = std::max(m_lastTime, time);
    return std::exchange(m_cause, EventStamp { m_lastTime, NextStep() });
}

void EventManager::QueueOutside(Node* node)
{
    if (node)
        Enter(m_outside, node);
}

bool EventManager::ProcessOutsideEvents(double seconds)
{
    WallClock clock;
    bool processed = false;
    // The time limit counts only after one event was handled, so even a limit of 0 makes progress.
    // Blanked slots don't count as handled.
    while (!m_outside.IsEmpty() && !(processed && clock.Now() >= seconds)) {
        Node* node = Take(m_outside);
        if (!node)
            continue;
        node->ProcessOutsideEvent();
        processed = true;
    }
    return processed;
}

void EventManager::TickTimeDependents()
{
    m_ticking = true;
    // Nodes added during the walk go to the front, behind the iterator, and get their first tick
    // in the next pass.
    for (auto it = m_timeDependents.begin(); it != m_timeDependents.end(); ++it) {
        if (*it)
            (*it)->Tick();
    }
    m_ticking = false;
    if (m_hasRemovedTimeDependents) {
        m_timeDependents.remove(nullptr);
        m_hasRemovedTimeDependents = false;
    }
}

void EventManager::AddTimeDependent(Node* node)
{
    if (!node || IsTimeDependent(node))
        return;
    m_timeDependents.push_front(node);
    // List iterators stay valid while other entries come and go, so the stored one allows removal
    // without a search.
    m_timeDependentEntries.emplace(node, m_timeDependents.begin());
}

bool EventManager::IsTimeDependent(const Node* node) const
{
    return node && m_timeDependentEntries.contains(node);
}

void EventManager::RemoveTimeDependent(Node* node)
{
    auto entry = m_timeDependentEntries.find(node);
    if (entry == m_timeDependentEntries.end())
        return;
    const auto it = entry->second;
    m_timeDependentEntries.erase(entry);
    // While ticking, the walk may stand on this entry: blank it and drop it afterwards.
    if (m_ticking) {
        *it = nullptr;
        m_hasRemovedTimeDependents = true;
    } else
        m_timeDependents.erase(it);
}

void EventManager::Enter(RingBuffer<Node>& ring, Node* node)
{
    // A node keeps entries in one manager at a time: stale entries elsewhere go first, so that no
    // other world is left holding a node that may go away.
    if (node->m_manager && node->m_manager != this)
        node->m_manager->RemoveNode(node);
    bool pushed = ring.Push(node);
    ORBISK_ASSERT(pushed && "event ring cannot grow");
    node->m_manager = this;
    // The count covers all three rings and repeated entries. The manager pointer is cleared only
    // when the last of them is taken.
    ++node->m_managerEntries;
}

Node* EventManager::Take(RingBuffer<Node>& ring)
{
    Node* node = ring.Pop();
    if (node && --node->m_managerEntries == 0)
        node->m_manager = nullptr;
    return node;
}

void EventManager::QueueNode(Node* node)
{
    if (node)
        Enter(m_pending, node);
}

bool EventManager::ProcessPendingNodes()
{
    bool processed = false;
    // A node leaves the ring before it runs, so it can be queued again meanwhile. Nodes queued by
    // handlers are processed in this same call.
    while (!m_pending.IsEmpty()) {
        Node* node = Take(m_pending);
        if (!node)
            continue;
        node->ProcessQueuedEvents();
        processed = true;
    }
    return processed;
}

void EventManager::QueueUpdate(Node* node)
{
    if (node)
        Enter(m_updates, node);
}

void EventManager::ProcessUpdates()
{
    while (!m_updates.IsEmpty()) {
        if (Node* node = Take(m_updates))
            node->Update();
    }
}

void EventManager::RemoveNode(Node* node)
{
    if (!node)
        return;
    // Slots are blanked in place, which keeps the order and the counts of the rings. The list of
    // time-dependent nodes is not touched here.
    for (RingBuffer<Node>* ring : { &m_pending, &m_updates, &m_outside }) {
        for (int32_t i = 0; i < ring->Count(); ++i) {
            if (ring->At(i) == node)
                ring->At(i) = nullptr;
        }
    }
    if (node->m_manager == this) {
        node->m_manager = nullptr;
        node->m_managerEntries = 0;
    }
}

double EventManager::GetFrameRate()
{
    double interval = m_now - m_previous;
    // Without a positive interval, or when this frame is already folded in, the last rate is
    // returned, which is -1 before the first.
    if (!(interval > 0.0) || (m_hasRate && m_rateFrameTime == m_now))
        return m_frameRate;
    double rate = 1.0 / interval;
    // A smoothed rate of 50 and a frame of 0.05 seconds, a rate of 20, give 45 + 2 = 47.
    if (m_frameRate != -1.0)
        rate = m_frameRate * static_cast<double>(0.9f) + rate * static_cast<double>(0.1f);
    m_frameRate = rate;
    m_rateFrameTime = m_now;
    m_hasRate = true;
    return rate;
}

} // namespace orbisk
