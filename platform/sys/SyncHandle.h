#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orbisk {

// Time-out of a wait that never times out.
inline constexpr uint32_t kInfiniteWait = UINT32_MAX;

// Keeps a thread's own work running while that thread waits. Only a thread that installs a hook
// (the UI thread) pumps; elsewhere a pumped wait is a plain wait.
class PumpHook {
public:
    PumpHook() = default;
    virtual ~PumpHook() = default;
    PumpHook(const PumpHook&) = delete;
    PumpHook& operator=(const PumpHook&) = delete;

    // Runs the work queued for the hook's thread so far and returns without waiting for more.
    // Called on that thread from inside its waits, so the work must tolerate re-entry.
    virtual void Dispatch() = 0;

    // Any thread calls this after queueing work for the hook's thread: a pumped wait in progress
    // wakes and dispatches it.
    void Notify();

protected:
    // Called by Notify on the notifying thread, after the wake was recorded: a hook whose thread
    // also sleeps outside pumped waits (in an event loop) wakes it there. Must not wait.
    virtual void OnNotify() { }
    // Called on the hook's thread as a pumped wait begins, and once it has ended and uses the hook
    // no more: a hook that keeps work until its thread has left every wait counts them, and may
    // be let go of by that work.
    virtual void OnWaitBegin() { }
    virtual void OnWaitEnd() { }

private:
    friend class SyncHandle;

    // Waits until Notify was called since the last wait, or until the deadline; answers whether
    // it was notified. A null deadline waits without a time-out.
    bool WaitForNotify(const std::chrono::steady_clock::time_point* deadline);

    std::mutex m_mutex;
    std::condition_variable m_notified;
    bool m_pending = false;
};

// Installs the calling thread's pump hook (null removes it) and answers the previous one.
PumpHook* SetThreadPumpHook(PumpHook* hook);
PumpHook* CurrentPumpHook();

// Base of WaitableEvent and Semaphore. Waits may come from any thread; a closed object answers
// every wait, present and future, with false.
class SyncHandle {
public:
    virtual ~SyncHandle();
    SyncHandle(const SyncHandle&) = delete;
    SyncHandle& operator=(const SyncHandle&) = delete;

    // Ends the object: waiting threads wake and answer false.
    void Close();

    // Answers true when the object was signalled, false when it was closed.
    bool Wait(bool pump = false) { return WaitTimeout(kInfiniteWait, pump); }

    // Answers true when the object was signalled within the time-out, false on time-out or when
    // the object is closed. A pumped wait keeps its deadline however much work it dispatches.
    [[nodiscard]] bool WaitTimeout(uint32_t milliseconds, bool pump = false);

protected:
    // An event is a count of 0 or 1 that waits do not consume (manual reset); a semaphore's
    // count is consumed one by one.
    SyncHandle(int count, int maximum, bool consumeOnWait);

    struct State;
    static void WakeWaiters(State& state);
    const std::shared_ptr<State>& StateOf() const { return m_state; }

private:
    // Shared with each waiting thread, so that closing or destroying the object while another
    // thread still waits leaves that thread a valid state to wake from.
    std::shared_ptr<State> m_state;
};

// A manual-reset event: once set it stays signalled until Reset.
class WaitableEvent : public SyncHandle {
public:
    explicit WaitableEvent(bool signalled = false);

    void Set();
    void Reset();
};

// A counting semaphore with a maximum count.
class Semaphore : public SyncHandle {
public:
    Semaphore(int initialCount, int maximumCount);

    // Adds count; answers false and changes nothing when the count is not positive or the
    // result would pass the maximum.
    bool Release(int count = 1);
};

} // namespace orbisk
