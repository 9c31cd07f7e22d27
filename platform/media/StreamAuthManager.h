#pragma once

#include "platform/media/StreamConsole.h"
#include "platform/media/StreamCredentialStore.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orbisk {

// Asks the console's user for the user name and password that a server wants before it gives a
// presentation, and keeps what was answered for the program's run (StreamCredentialStore). Only a
// terminal is asked: input from a pipe or a file is no user answering a question, and is never
// read. The password is not echoed and is written nowhere; a signal that ends the program while
// it is typed leaves the terminal as it was. The questions of several players follow one
// another, since they share one console.
//
// Called on a player's thread.
class StreamAuthManager {
public:
    enum class Answer {
        kGiven,
        // An empty user name or password, or the end of the input: the user does not want to go
        // on.
        kDeclined,
        // The console cannot be asked: its input is no terminal, or one that belongs to another
        // job or whose echo cannot be turned off, or the line is longer than kMaxLineLength.
        kUnreadable,
        // The player went while the question waited.
        kCancelled,
    };
    // How a server's request for credentials ended. An attempt answers one of the first three.
    enum class Outcome { kTaken, kRefused, kFailed, kDeclined, kUnreadable, kCancelled };
    using Attempt = std::function<Outcome(const StreamCredentials&)>;

    static constexpr size_t kMaxLineLength = 1024;

    explicit StreamAuthManager(const StreamConsole& console);

    // Finds credentials the server takes, trying them with attempt: first those it took before,
    // then the console's answers while the server may still be asked. server is its scheme, host
    // and port, named in the question.
    Outcome Authenticate(
        const std::string& server, const Attempt& attempt, const std::atomic<bool>& cancel);

    // Asks once and waits for the answers until they come or cancel becomes true. Trailing white
    // space is dropped from both.
    Answer OnAuthenticationRequest(
        std::string_view server, StreamCredentials& credentials, const std::atomic<bool>& cancel);

private:
    enum class LineRead { kRead, kEnded, kFailed, kCancelled };
    LineRead ReadLine(std::string& line, const std::atomic<bool>& cancel);
    void Write(std::string_view text);

    StreamConsole m_console;
    StreamCredentialStore& m_store;
};

} // namespace orbisk
