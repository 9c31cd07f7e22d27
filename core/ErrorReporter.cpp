#include "core/ErrorReporter.h"

#include "core/SceneHooks.h"
#include "platform/sys/OutOfMemory.h"

#include <cstdio>

namespace orbisk {

void PrintErrorReport(const ErrorReport& report)
{
    std::fprintf(stderr, "orbisk: message %d", static_cast<int>(report.messageId));
    if (!report.url.empty())
        std::fprintf(stderr, " [ %.*s ]", static_cast<int>(report.url.size()), report.url.data());
    if (report.line > 0)
        std::fprintf(stderr, " line %d", static_cast<int>(report.line));
    for (int i = 0; i < report.argumentCount; ++i) {
        const std::string_view& argument = report.arguments[i];
        std::fprintf(
            stderr, "%s%.*s", i ? ", " : ": ", static_cast<int>(argument.size()), argument.data());
    }
    std::fputc('\n', stderr);
}

namespace {

void Dispatch(ErrorReport& report, std::initializer_list<std::string_view> arguments)
{
    for (std::string_view argument : arguments) {
        if (report.argumentCount == kMaxReportArguments)
            break;
        report.arguments[report.argumentCount++] = argument;
    }
    // A report that finds no memory is dropped: it may be the one that says so, given where a
    // worker's piece of work that ran out of memory ends.
    (void)RanOutOfMemory([&report] { SceneHooks::Get().GetReportSink()(report); });
}

} // namespace

void ReportError(BrowserKey browser, std::string_view url, int32_t severity, int32_t messageId,
    std::initializer_list<std::string_view> arguments)
{
    ErrorReport report;
    report.browser = browser;
    report.url = url;
    report.severity = severity;
    report.messageId = messageId;
    Dispatch(report, arguments);
}

void ReportErrorAtLine(BrowserKey browser, std::string_view url, int32_t severity, int32_t line,
    int32_t messageId, std::initializer_list<std::string_view> arguments)
{
    ErrorReport report;
    report.browser = browser;
    report.url = url;
    report.severity = severity;
    report.line = line;
    report.messageId = messageId;
    Dispatch(report, arguments);
}

} // namespace orbisk
