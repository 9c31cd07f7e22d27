#pragma once

#include "platform/sys/Api.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace orbisk::control {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a logout, a service
// manager or Ctrl+C ends a program as closing its window does, with its settings saved. The
// handler only writes the signal's number to a pipe that the Qt loop watches; the call comes
// from the loop. Each signal is caught once: sent again while the program ends, it takes its
// default action. From the first signal on, the engine's UI-side queue yields to the UI thread's
// own work (HurryUIQueue), and the program has kEndLimit to end: a thread of the handlers' own
// ends it then whatever it still waits for (an engine busy with what its queues hold, a wait of
// the UI thread that runs no Qt loop), with a line on standard error and exit code 0 when its
// close had saved the settings by then (the controls' windows are gone), else 1; what its
// standard streams still buffer is written first, where that waits for nothing. The dispositions
// found are put back on destruction, and the limit ends with the handlers: a program that was
// signalled ends at once, with _exit, as soon as its close has saved the settings
// (HasCaughtSignal), so that the limit holds from the signal to the process's end and is not
// spent on what the process's end frees anyway (the engine's stop, the libraries' exit). The
// signals reach the process through the limit's thread: the UI thread, and the threads it starts
// while the handlers live, block them (a program they start lets them through with
// ChildSignals), so that the limit counts from the signal even when the UI thread is in a wait
// that no signal ends. The line at the limit says what the UI thread was doing when the signal
// came and at the limit. One at a time in a process; made, called and destroyed on the UI thread,
// under a QCoreApplication.
class ORBISK_API TerminationSignals {
public:
    static constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
    // A close saves its settings within milliseconds of the loop's call; what takes longer is the
    // engine letting go of its work, which nobody waits for once the program is asked to end.
    static constexpr std::chrono::milliseconds kEndLimit { 1500 };

    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipes could not be made: the signals then keep their actions.
    bool IsWatching() const { return m_notifier != nullptr; }
    // Whether a signal has come, whether or not the loop has made the program's call yet: the
    // program is ending under the limit.
    bool HasCaughtSignal() const;

private:
    void OnReadable();

    std::function<void()> m_onSignal;
    int m_pipe[2] = { -1, -1 };
    // What the deadline's thread reads: the signals' numbers, and the end of the pipe when the
    // program has ended.
    int m_deadlinePipe[2] = { -1, -1 };
    std::thread m_deadline;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(kSignals)] {};
    // The UI thread's mask before it blocked the signals.
    bool m_blocked = false;
    sigset_t m_previousMask {};
};

// Lets the termination signals through on the calling thread while it lives: a program started
// meanwhile takes its signal mask from the thread that starts it, and must be ended by them.
class ORBISK_API ChildSignals {
public:
    ChildSignals();
    ~ChildSignals();
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

private:
    bool m_restore = false;
    sigset_t m_previous {};
};

} // namespace orbisk::control
