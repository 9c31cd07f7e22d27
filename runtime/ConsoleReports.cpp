#include "runtime/ConsoleReports.h"

#include "runtime/StringTable.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orbisk {

namespace {

std::span<const std::string_view> FirstArguments(std::span<const std::string_view> arguments)
{
    return arguments.first(std::min<size_t>(arguments.size(), kMaxReportArguments));
}

std::string DecimalText(int32_t value)
{
    char digits[16];
    auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    return std::string(digits, result.ptr);
}

std::string FillWithNumber(int32_t stringId, int32_t value)
{
    const char* format = LoadStringResource(stringId);
    std::string number = DecimalText(value);
    const std::string_view argument[] = { number };
    return FillMessageText(format ? format : "", argument);
}

std::string FilledReport(int32_t stringId, std::span<const std::string_view> arguments)
{
    const char* format = LoadStringResource(stringId);
    return FillMessageText(format ? format : "", FirstArguments(arguments));
}

// Reporters post under the shared lock, so a receiver taken back under the exclusive one may go.
std::shared_mutex g_receiverLock;
UIComponent* g_receiver = nullptr;

// Calls post with the registered receiver; false when there is none.
template <typename Post> bool PostToUI(Post&& post)
{
    std::shared_lock lock(g_receiverLock);
    if (!g_receiver)
        return false;
    post(*g_receiver);
    return true;
}

} // namespace

void RegisterConsoleReceiver(UIComponent& receiver)
{
    std::unique_lock lock(g_receiverLock);
    g_receiver = &receiver;
}

void UnregisterConsoleReceiver(UIComponent& receiver)
{
    std::unique_lock lock(g_receiverLock);
    if (g_receiver == &receiver)
        g_receiver = nullptr;
}

void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::span<const std::string_view> arguments)
{
    arguments = FirstArguments(arguments);
    if (PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ErrorReport>(
                browserKey, sourceUrl, severityWord, stringId, arguments);
        }))
        return;
    PrintConsoleLine(severityWord & 0xFF,
        FormatReportLine(
            severityWord, sourceUrl, 0, 0, stringId, FilledReport(stringId, arguments)));
}

void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::initializer_list<std::string_view> arguments)
{
    PostErrorMessage(browserKey, sourceUrl, severityWord, stringId,
        std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

void PostErrorMessageAtLine(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t stringId, std::span<const std::string_view> arguments)
{
    arguments = FirstArguments(arguments);
    if (PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ErrorReportAtLine>(
                browserKey, sourceUrl, severityWord, line, stringId, arguments);
        }))
        return;
    PrintConsoleLine(severityWord & 0xFF,
        FormatReportLine(
            severityWord, sourceUrl, line, 0, stringId, FilledReport(stringId, arguments)));
}

void PostErrorMessageAtLine(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t stringId, std::initializer_list<std::string_view> arguments)
{
    PostErrorMessageAtLine(browserKey, sourceUrl, severityWord, line, stringId,
        std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

void PostScriptErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t scriptNodeLine, int32_t stringId,
    std::initializer_list<std::string_view> arguments)
{
    std::span<const std::string_view> texts
        = FirstArguments({ arguments.begin(), arguments.size() });
    if (PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ScriptErrorReport>(
                browserKey, sourceUrl, severityWord, line, scriptNodeLine, stringId, texts);
        }))
        return;
    PrintConsoleLine(severityWord & 0xFF,
        FormatReportLine(severityWord, sourceUrl, line, scriptNodeLine, stringId,
            FilledReport(stringId, texts)));
}

void PostConsoleLine(int32_t severityWord, std::string_view text)
{
    if (!PostToUI([&](UIComponent& ui) { ui.Post<UIConsole::ConsoleLine>(severityWord, text); }))
        PrintConsoleLine(severityWord & 0xFF, text);
}

void PostConsoleText(BrowserKey browserKey, int32_t severityWord, std::string_view text)
{
    if (!PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ErrorText>(browserKey, severityWord, 0, text);
        }))
        PrintConsoleLine(severityWord & 0xFF, text);
}

void PostScriptLine(
    BrowserKey browserKey, int32_t severityWord, std::string_view text, HeldBytes held)
{
    if (!PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ScriptLine>(browserKey, severityWord, text, std::move(held));
        }))
        PrintConsoleLine(severityWord & 0xFF, text);
}

void PostJavaLogLine(std::string_view text)
{
    (void)PostToUI([&](UIComponent& ui) { ui.Post<UIConsole::JavaLogLine>(text); });
}

void ReportStringResource(int32_t severityWord, int32_t stringId)
{
    if (const char* text = LoadStringResource(stringId))
        PostConsoleLine(severityWord, text);
}

void ReportVrml1ReadError(
    int32_t stringId, std::initializer_list<std::string_view> arguments, int32_t line)
{
    const char* outer = LoadStringResource(kStrVrml1ReadError);
    const char* inner = LoadStringResource(stringId);
    if (!outer || !inner)
        return;
    std::string error
        = FillMessageText(inner, FirstArguments({ arguments.begin(), arguments.size() }));
    std::string number = DecimalText(line);
    const std::string_view outerArguments[] = { error, number };
    PostConsoleLine(kSeverityError, FillMessageText(outer, outerArguments));
}

void ReportRlCompatibility(int32_t stringId1, int32_t stringId2)
{
    const char* format = LoadStringResource(kStrRlCompatibility);
    const char* first = LoadStringResource(stringId1);
    const char* second = LoadStringResource(stringId2);
    if (!format || !first || !second || !*format || !*first || !*second)
        return;
    const std::string_view arguments[] = { first, second };
    PostConsoleLine(kSeverityError, FillMessageText(format, arguments));
}

std::string FormatReportLine(int32_t severityWord, std::string_view sourceUrl, int32_t line,
    int32_t scriptNodeLine, int32_t stringId, std::optional<std::string_view> text)
{
    const bool scriptForm = severityWord & kSeverityScriptForm;
    const bool lineForm = severityWord & kSeverityLineForm;

    std::string result;
    if ((scriptForm || lineForm) && !sourceUrl.empty()) {
        result += "[ ";
        result += sourceUrl;
        result += " ] ";
    }
    if (!result.empty())
        result += ": ";

    std::string body;
    if (text) {
        body = *text;
    } else if (const char* fromTable = LoadStringResource(stringId)) {
        body = fromTable;
    }
    if (scriptForm) {
        const char* prefix = LoadStringResource(kStrScriptExecutionError);
        body.insert(0, prefix ? prefix : "");
    }
    if (lineForm)
        body += FillWithNumber(kStrAtOrNearLine, line);
    result += body;
    if (scriptForm)
        result += FillWithNumber(kStrInScriptNodeAtLine, scriptNodeLine);
    return result;
}

std::string_view ConsoleSavePrefix(int severity)
{
    int32_t id = severity == kSeverityWarning ? kStrWarningPrefix
        : severity == kSeverityError          ? kStrErrorPrefix
                                              : kStrInfoPrefix;
    return LoadStringResource(id);
}

void PrintConsoleLine(int severity, std::string_view text)
{
    const std::string_view prefix = ConsoleSavePrefix(severity);
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
        static_cast<int>(text.size()), text.data());
}

void ReportToConsole(const ErrorReport& report)
{
    std::span<const std::string_view> arguments(report.arguments, report.argumentCount);
    if (report.severity & kSeverityLineForm)
        PostErrorMessageAtLine(
            report.browser, report.url, report.severity, report.line, report.messageId, arguments);
    else
        PostErrorMessage(report.browser, report.url, report.severity, report.messageId, arguments);
}

} // namespace orbisk
