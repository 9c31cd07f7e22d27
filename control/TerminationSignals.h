#pragma once

#include "platform/sys/Api.h"

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace orbisk::control {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a logout, a service
// manager or Ctrl+C ends a program as closing its window does, with its settings saved. The
// handler only writes the signal's number to a pipe that the Qt loop watches; the call comes
// from the loop. Each signal is caught once: sent again while the program ends, it takes its
// default action. The dispositions found are put back on destruction.
// One at a time in a process; made, called and destroyed on the UI thread, under a
// QCoreApplication.
class ORBISK_API TerminationSignals {
public:
    static constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe could not be made: the signals then keep their actions.
    bool IsWatching() const { return m_notifier != nullptr; }

private:
    void OnReadable();

    std::function<void()> m_onSignal;
    int m_pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(kSignals)] {};
};

} // namespace orbisk::control
