/*
 * Builds error reports from a caller's message id, URL and argument texts and hands them to the
 * sink that SceneHooks supplies. Both report functions fill an ErrorReport and pass it to
 * Dispatch, which adds the arguments and calls the sink. The out-of-memory variant first composes
 * its text in a stack buffer and then takes the same path. PrintErrorReport writes a report to
 * stderr as one line.
 */
#include "core/ErrorReporter.h"

#include "core/MessageIds.h"
#include "core/SceneHooks.h"
#include "core/ShortText.h"
#include "platform/sys/OutOfMemory.h"

#include <algorithm>
#include <cstdio>

namespace orbisk {

namespace {

// The views need not end in a null character, so each piece is printed with an explicit length.
void PrintShown(std::string_view text)
{
    const ShortText shown(text, kShownArgumentBound);
    std::fprintf(stderr, "%.*s%.*s", static_cast<int>(shown.GetStart().size()),
        shown.GetStart().data(), static_cast<int>(shown.GetTail().size()), shown.GetTail().data());
}

} // namespace

void PrintErrorReport(const ErrorReport& report)
{
    std::fprintf(stderr, "orbisk: message %d", static_cast<int>(report.messageId));
    if (!report.url.empty()) {
        std::fputs(" [ ", stderr);
        PrintShown(report.url);
        std::fputs(" ]", stderr);
    }
    if (report.line > 0)
        std::fprintf(stderr, " line %d", static_cast<int>(report.line));
    for (int i = 0; i < report.argumentCount; ++i) {
        std::fputs(i ? ", " : ": ", stderr);
        PrintShown(report.arguments[i]);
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
    // The URL as a message shows it, after words of the caller's own.
    constexpr std::size_t kMaxText = 256 + kShownArgumentBound.maxBytes;
    // A fixed array on the stack, because the heap may have nothing left to give.
    char text[kMaxText];
    std::size_t length = 0;
    const auto append = [&](std::string_view part) {
        // Clamping to the space left cuts an overlong text short instead of writing past the
        // array.
        const std::size_t count = std::min(part.size(), kMaxText - length);
        std::copy_n(part.data(), count, text + length);
        length += count;
    };
    append(work);
    if (!url.empty()) {
        const ShortText shown(url, kShownArgumentBound);
        append(" ");
        append(shown.GetStart());
        append(shown.GetTail());
    }
    // The URL is already part of the text, so the report's own URL stays empty. The view points
    // into the local array, so a sink must not keep it after the call.
    ReportError(browser, {}, kSeverityError, kMsgOutOfMemory, { std::string_view(text, length) });
}

} // namespace orbisk
