#include "platform/sys/SyncHandle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace orbisk {

using SteadyClock = std::chrono::steady_clock;

namespace {

thread_local PumpHook* t_pumpHook = nullptr;

// Hook wakes under way outside a state's mutex (HookWakes). A hook's thread waits for them to end
// before it uninstalls the hook, which may then be destroyed.
std::atomic<int> g_hookWakes { 0 };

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
    OnNotify();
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
    PumpHook* previous = std::exchange(t_pumpHook, hook);
    if (previous && previous != hook) {
        while (g_hookWakes.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }
    return previous;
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
    // inside the wait and unregisters under the same mutex before it returns. The plain waiters
    // are woken by the caller once the mutex is free (WakeSleepers). Only a close wakes hooks
    // here; a signal wakes them after the mutex (HookWakes).
    for (PumpHook* hook : state.pumpers)
        hook->Notify();
}

namespace {

// A signal wakes its waiters after the mutex is released: a waiter woken while it is still held
// would run straight into it and sleep again, which costs two more thread switches when both
// share a processor. The signalling thread holds the state, so it outlives a wait that returns
// meanwhile; the hooks are gathered under the mutex, while their waits are registered, and stay
// installed (so alive) until the wake has ended.
class HookWakes {
public:
    HookWakes() = default;
    HookWakes(const HookWakes&) = delete;
    HookWakes& operator=(const HookWakes&) = delete;

    // Under the state's mutex.
    void Gather(const std::vector<PumpHook*>& pumpers)
    {
        for (PumpHook* hook : pumpers) {
            if (m_count < m_hooks.size())
                m_hooks[m_count++] = hook;
            else
                hook->Notify();
        }
        if (m_count != 0)
            g_hookWakes.fetch_add(1, std::memory_order_acq_rel);
    }
    // After the mutex is released.
    void Wake()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            m_hooks[i]->Notify();
        if (m_count != 0)
            g_hookWakes.fetch_sub(1, std::memory_order_release);
    }

private:
    std::array<PumpHook*, 4> m_hooks {};
    std::size_t m_count = 0;
};

void WakeSleepers(std::condition_variable& changed)
{
    changed.notify_all();
}

} // namespace

void SyncHandle::Close()
{
    const std::shared_ptr<State> state = m_state;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return;
        state->closed = true;
        WakeWaiters(*state);
    }
    WakeSleepers(state->changed);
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

    hook->OnWaitBegin();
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
        {
            std::lock_guard lock(state->mutex);
            if (state->TryAcquire()) {
                signalled = true;
                break;
            }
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
    // Last: it may let go of the hook.
    hook->OnWaitEnd();
    return signalled;
}

WaitableEvent::WaitableEvent(bool signalled)
    : SyncHandle(signalled ? 1 : 0, 1, false)
{
}

void WaitableEvent::Set()
{
    const std::shared_ptr<State> state = StateOf();
    HookWakes hooks;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed || state->count == 1)
            return;
        state->count = 1;
        hooks.Gather(state->pumpers);
    }
    hooks.Wake();
    WakeSleepers(state->changed);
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
    const std::shared_ptr<State> state = StateOf();
    HookWakes hooks;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed || count <= 0 || count > state->maximum - state->count)
            return false;
        state->count += count;
        hooks.Gather(state->pumpers);
    }
    hooks.Wake();
    WakeSleepers(state->changed);
    return true;
}

} // namespace orbisk
