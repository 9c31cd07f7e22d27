#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orbisk {

// The trace lines of the streaming engine, one line for each thing a presentation does (the
// server it contacts, opened with its position and length, begun, stopped, closed) and for each
// error it meets. The texts they are given never hold a URL's user information.
//
// Called on a player's thread and on the thread that drives the player; every line is written
// and flushed whole.
class StreamTrace {
public:
    // Error severities, most severe first; the engine reports errors only.
    static constexpr int kSeverityError = 3;
    // Error codes: a failure of any kind, and credentials that were not given or were refused.
    static constexpr uint32_t kFailed = 0x80004005;
    static constexpr uint32_t kNotAuthorized = 0x800400CE;

    explicit StreamTrace(std::FILE* output)
        : m_output(output)
    {
    }

    void OnContacting(std::string_view url);
    void OnPresentationOpened();
    // Milliseconds.
    void OnPostLength(int64_t position, int64_t length);
    void OnBegin(int64_t position);
    void OnStop();
    void OnPresentationClosed();
    void Report(int severity, uint32_t code, uint32_t userCode, std::string_view text,
        std::string_view moreInfoUrl);

private:
    void Write(const std::string& line);

    std::FILE* m_output;
};

} // namespace orbisk
