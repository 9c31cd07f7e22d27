#pragma once

#include <functional>
#include <vector>

namespace orbisk {

// What a UI thread's runs of the UI-side queue and pumped waits may not do themselves, kept until
// they are over: work for the end of the outermost run of the queue (a close that waits for the
// browser thread, which may be waiting for the handler under way), and work for when the thread
// has left every run and wait (a stop that frees what they use). Its owner brackets each run of
// the queue with BeginRun and EndRun, and each pumped wait, or call of several, with Enter and
// Leave. One thread's.
class DeferredUIWork {
public:
    void Enter() { ++m_levels; }
    // Leaves a wait; the last one out runs the work kept for then, which may free this object:
    // nothing of it is used after that.
    void Leave();
    // A run of the queue counts as a wait too.
    void BeginRun()
    {
        ++m_levels;
        ++m_runDepth;
    }
    // The outermost run's end runs the work kept for it: its own waits run the queue again, and
    // what their runs leave comes after it. Then the run leaves as a wait does.
    void EndRun();
    bool IsInsideRun() const { return m_runDepth > 0; }

    // Runs work once the run of the queue under way has ended, outside every run (at once
    // outside one).
    void AfterRun(std::function<void()> work);
    // Runs work once the thread has left every wait and run (at once outside them).
    void WhenIdle(std::function<void()> work);

private:
    int m_levels = 0;
    int m_runDepth = 0;
    std::vector<std::function<void()>> m_afterRun;
    std::vector<std::function<void()>> m_whenIdle;
};

} // namespace orbisk
