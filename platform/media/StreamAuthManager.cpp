#include "platform/media/StreamAuthManager.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace orbisk {

namespace {

constexpr auto kCancelCheck = StreamCredentialStore::kCancelCheck;

// The console's turn: two players asking at once would interleave their questions and split the
// answers.
class ConsoleTurn {
public:
    // Waits for the turn until cancel becomes true.
    explicit ConsoleTurn(const std::atomic<bool>& cancel)
    {
        std::unique_lock lock(s_lock);
        while (s_taken) {
            if (cancel)
                return;
            s_free.wait_for(lock, kCancelCheck);
        }
        s_taken = m_mine = true;
    }
    ~ConsoleTurn()
    {
        if (!m_mine)
            return;
        {
            std::lock_guard guard(s_lock);
            s_taken = false;
        }
        s_free.notify_one();
    }
    ConsoleTurn(const ConsoleTurn&) = delete;
    ConsoleTurn& operator=(const ConsoleTurn&) = delete;

    bool IsMine() const { return m_mine; }

private:
    static inline std::mutex s_lock;
    static inline std::condition_variable s_free;
    static inline bool s_taken = false;
    bool m_mine = false;
};

void TrimEnd(std::string& text)
{
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    text.erase(text.find_last_not_of(kWhiteSpace) + 1);
}

// Only a user at a terminal answers a question; input from a pipe or a file was meant for
// something else. A read of the terminal by a job in the background stops the whole process, not
// just the question: such a terminal cannot be asked either.
bool IsOurTerminal(int fd)
{
    if (!isatty(fd))
        return false;
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

// The signals that end a program from its terminal or its session.
constexpr int kEndingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

// The terminal whose echo is off and its settings before, for the handlers of those signals and
// for the exit: whatever ends the program, the user must not be left at a terminal that shows
// nothing typed. Set before the handlers are installed; one question at a time.
std::atomic<int> g_quietTerminal { -1 };
static_assert(std::atomic<int>::is_always_lock_free);
termios g_terminalBefore {};
struct sigaction g_actionsBefore[std::size(kEndingSignals)] {};

void RestoreQuietTerminal()
{
    const int fd = g_quietTerminal.load();
    if (fd >= 0)
        tcsetattr(fd, TCSANOW, &g_terminalBefore);
}

// Puts the terminal back, then lets the signal do what it did before: the program's own handler,
// or its default action.
void OnEndingSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    RestoreQuietTerminal();
    size_t i = 0;
    while (kEndingSignals[i] != signal)
        ++i;
    const struct sigaction before = g_actionsBefore[i];
    // A handler meant to run once gives way to the default action, as it would have.
    if (before.sa_flags & SA_RESETHAND) {
        g_actionsBefore[i].sa_handler = SIG_DFL;
        g_actionsBefore[i].sa_flags = 0;
    }
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        // Blocked while this handler runs, the signal takes its default action when it returns.
        sigaction(signal, &before, nullptr);
        raise(signal);
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
    errno = savedErrno;
}

// Keeps a terminal from echoing what is typed while it lives (the end of the line still shows).
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        if (tcgetattr(fd, &g_terminalBefore) != 0)
            return;
        static std::once_flag s_atExit;
        std::call_once(s_atExit, [] { std::atexit(&RestoreQuietTerminal); });
        // The handlers come first: from the moment the echo is off, a signal finds them.
        g_quietTerminal = fd;
        struct sigaction action { };
        action.sa_sigaction = &OnEndingSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : kEndingSignals)
            sigaddset(&action.sa_mask, signal);
        // Restarted calls: the handler must not make a read elsewhere in the program fail.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], nullptr, &g_actionsBefore[i]);
            // An ignored signal ends nothing.
            if (g_actionsBefore[i].sa_handler != SIG_IGN)
                sigaction(kEndingSignals[i], &action, nullptr);
        }
        termios quiet = g_terminalBefore;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;
        m_changed = tcsetattr(fd, TCSANOW, &quiet) == 0;
        if (!m_changed)
            Restore();
    }
    ~EchoOff()
    {
        if (m_changed)
            Restore();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Failed() const { return !m_changed; }

private:
    // The terminal first: a signal between the two steps finds it restored already.
    void Restore()
    {
        tcsetattr(m_fd, TCSANOW, &g_terminalBefore);
        g_quietTerminal = -1;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &g_actionsBefore[i], nullptr);
    }

    int m_fd;
    bool m_changed = false;
};

} // namespace

StreamAuthManager::StreamAuthManager(const StreamConsole& console)
    : m_console(console)
    , m_store(console.answers ? *console.answers : StreamCredentialStore::ForProgram())
{
}

StreamAuthManager::Outcome StreamAuthManager::Authenticate(
    const std::string& server, const Attempt& attempt, const std::atomic<bool>& cancel)
{
    const StreamCredentialStore::Turn turn(m_store, server, cancel);
    StreamCredentialStore::Server* record = turn.Get();
    if (!record)
        return Outcome::kCancelled;
    for (auto taken = record->taken.rbegin(); taken != record->taken.rend(); ++taken) {
        if (const Outcome outcome = attempt(*taken); outcome != Outcome::kRefused)
            return outcome;
    }
    while (record->MayAsk()) {
        StreamCredentials credentials;
        switch (OnAuthenticationRequest(server, credentials, cancel)) {
        case Answer::kGiven:
            break;
        case Answer::kDeclined:
            record->declined = true;
            return Outcome::kDeclined;
        case Answer::kUnreadable:
            return Outcome::kUnreadable;
        case Answer::kCancelled:
            return Outcome::kCancelled;
        }
        const Outcome outcome = attempt(credentials);
        if (outcome == Outcome::kTaken)
            record->Take(std::move(credentials));
        if (outcome != Outcome::kRefused)
            return outcome;
        ++record->refusedAnswers;
    }
    return record->declined ? Outcome::kDeclined : Outcome::kRefused;
}

StreamAuthManager::Answer StreamAuthManager::OnAuthenticationRequest(
    std::string_view server, StreamCredentials& credentials, const std::atomic<bool>& cancel)
{
    if (m_console.input < 0 || !IsOurTerminal(m_console.input))
        return Answer::kUnreadable;
    const ConsoleTurn turn(cancel);
    if (!turn.IsMine())
        return Answer::kCancelled;
    const auto answerOf = [](LineRead read) {
        switch (read) {
        case LineRead::kEnded:
            return Answer::kDeclined;
        case LineRead::kCancelled:
            return Answer::kCancelled;
        default:
            return Answer::kUnreadable;
        }
    };

    Write("Authorization needed for this content from " + std::string(server) + ".\n");
    Write("Username: ");
    std::string name;
    if (const LineRead read = ReadLine(name, cancel); read != LineRead::kRead)
        return answerOf(read);
    TrimEnd(name);
    if (name.empty())
        return Answer::kDeclined;

    std::string password;
    {
        // The echo goes off before the question: nothing typed after it shows.
        const EchoOff echoOff(m_console.input);
        if (echoOff.Failed())
            return Answer::kUnreadable;
        Write("Password: ");
        if (const LineRead read = ReadLine(password, cancel); read != LineRead::kRead)
            return answerOf(read);
    }
    TrimEnd(password);
    if (password.empty())
        return Answer::kDeclined;
    credentials = { std::move(name), std::move(password) };
    return Answer::kGiven;
}

// One byte at a time: what follows the line stays in the input for the next question. A last
// line without its end still counts; a line that is too long is read to its end and refused.
StreamAuthManager::LineRead StreamAuthManager::ReadLine(
    std::string& line, const std::atomic<bool>& cancel)
{
    line.clear();
    bool anything = false;
    bool tooLong = false;
    for (;;) {
        if (cancel)
            return LineRead::kCancelled;
        pollfd waiting { m_console.input, POLLIN, 0 };
        const int ready = poll(&waiting, 1, static_cast<int>(kCancelCheck.count()));
        if (ready < 0 && errno != EINTR)
            return LineRead::kFailed;
        if (ready <= 0)
            continue;
        char byte = 0;
        const ssize_t count = read(m_console.input, &byte, 1);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return LineRead::kFailed;
        }
        if (count == 0) {
            if (!anything)
                return LineRead::kEnded;
            break;
        }
        anything = true;
        if (byte == '\n')
            break;
        if (line.size() < kMaxLineLength)
            line.push_back(byte);
        else
            tooLong = true;
    }
    return tooLong ? LineRead::kFailed : LineRead::kRead;
}

void StreamAuthManager::Write(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), m_console.prompt);
    std::fflush(m_console.prompt);
}

} // namespace orbisk
