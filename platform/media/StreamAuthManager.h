#pragma once

#include "platform/media/StreamConsole.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace orbisk {

struct StreamCredentials {
    std::string name;
    std::string password;
};

// Asks the console for the user name and password that a server wants before it gives a
// presentation. The password is not echoed when the input is a terminal and is written nowhere.
// The questions of several players follow one another, since they share one console.
//
// Called on a player's thread.
class StreamAuthManager {
public:
    enum class Answer {
        kGiven,
        // An empty user name or password: the user does not want to go on.
        kDeclined,
        // The console cannot be asked: no input or its end, a line longer than kMaxLineLength,
        // or a terminal that belongs to another job or whose echo cannot be turned off.
        kUnreadable,
        // The player went while the question waited.
        kCancelled,
    };
    static constexpr size_t kMaxLineLength = 1024;

    explicit StreamAuthManager(const StreamConsole& console)
        : m_console(console)
    {
    }

    // Waits for the answers until they come or cancel becomes true. Trailing white space is
    // dropped from both.
    Answer OnAuthenticationRequest(StreamCredentials& credentials, const std::atomic<bool>& cancel);

private:
    enum class LineRead { kRead, kFailed, kCancelled };
    LineRead ReadLine(std::string& line, const std::atomic<bool>& cancel);
    void Write(const char* text);

    StreamConsole m_console;
};

} // namespace orbisk
