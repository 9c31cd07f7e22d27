#include "platform/sys/SyncHandle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orbisk {

using SteadyClock = std::chrono::steady_clock;

namespace {

thread_local PumpHook* t_pumpHook = nullptr;

} // namespace

struct SyncHandle::State {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    int maximum = 0;
    bool consumeOnWait = false;
    bool closed = false;
    // Hooks of threads in a pumped wait on this object: they sleep on their hook, so a signal
    // must wake them there.
    std::vector<PumpHook*> pumpers;

    // Under mutex.
    bool TryAcquire()
    {
        if (closed || count == 0)
            return false;
        if (consumeOnWait)
            --count;
        return true;
    }
};

void PumpHook::Notify()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_notified.notify_all();
}

bool PumpHook::WaitForNotify(const SteadyClock::time_point* deadline)
{
    std::unique_lock lock(m_mutex);
    if (deadline) {
        if (!m_notified.wait_until(lock, *deadline, [this] { return m_pending; }))
            return false;
    } else {
        m_notified.wait(lock, [this] { return m_pending; });
    }
    m_pending = false;
    return true;
}

PumpHook* SetThreadPumpHook(PumpHook* hook)
{
    return std::exchange(t_pumpHook, hook);
}

PumpHook* CurrentPumpHook()
{
    return t_pumpHook;
}

SyncHandle::SyncHandle(int count, int maximum, bool consumeOnWait)
    : m_state(std::make_shared<State>())
{
    m_state->count = count;
    m_state->maximum = maximum;
    m_state->consumeOnWait = consumeOnWait;
}

SyncHandle::~SyncHandle()
{
    Close();
}

void SyncHandle::WakeWaiters(State& state)
{
    // Called with state.mutex held, which keeps every registered hook alive: its thread is still
    // inside the wait and unregisters under the same mutex before it returns.
    for (PumpHook* hook : state.pumpers)
        hook->Notify();
    state.changed.notify_all();
}

void SyncHandle::Close()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return;
    m_state->closed = true;
    WakeWaiters(*m_state);
}

bool SyncHandle::WaitTimeout(uint32_t milliseconds, bool pump)
{
    std::shared_ptr<State> state = m_state;
    SteadyClock::time_point deadlineStorage;
    const SteadyClock::time_point* deadline = nullptr;
    if (milliseconds != kInfiniteWait) {
        deadlineStorage = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
        deadline = &deadlineStorage;
    }

    PumpHook* hook = pump ? CurrentPumpHook() : nullptr;
    if (!hook) {
        std::unique_lock lock(state->mutex);
        auto ready = [&] { return state->closed || state->count > 0; };
        if (deadline)
            state->changed.wait_until(lock, *deadline, ready);
        else
            state->changed.wait(lock, ready);
        return state->TryAcquire();
    }

    {
        std::lock_guard lock(state->mutex);
        state->pumpers.push_back(hook);
    }
    auto tryAcquire = [&] {
        std::lock_guard lock(state->mutex);
        return state->TryAcquire();
    };
    bool signalled = false;
    for (;;) {
        if (tryAcquire()) {
            signalled = true;
            break;
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                break;
        }
        hook->Dispatch();
        if (tryAcquire()) {
            signalled = true;
            break;
        }
        // The deadline was fixed before the first dispatch, so a stream of work never extends
        // the wait.
        if (deadline && SteadyClock::now() >= *deadline)
            break;
        if (!hook->WaitForNotify(deadline)) {
            signalled = tryAcquire();
            break;
        }
    }
    {
        std::lock_guard lock(state->mutex);
        auto it = std::find(state->pumpers.begin(), state->pumpers.end(), hook);
        if (it != state->pumpers.end())
            state->pumpers.erase(it);
    }
    return signalled;
}

WaitableEvent::WaitableEvent(bool signalled)
    : SyncHandle(signalled ? 1 : 0, 1, false)
{
}

void WaitableEvent::Set()
{
    State& state = *StateOf();
    std::lock_guard lock(state.mutex);
    if (state.closed || state.count == 1)
        return;
    state.count = 1;
    WakeWaiters(state);
}

void WaitableEvent::Reset()
{
    State& state = *StateOf();
    std::lock_guard lock(state.mutex);
    state.count = 0;
}

Semaphore::Semaphore(int initialCount, int maximumCount)
    : SyncHandle(
        std::clamp(initialCount, 0, std::max(maximumCount, 0)), std::max(maximumCount, 0), true)
{
}

bool Semaphore::Release(int count)
{
    State& state = *StateOf();
    std::lock_guard lock(state.mutex);
    if (state.closed || count <= 0 || count > state.maximum - state.count)
        return false;
    state.count += count;
    WakeWaiters(state);
    return true;
}

} // namespace orbisk
