#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace orbisk {

// Base of every engine thread. Run is the thread body; it tests IsRunning before every turn of
// its loop. The destructor joins, but by then the derived part is gone: a derived class must call
// Join in its own destructor (or its owner must, before destroying it) so that Run never outlives
// the members it uses.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts Run on a new thread. Answers false when the thread was started before or could not
    // be created; StartError then says why.
    bool Start();
    // Why the system could not create the thread (its error text); empty when it could.
    const std::string& StartError() const { return m_startError; }
    // For tests: the next count starts in the process (Start and Make) fail as though the system
    // had no room for another thread.
    static void FailNextStarts(int count);

    // A std::thread for an engine thread that is no Thread (one its owner may leave running):
    // throws std::system_error, as std::thread does, when it cannot start.
    template <typename... A> static std::thread Make(A&&... arguments)
    {
        ThrowIfFailingStart();
        return std::thread(std::forward<A>(arguments)...);
    }

    // Clears the running flag and waits for Run to end. Safe when never started and when called
    // again; called from the thread itself it only clears the flag.
    void Join();
    // Leaves a thread that may never end (stuck in foreign code) to end by itself: nobody joins
    // it, and its object must outlive it.
    void Detach();

    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    std::thread::id Id() const { return m_id.load(std::memory_order_acquire); }

    // Run's result, once Join has returned.
    int ExitCode() const { return m_exitCode; }

protected:
    virtual int Run() { return 0; }

private:
    static void ThrowIfFailingStart();
    void Entry();

    std::mutex m_joinLock;
    std::thread m_thread;
    std::atomic<std::thread::id> m_id {};
    std::atomic<bool> m_running { true };
    bool m_started = false;
    int m_exitCode = 0;
    std::string m_startError;
};

void SleepMs(uint32_t milliseconds);

// Ends a worker that reports its end by setting `done` under `lock` and telling `exited`; the
// caller holds `lock` and has already asked the worker to quit. Waits at most `seconds`, then
// joins; a worker still stuck in a decoder or a network read is detached instead, so that no caller
// hangs on it (the state the two share must then be jointly owned); a worker that never started is
// not waited for. Returns with `lock` released.
void JoinWithin(std::thread& thread, std::unique_lock<std::mutex>& lock,
    std::condition_variable& exited, const bool& done, double seconds);

} // namespace orbisk
