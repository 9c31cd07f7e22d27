#include "control/TerminationSignals.h"

#include "core/Assert.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orbisk::control {

namespace {

// The pipe's write end, read by the handler: a plain atomic int is lock-free and so
// async-signal-safe.
std::atomic<int> g_writeEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a wake-up: losing this byte loses nothing.
        (void)!write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    ORBISK_ASSERT(g_writeEnd.load() < 0 && "one set of termination handlers at a time");
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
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
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeEnd.store(-1);
    m_notifier.reset();
    close(m_pipe[0]);
    close(m_pipe[1]);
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

} // namespace orbisk::control
