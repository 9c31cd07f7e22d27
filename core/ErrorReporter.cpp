#include "core/ErrorReporter.h"

#include "core/MessageIds.h"
#include "core/SceneHooks.h"
#include "platform/sys/OutOfMemory.h"

#include <algorithm>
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

void ReportOutOfMemory(BrowserKey browser, std::string_view work, std::string_view url) noexcept
{
    // Enough for any URL a user would read whole; a data: URL is cut.
    constexpr std::size_t kMaxText = 1024;
    constexpr std::string_view kCut = "...";
    char text[kMaxText];
    std::size_t length = 0;
    const auto append = [&](std::string_view part) {
        const std::size_t count = std::min(part.size(), kMaxText - length);
        std::copy_n(part.data(), count, text + length);
        length += count;
    };
    append(work);
    if (!url.empty()) {
        append(" ");
        const std::size_t room = kMaxText - length;
        if (url.size() <= room) {
            append(url);
        } else if (room >= kCut.size()) {
            append(url.substr(0, room - kCut.size()));
            append(kCut);
        }
    }
    ReportError(browser, {}, kSeverityError, kMsgOutOfMemory, { std::string_view(text, length) });
}

} // namespace orbisk
