#pragma once

#include "platform/media/StreamConsole.h"
#include "platform/media/StreamCredentialStore.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orbisk::test {

// A console for the streaming engine: its trace lines are kept in memory (read them once the
// player that wrote them is gone), its questions go through a pipe the test reads while they
// wait, its input is a pseudo-terminal the test types the answers into, and it keeps its own
// store of answers.
class TestConsole {
public:
    TestConsole()
    {
        m_trace = open_memstream(&m_traceText, &m_traceSize);
        int prompt[2] = { -1, -1 };
        if (pipe2(prompt, O_CLOEXEC) == 0) {
            m_promptRead = prompt[0];
            fcntl(m_promptRead, F_SETFL, O_NONBLOCK);
            m_prompt = fdopen(prompt[1], "w");
        }
        m_keyboard = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_keyboard >= 0 && grantpt(m_keyboard) == 0 && unlockpt(m_keyboard) == 0)
            m_terminal = open(ptsname(m_keyboard), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~TestConsole()
    {
        std::fclose(m_trace);
        std::free(m_traceText);
        if (m_prompt)
            std::fclose(m_prompt);
        close(m_promptRead);
        close(m_terminal);
        close(m_keyboard);
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    bool IsOpen() const { return m_trace && m_prompt && m_terminal >= 0; }
    StreamConsole Console() { return Console(m_terminal); }
    // The same with another input.
    StreamConsole Console(int input) { return { m_trace, m_prompt, input, &m_answers }; }
    int Terminal() const { return m_terminal; }

    // Types the text at the terminal.
    bool Type(const std::string& text)
    {
        return write(m_keyboard, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The same, then ends the input: Ctrl+D ends a line without its end, and once more the input.
    bool Answer(const std::string& text) { return Type(text + "\x04\x04"); }

    // Everything asked so far.
    std::string Prompt()
    {
        char buffer[4096];
        for (ssize_t count; (count = read(m_promptRead, buffer, sizeof buffer)) > 0;)
            m_promptText.append(buffer, static_cast<size_t>(count));
        return m_promptText;
    }
    // Waits until the questions end with text; false at the deadline.
    bool WaitForPrompt(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Prompt().ends_with(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd waiting { m_promptRead, POLLIN, 0 };
            poll(&waiting, 1, static_cast<int>(left.count()));
        }
        return true;
    }

    std::string Trace()
    {
        std::fflush(m_trace);
        return std::string(m_traceText, m_traceSize);
    }

private:
    std::FILE* m_trace = nullptr;
    char* m_traceText = nullptr;
    size_t m_traceSize = 0;
    std::FILE* m_prompt = nullptr;
    int m_promptRead = -1;
    std::string m_promptText;
    int m_keyboard = -1;
    int m_terminal = -1;
    StreamCredentialStore m_answers;
};

} // namespace orbisk::test
