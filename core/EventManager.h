#pragma once

#include "core/EventStamp.h"
#include "core/RingBuffer.h"
#include "platform/sys/Clock.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace orbisk {

class Node;
struct Event;

// The scene clock and scheduler of one world's event model: the frame time of the current cascade,
// the time-dependent nodes ticked every frame, the nodes with queued events and the nodes whose
// changes are committed to the renderer after the cascade. Scene time is seconds since 1970,
// continuous from the world's creation. Browser thread only.
class EventManager {
public:
    EventManager();
    // Processes what is still pending once more, then forgets every node; the time-dependent
    // nodes learn that their clock is gone.
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Begins a frame: the frame time moves on to the clock's reading, and the frame's step
    // begins. The frame lasts until EndFrame.
    void UpdateTime();
    // The same with a frame time given by the caller (replays and tests).
    void UpdateTime(double now);
    // Ends the frame: from here on an outside action begins a step of its own at once.
    void EndFrame() { m_inFrame = false; }
    bool IsInFrame() const { return m_inFrame; }
    double GetNow() const { return m_now; }
    double GetPrevious() const { return m_previous; }
    // A fresh reading of the scene clock, for events sent outside a cascade: while the clock is
    // held, the latest time the world has reached.
    double ReadClock() const { return m_clockHeld ? m_lastTime : m_stopwatch.Now(); }
    // For a host that gives the world its frame times itself (UpdateTime(now)): from now on the
    // clock stands still between them.
    void HoldClock() { m_clockHeld = true; }
    bool IsClockHeld() const { return m_clockHeld; }
    // What a send inside the cascade carries: the frame's stamp, or while a step of its own is
    // handled, that step's.
    EventStamp GetCascadeStamp() const
    {
        return m_cause.step != 0 ? m_cause : EventStamp { m_now, m_frameStep };
    }
    // The step being handled when it is not the frame's, else 0.
    uint64_t GetCauseStep() const { return m_cause.step; }
    // Neither the frame (from UpdateTime to EndFrame) nor a step is being handled: an outside
    // action begins a step of its own at once.
    bool IsIdle() const { return !m_inFrame && m_cause.step == 0; }

    // Where steps begin. Each runs its action in the step it names and leaves it afterwards,
    // however the action ends.
    //
    // One outside action (a pointer's press, a host's write, an event from the outside queue) as
    // one step: action runs in a new step, and everything it queued is handled in that step
    // before it ends. Its time stamp is time, or the latest stamp handed out when that is later:
    // time never runs backwards.
    template <typename Action> void RunOwnStep(double time, Action&& action);
    // An action from outside the cascade that must be handled at once (a host's send, a
    // pointer's press, move or release) at that time: a step of its own while idle; while a step
    // is handled it joins that step, and while the frame is, the frame's step.
    template <typename Action> void RunOutsideAction(double time, Action&& action);
    // An event that waited outside the world (for a Script's code) and is handled as though it
    // came now: a step of its own with everything it causes, as RunOwnStep, wherever it comes.
    // Within the frame, the frame goes on in a step after it, so that the frame's later sends are
    // not taken for an earlier step's.
    template <typename Action> void RunStepApart(double time, Action&& action);
    // A queued event handled in the step it belongs to: an event of the frame in the frame's
    // step, one of a step in that step again, one from outside the cascade in a new step of its
    // own, whose stamp and step the event then carries.
    template <typename Action> void RunInStepOf(Event& event, Action&& action);

    // An event from outside the cascade waits in the node's outside queue for a step of its own
    // (Node::QueueEvent); the manager keeps the order in which they came.
    void QueueOutside(Node* node);
    // Handles outside events in the order they came, each in its own step with everything it
    // causes, until none is left or seconds have passed (at least one is handled). True when at
    // least one was handled.
    bool ProcessOutsideEvents(double seconds);
    bool HasOutsideEvents() const { return !m_outside.IsEmpty(); }
    // Whether steps run outside a cascade (RunOwnStep while idle) handled queued events since
    // last asked.
    bool TakeStepsRun() { return std::exchange(m_stepsRun, false); }

    // Ticks every time-dependent node, newest first. A node may unregister itself, or another
    // node, during its tick.
    void TickTimeDependents();
    // A node already listed is not listed again.
    void AddTimeDependent(Node* node);
    void RemoveTimeDependent(Node* node);
    bool IsTimeDependent(const Node* node) const;

    // A node whose queue has just received its first event.
    void QueueNode(Node* node);
    // Processes queued nodes, oldest first, until none is left; true when at least one was.
    bool ProcessPendingNodes();
    // An event reached a node that may change the picture (Node::ChangesPicture). Taking the note
    // clears it.
    void NotePictureEvent() { m_pictureEvents = true; }
    bool TakePictureEvents() { return std::exchange(m_pictureEvents, false); }
    // A node with render-relevant changes to commit after the cascade.
    void QueueUpdate(Node* node);
    void ProcessUpdates();
    // Forgets every entry of a node that is going away.
    void RemoveNode(Node* node);

    // The smoothed frame rate: each frame's rate is folded in once, however often it is asked.
    double GetFrameRate();

    int32_t GetPendingCount() const { return m_pending.Count(); }
    int32_t GetPendingCapacity() const { return m_pending.Capacity(); }

private:
    // Leaves a step however its action ends.
    struct StepScope {
        EventManager& manager;
        EventStamp previous;
        ~StepScope() { manager.m_cause = previous; }
    };
    // Until the scope's end, sends inside the cascade carry the event's time stamp and step; an
    // event from outside the cascade is given a new step, and the frame's events stay in the
    // frame's. Answers what the scope restores.
    EventStamp EnterStep(Event& event);
    EventStamp EnterOwnStep(double time);
    void RenewFrameStep();

    void Enter(RingBuffer<Node>& ring, Node* node);
    Node* Take(RingBuffer<Node>& ring);

    std::list<Node*> m_timeDependents;
    // Where each listed node stands in m_timeDependents: a world of thousands of sensors and
    // movies was listed and unlisted with a walk of the whole list per node.
    std::unordered_map<const Node*, std::list<Node*>::iterator> m_timeDependentEntries;
    bool m_ticking = false;
    bool m_hasRemovedTimeDependents = false;
    RingBuffer<Node> m_pending;
    RingBuffer<Node> m_updates;
    // One entry per event waiting in a node's outside queue, oldest first.
    RingBuffer<Node> m_outside;
    WallClock m_stopwatch;
    double m_now = -1.0;
    double m_previous = -1.0;
    uint64_t m_frameStep = 0;
    EventStamp m_cause;
    // The latest time stamp handed to a step: a step's stamp is never earlier.
    double m_lastTime = 0.0;
    bool m_inFrame = false;
    bool m_clockHeld = false;
    bool m_stepsRun = false;
    double m_frameRate = -1.0;
    // The frame time whose rate is already in m_frameRate.
    double m_rateFrameTime = -1.0;
    bool m_hasRate = false;
    bool m_pictureEvents = false;
};

template <typename Action> void EventManager::RunOwnStep(double time, Action&& action)
{
    const bool idle = IsIdle();
    StepScope scope { *this, EnterOwnStep(time) };
    action();
    if (ProcessPendingNodes() && idle)
        m_stepsRun = true;
}

template <typename Action> void EventManager::RunOutsideAction(double time, Action&& action)
{
    if (IsIdle()) {
        RunOwnStep(time, action);
        return;
    }
    if (m_cause.step != 0) {
        action();
        return;
    }
    StepScope scope { *this, std::exchange(m_cause, EventStamp { m_now, m_frameStep }) };
    action();
}

template <typename Action> void EventManager::RunStepApart(double time, Action&& action)
{
    RunOwnStep(time, action);
    if (m_inFrame)
        RenewFrameStep();
}

template <typename Action> void EventManager::RunInStepOf(Event& event, Action&& action)
{
    StepScope scope { *this, EnterStep(event) };
    action();
}

} // namespace orbisk
