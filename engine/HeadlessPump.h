#pragma once

#include "platform/sys/DeferredUIWork.h"
#include "platform/sys/SyncHandle.h"

#include <chrono>
#include <functional>
#include <utility>

namespace orbisk {

class BrowserPort;
class Node;

// The UI thread of a process that shows no window (the headless browser, the authoring
// interface's window-less host, tests): made so by this pump, the thread runs the UI-side queue
// from its pumped waits and from RunUntil, so that downloads, console lines and observer callbacks
// are served on it. Made and destroyed on that thread, while the engine system runs; one at a
// time per thread.
class HeadlessPump final : public PumpHook {
public:
    HeadlessPump();
    ~HeadlessPump() override;

    // Runs what the UI-side queue holds now.
    void Dispatch() override;

    // Runs work on this thread once the run of the UI-side queue under way has ended, outside
    // every run (at once outside one): what a handler may not do itself, such as wait for the
    // browser thread while that thread waits for the handler. The waits of the work run the queue.
    void AfterRun(std::function<void()> work) { m_deferred.AfterRun(std::move(work)); }
    // Runs work once this thread has left every wait and run of this pump (at once outside them):
    // what they may still use, this pump too, may go in it.
    void WhenIdle(std::function<void()> work) { m_deferred.WhenIdle(std::move(work)); }
    // Counts as a wait of the pump's thread while it lives: a call of several waits keeps what
    // they use until it returns.
    class Hold {
    public:
        explicit Hold(HeadlessPump& pump)
            : m_pump(pump)
        {
            m_pump.m_deferred.Enter();
        }
        ~Hold() { m_pump.m_deferred.Leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HeadlessPump& m_pump;
    };

    // Runs the UI-side queue on the calling thread, whose pump this must be, until done holds or
    // the time is up; answers whether done held.
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);
    // Whether the calling thread is inside a run of the UI-side queue that its pump started (an
    // observer's callback, a console line).
    static bool IsInsideRun();
    // The calling thread's pump; null when it has none.
    static HeadlessPump* OfThisThread();

protected:
    void OnWaitBegin() override { m_deferred.Enter(); }
    void OnWaitEnd() override { m_deferred.Leave(); }

private:
    // Set after every run of the queue that handled a message, so that a pumping thread looks at
    // once at what it did.
    WaitableEvent m_progress;
    PumpHook* m_previousPump = nullptr;
    // The waits and runs of this pump the thread is in, and the work kept for their ends.
    DeferredUIWork m_deferred;
};

// Calls visit on the browser thread at the end of a pass, with the browser selected and its
// world's root (null when none is shown); the calling thread serves the UI side meanwhile.
void VisitWorldRoot(BrowserPort& port, const std::function<void(Node* root)>& visit);
// The same, given up when the browser thread has not taken the visit within the time (it then
// never runs); answers whether visit was called.
bool VisitWorldRoot(BrowserPort& port, const std::function<void(Node* root)>& visit,
    std::chrono::milliseconds timeLimit);

} // namespace orbisk
