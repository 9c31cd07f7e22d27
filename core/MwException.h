#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"

#include <cstdint>
#include <exception>
#include <string_view>

namespace orbisk {

// The common base of the engine's exceptions: a string-table id (0 for none) and up to four
// argument texts. Thrown only where the design throws it and caught by the work that started it.
class KeException : public std::exception {
public:
    KeException(int32_t messageId, std::string_view a1 = {}, std::string_view a2 = {},
        std::string_view a3 = {}, std::string_view a4 = {});

    const char* what() const noexcept override { return "engine exception"; }

    int32_t GetMessageId() const { return m_messageId; }
    // Argument i (0 to 3); empty when it was not given.
    const String& GetArgument(int i) const;

    // Posts the message for the browser, as an error that brings the console up; nothing for id 0.
    virtual void Report(BrowserKey browser) const;

private:
    int32_t m_messageId;
    String m_arguments[4];
};

// An error found while a scene was being built, with the reader's line at that point.
class MwException : public KeException {
public:
    MwException(int32_t line, int32_t messageId, std::string_view a1 = {}, std::string_view a2 = {},
        std::string_view a3 = {}, std::string_view a4 = {});

    int32_t GetLine() const { return m_line; }

    // Posts the message with the source URL and the line; nothing for id 0.
    virtual void ReportWithUrl(BrowserKey browser, std::string_view url) const;
    // The same for input that has no lines (binary worlds): the source URL without a line.
    void ReportWithoutLine(BrowserKey browser, std::string_view url) const;

private:
    int32_t m_line;
};

} // namespace orbisk
