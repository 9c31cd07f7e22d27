#include "control/TerminationSignals.h"

#include "control/OrbiskModule.h"
#include "control/ui/UIConsoleDialog.h"
#include "core/Assert.h"
#include "platform/sys/Thread.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

namespace orbisk::control {

namespace {

constexpr auto kLimitMs = TerminationSignals::kEndLimit.count();

// The pipes' write ends, read by the handler: a plain atomic int is lock-free and so
// async-signal-safe.
std::atomic<int> g_writeEnd { -1 };
std::atomic<int> g_deadlineWriteEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);
// When the first signal came, in nanoseconds of the monotonic clock (0 before): the limit counts
// from it, however late a busy machine wakes the deadline's thread.
std::atomic<int64_t> g_firstSignalNs { 0 };
static_assert(std::atomic<int64_t>::is_always_lock_free);

sigset_t TheSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : TerminationSignals::kSignals)
        sigaddset(&set, signal);
    return set;
}

int64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void WriteNumber(const std::atomic<int>& writeEnd, unsigned char number)
{
    const int fd = writeEnd.load(std::memory_order_relaxed);
    // A full pipe already holds a wake-up: losing this byte loses nothing.
    if (fd >= 0)
        (void)!write(fd, &number, 1);
}

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    int64_t none = 0;
    g_firstSignalNs.compare_exchange_strong(none, MonotonicNs());
    WriteNumber(g_writeEnd, static_cast<unsigned char>(signal));
    WriteNumber(g_deadlineWriteEnd, static_cast<unsigned char>(signal));
    errno = savedErrno;
}

// What a thread of the process is doing, as the kernel has it: its state, and where in the kernel
// it waits.
std::string ThreadActivity(pid_t thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    const auto readFile = [](const std::string& path) {
        std::string text;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[1024];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.assign(buffer, static_cast<size_t>(count));
        close(fd);
        return text;
    };
    // The state is the field after the name, which ends at the last ')'.
    const std::string stat = readFile(task + "/stat");
    const size_t nameEnd = stat.rfind(')');
    const char state
        = nameEnd != std::string::npos && nameEnd + 2 < stat.size() ? stat[nameEnd + 2] : '?';
    std::string where = readFile(task + "/wchan");
    if (where == "0")
        where.clear();
    switch (state) {
    case 'R':
        return "running";
    case 'S':
        return where.empty() ? "waiting" : "waiting in " + where;
    case 'D':
        return where.empty() ? "in a wait no signal ends" : "in a wait no signal ends, in " + where;
    default:
        return std::string("in state ") + state;
    }
}

// Writes what a stream still holds, unless another thread holds the stream or its descriptor is
// not ready to take more (a pipe nobody reads): at the limit nothing is waited for.
void FlushWithoutWaiting(FILE* stream)
{
    if (ftrylockfile(stream) != 0)
        return;
    pollfd entry { fileno(stream), POLLOUT, 0 };
    if (__fpending(stream) > 0 && poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT))
        (void)fflush_unlocked(stream);
    funlockfile(stream);
}

// The deadline's thread: waits for a signal's number or the program's end (the pipe's write end
// closed); from the first signal on, the end has kEndLimit to come. The termination signals
// reach the process through this thread (the UI thread blocks them), so the limit counts from the
// signal whatever the UI thread is doing: in a wait no signal ends (a disk the kernel waits for),
// a handler of its would run only after the wait.
void WatchDeadline(int readEnd, const std::string& program, pid_t uiThread)
{
    const sigset_t ours = TheSignals();
    pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
    std::optional<int64_t> deadline;
    std::string uiWhenSignalled;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const int64_t left = (*deadline - MonotonicNs() + 999999) / 1000000;
            if (left <= 0)
                break;
            timeout = static_cast<int>(left);
        }
        pollfd entry { readEnd, POLLIN, 0 };
        const int ready = poll(&entry, 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        unsigned char numbers[16];
        const ssize_t count = read(readEnd, numbers, sizeof numbers);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            return;
        if (count > 0 && !deadline) {
            const int64_t signalled = g_firstSignalNs.load();
            deadline = (signalled ? signalled : MonotonicNs())
                + std::chrono::nanoseconds(TerminationSignals::kEndLimit).count();
            uiWhenSignalled = ThreadActivity(uiThread);
            // The UI thread may be busy with what the engine queued for it: its close comes
            // first.
            HurryUIQueue();
        }
    }
    // Asked to end, the program has not: what it still waits for is let go of with the process.
    // That is its close's success when the close saved the settings by then (what takes longer
    // is the engine letting go of its work), else a failure. Standard error is unbuffered; what
    // the streams still hold goes out first unless that would wait.
    FlushWithoutWaiting(stdout);
    FlushWithoutWaiting(stderr);
    const bool saved = !UIConsoleDialog::IsPlaceUnsaved();
    const std::string line = program + ": ended " + std::to_string(kLimitMs)
        + " ms after the signal, "
        + (saved ? "its settings saved, before the rest of its close was done"
                 : "before its close had saved its settings")
        + " (its UI thread was " + uiWhenSignalled + " when the signal came, and "
        + ThreadActivity(uiThread) + " at the limit)\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(saved ? 0 : 1);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    ORBISK_ASSERT(g_writeEnd.load() < 0 && "one set of termination handlers at a time");
    g_firstSignalNs.store(0);
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    if (pipe2(m_deadlinePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_deadlinePipe[0] = m_deadlinePipe[1] = -1;
        close(m_pipe[0]);
        close(m_pipe[1]);
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    try {
        m_deadline = Thread::Make(&WatchDeadline, m_deadlinePipe[0],
            QCoreApplication::applicationName().toStdString(), gettid());
        g_deadlineWriteEnd.store(m_deadlinePipe[1]);
    } catch (const std::system_error&) {
        // Without the thread the signals still end the program through its loop, with no limit.
    }
    g_writeEnd.store(m_pipe[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(
        m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { OnReadable(); });
    struct sigaction action { };
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the handler must not make a read elsewhere in the program fail.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &m_previous[i]);
    // The signals go to the deadline's thread, not to this one nor to the threads it starts from
    // now on.
    if (m_deadline.joinable()) {
        const sigset_t ours = TheSignals();
        m_blocked = pthread_sigmask(SIG_BLOCK, &ours, &m_previousMask) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeEnd.store(-1);
    g_deadlineWriteEnd.store(-1);
    close(m_deadlinePipe[1]);
    if (m_deadline.joinable())
        m_deadline.join();
    // A signal that came since the thread ended takes the action put back.
    if (m_blocked)
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    m_notifier.reset();
    for (int fd : { m_pipe[0], m_pipe[1], m_deadlinePipe[0] })
        close(fd);
}

bool TerminationSignals::HasCaughtSignal() const
{
    return g_firstSignalNs.load() != 0;
}

void TerminationSignals::OnReadable()
{
    unsigned char numbers[16];
    bool caught = false;
    while (read(m_pipe[0], numbers, sizeof numbers) > 0)
        caught = true;
    if (caught && m_onSignal)
        m_onSignal();
}

ChildSignals::ChildSignals()
{
    const sigset_t ours = TheSignals();
    m_restore = pthread_sigmask(SIG_UNBLOCK, &ours, &m_previous) == 0;
}

ChildSignals::~ChildSignals()
{
    if (m_restore)
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace orbisk::control
