#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orbisk {

// The browser instance that a report or request is for: the control object of that instance, or
// null when none is known. Pointer-sized; only compared, never dereferenced below runtime/.
using BrowserKey = const void*;

// Severity words of console reports: the low byte is the severity, the high bits choose the form
// of the line and whether the console comes up.
enum SeverityWord : int32_t {
    kSeverityInfo = 1,
    kSeverityWarning = 2,
    kSeverityError = 3,
    kSeverityScriptForm = 0x100,
    kSeverityLineForm = 0x200,
    kSeverityBringUp = 0x8000,
};

inline constexpr int kMaxReportArguments = 8;

// One error report on its way to the console. The texts are borrowed for the call only.
struct ErrorReport {
    BrowserKey browser = nullptr;
    std::string_view url;
    int32_t severity = kSeverityError;
    // The source line for the "at or near line" form; 0 when the report has none.
    int32_t line = 0;
    int32_t messageId = 0;
    std::string_view arguments[kMaxReportArguments];
    int argumentCount = 0;
};

// Where reports go: the engine's assembly chooses one (SceneHooks). core/ sits below the console,
// which runtime/ installs; tests install a collector.
using ErrorReportHook = void (*)(const ErrorReport& report);

// Prints a report to the standard error stream: where reports go while no console takes them. A
// long URL or argument is named by its start and its length, as on the console.
void PrintErrorReport(const ErrorReport& report);

// Reports a message with its string-table id and up to eight argument texts (more are dropped).
// Any thread.
void ReportError(BrowserKey browser, std::string_view url, int32_t severity, int32_t messageId,
    std::initializer_list<std::string_view> arguments = {});

// The same with the source line of the "at or near line" form.
void ReportErrorAtLine(BrowserKey browser, std::string_view url, int32_t severity, int32_t line,
    int32_t messageId, std::initializer_list<std::string_view> arguments = {});

// Says that a piece of a worker's work was given up for want of memory (kMsgOutOfMemory), naming
// the work ("the decoding of") and the URL it was for, when there is one. Made where memory has
// just run out, so it takes none itself: a long URL is named by its start and its length
// (core/ShortText.h), and a report the console finds no memory for is dropped. Any thread.
void ReportOutOfMemory(
    BrowserKey browser, std::string_view work, std::string_view url = {}) noexcept;

} // namespace orbisk
