#include "platform/media/StreamAuthManager.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace orbisk {

namespace {

// How often a wait for the console looks whether its player has gone.
constexpr std::chrono::milliseconds kCancelCheck { 100 };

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

// A read of the terminal by a job in the background stops the whole process, not just the
// question: such a console cannot be asked.
bool IsTerminalOfAnotherJob(int fd)
{
    if (!isatty(fd))
        return false;
    const pid_t foreground = tcgetpgrp(fd);
    return foreground != -1 && foreground != getpgrp();
}

// Keeps a terminal from echoing what is typed while it lives (the end of the line still shows).
// Input that is no terminal is left as it is.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        if (!isatty(fd))
            return;
        if (tcgetattr(fd, &m_saved) != 0) {
            m_failed = true;
            return;
        }
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;
        m_changed = tcsetattr(fd, TCSANOW, &quiet) == 0;
        m_failed = !m_changed;
    }
    ~EchoOff()
    {
        if (m_changed)
            tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Failed() const { return m_failed; }

private:
    int m_fd;
    termios m_saved {};
    bool m_changed = false;
    bool m_failed = false;
};

} // namespace

StreamAuthManager::Answer StreamAuthManager::OnAuthenticationRequest(
    StreamCredentials& credentials, const std::atomic<bool>& cancel)
{
    const ConsoleTurn turn(cancel);
    if (!turn.IsMine())
        return Answer::kCancelled;
    if (m_console.input < 0 || IsTerminalOfAnotherJob(m_console.input))
        return Answer::kUnreadable;
    const auto answerOf = [](LineRead read) {
        return read == LineRead::kCancelled ? Answer::kCancelled : Answer::kUnreadable;
    };

    Write("Authorization needed for this content.\n");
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
                return LineRead::kFailed;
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

void StreamAuthManager::Write(const char* text)
{
    std::fputs(text, m_console.prompt);
    std::fflush(m_console.prompt);
}

} // namespace orbisk
