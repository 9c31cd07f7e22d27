/*
 * Carries error reports and console lines from the reporting threads to the registered UI
 * component, or writes them to standard error when none is registered. Each posting function
 * shortens or trims what it was given and passes PostToUI a callback, which runs on the receiver
 * under a shared lock. All but script lines then go through PostQueued, which charges the message
 * to one process-wide byte count, or drops and counts it when the bound is reached. Without a
 * receiver the calling thread formats and prints the line itself, except that Java log lines are
 * discarded.
 */
#include "runtime/ConsoleReports.h"

#include "runtime/StringTable.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orbisk {

namespace {

std::span<const std::string_view> FirstArguments(std::span<const std::string_view> arguments)
{
    // Span::first needs a count within the span, hence the minimum: ten arguments become the first
    // eight, three stay three.
    return arguments.first(std::min<size_t>(arguments.size(), kMaxReportArguments));
}

std::string DecimalText(int32_t value)
{
    // The longest int32_t, -2147483648, takes 11 characters, so to_chars cannot run out of room.
    // It writes no terminator, which is why the string is built from the end pointer.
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
// Guarded by g_receiverLock; null sends lines to standard error.
UIComponent* g_receiver = nullptr;

// Never freed: a thread may still post while the process ends.
HeldByteCount& QueuedBytes()
{
    static HeldByteCount* const s_count = [] {
        auto* count = new HeldByteCount;
        count->AddRef();
        return count;
    }();
    return *s_count;
}
// Doubles as a flag: the step from 0 to 1 is what posts the note, so later drops only add to the
// number until it is taken or a new receiver registers.
std::atomic<uint64_t> g_droppedMessages { 0 };

// What a text takes on its way: a report's arguments and source URL travel shortened.
std::size_t ShownBytes(std::string_view text)
{
    return std::min(text.size(), kShownArgumentBound.maxBytes);
}

std::size_t ShownBytes(std::span<const std::string_view> texts)
{
    std::size_t bytes = 0;
    for (std::string_view text : texts)
        bytes += ShownBytes(text);
    return bytes;
}

// Posts the operation holding its bytes against kMaxQueuedConsoleBytes until it has been handled.
// One that finds no room is counted, and the first since the console last said so posts the note
// that says how many: it comes after the messages that filled the queue.
template <typename Op, typename... A>
void PostQueued(UIComponent& ui, std::size_t textBytes, A&&... arguments)
{
    HeldByteCount& queued = QueuedBytes();
    // The fixed part makes even empty messages count, so a flood of them is bounded too. With
    // 4194000 bytes waiting, a line of 100 bytes costs 356 and would reach 4194356, past the
    // 4194304 allowed, so it is dropped; landing exactly on the bound is still accepted.
    const int64_t bytes = kPostedLineBytes + static_cast<int64_t>(textBytes);
    if (queued.GetBytes() + bytes > kMaxQueuedConsoleBytes) {
        // The note is posted without being charged to the count, so it gets through although the
        // queue is full.
        if (g_droppedMessages.fetch_add(1) == 0)
            ui.Post<UIConsole::MessagesDropped>();
        return;
    }
    PostOpHolding<Op>(ui, HeldBytes(queued, bytes), std::forward<A>(arguments)...);
}

// Calls post with the registered receiver; false when there is none.
template <typename Post> bool PostToUI(Post&& post)
{
    // Held until post has returned, so the receiver cannot be unregistered in the middle of it.
    // The callback must not register or unregister a receiver itself, since this thread already
    // owns the mutex.
    std::shared_lock lock(g_receiverLock);
    if (!g_receiver)
        return false;
    post(*g_receiver);
    // Also true when PostQueued dropped the message: a drop is counted for the console and does
    // not fall back to standard error.
    return true;
}

} // namespace

void RegisterConsoleReceiver(UIComponent& receiver)
{
    std::unique_lock lock(g_receiverLock);
    g_receiver = &receiver;
    // A new console is not told what was dropped on the way to one that is gone.
    g_droppedMessages = 0;
}

void UnregisterConsoleReceiver(UIComponent& receiver)
{
    // The exclusive lock waits for posts in progress to finish, and later ones find the pointer
    // cleared. A receiver registered since then is left in place.
    std::unique_lock lock(g_receiverLock);
    if (g_receiver == &receiver)
        g_receiver = nullptr;
}

void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::span<const std::string_view> arguments)
{
    // Trimmed before anything else, so the bytes charged, the message posted and the printed
    // fallback all use the same arguments.
    arguments = FirstArguments(arguments);
    const ShortText shownUrl(sourceUrl, kShownArgumentBound);
    if (PostToUI([&](UIComponent& ui) {
            PostQueued<UIConsole::ErrorReport>(ui, ShownBytes(sourceUrl) + ShownBytes(arguments),
                browserKey, shownUrl.ToString(), severityWord, stringId, arguments);
        }))
        return;
    // The low byte drops the form bits, so 0x203 prints with the prefix of severity 3. This
    // overload has no line numbers; the zeros are read only if the word asks for the line or
    // script form.
    PrintConsoleLine(severityWord & 0xFF,
        FormatReportLine(
            severityWord, sourceUrl, 0, 0, stringId, FilledReport(stringId, arguments)));
}

void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::initializer_list<std::string_view> arguments)
{
    // The span is built explicitly to select the span overload; passing the list on would call
    // this function again.
    PostErrorMessage(browserKey, sourceUrl, severityWord, stringId,
        std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

void PostErrorMessageAtLine(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t stringId, std::span<const std::string_view> arguments)
{
    arguments = FirstArguments(arguments);
    const ShortText shownUrl(sourceUrl, kShownArgumentBound);
    if (PostToUI([&](UIComponent& ui) {
            PostQueued<UIConsole::ErrorReportAtLine>(ui,
                ShownBytes(sourceUrl) + ShownBytes(arguments), browserKey, shownUrl.ToString(),
                severityWord, line, stringId, arguments);
        }))
        return;
    // The full URL is passed here because FormatReportLine shortens it itself.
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
    const ShortText shownUrl(sourceUrl, kShownArgumentBound);
    if (PostToUI([&](UIComponent& ui) {
            PostQueued<UIConsole::ScriptErrorReport>(ui, ShownBytes(sourceUrl) + ShownBytes(texts),
                browserKey, shownUrl.ToString(), severityWord, line, scriptNodeLine, stringId,
                texts);
        }))
        return;
    PrintConsoleLine(severityWord & 0xFF,
        FormatReportLine(severityWord, sourceUrl, line, scriptNodeLine, stringId,
            FilledReport(stringId, texts)));
}

void PostConsoleLine(int32_t severityWord, std::string_view text)
{
    // Cut before posting, so the queue is charged for, and the message carries, only what a
    // console line can show.
    const std::string line = ConsoleLineText(text);
    if (!PostToUI([&](UIComponent& ui) {
            PostQueued<UIConsole::ConsoleLine>(ui, line.size(), severityWord, line);
        }))
        PrintConsoleLine(severityWord & 0xFF, line);
}

void PostConsoleText(BrowserKey browserKey, int32_t severityWord, std::string_view text)
{
    const std::string line = ConsoleLineText(text);
    if (!PostToUI([&](UIComponent& ui) {
            // The text is already finished, so the string id is 0.
            PostQueued<UIConsole::ErrorText>(ui, line.size(), browserKey, severityWord, 0, line);
        }))
        PrintConsoleLine(severityWord & 0xFF, line);
}

void PostScriptLine(
    BrowserKey browserKey, int32_t severityWord, std::string_view text, HeldBytes held)
{
    const std::string line = ConsoleLineText(text);
    // Not within the bound of what waits: the script's own bounds hold its lines, and a script
    // printing without end must not crowd out the reports of others, nor the one that stops it.
    if (!PostToUI([&](UIComponent& ui) {
            ui.Post<UIConsole::ScriptLine>(browserKey, severityWord, line, std::move(held));
        }))
        PrintConsoleLine(severityWord & 0xFF, line);
}

void PostJavaLogLine(std::string_view text)
{
    const std::string line = ConsoleLineText(text);
    (void)PostToUI(
        [&](UIComponent& ui) { PostQueued<UIConsole::JavaLogLine>(ui, line.size(), line); });
}

uint64_t TakeDroppedConsoleMessages()
{
    // Reading and clearing are one atomic step, so a drop on another thread is either in this
    // number or starts the next count, and in the second case posts a new note.
    return g_droppedMessages.exchange(0);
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
    // The inner text is filled first because its result is the first argument of the outer one,
    // with the line number as the second. Both strings are named locals since the argument array
    // only views them.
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
        ShortText(sourceUrl, kShownArgumentBound).AppendTo(result);
        result += " ] ";
    }
    // Only the bracketed URL can have filled the result so far, so an empty URL leaves out the
    // separator too.
    if (!result.empty())
        result += ": ";

    std::string body;
    // A text that is given but empty is used as it is; the table is consulted only when none was
    // given.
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

std::string ConsoleLineText(std::string_view text)
{
    return ShortText(text, kConsoleLineBound).ToString();
}

std::string_view ConsoleSavePrefix(int severity)
{
    // Any value other than warning or error gets the information prefix.
    int32_t id = severity == kSeverityWarning ? kStrWarningPrefix
        : severity == kSeverityError          ? kStrErrorPrefix
                                              : kStrInfoPrefix;
    return LoadStringResource(id);
}

void PrintConsoleLine(int severity, std::string_view text)
{
    const std::string_view prefix = ConsoleSavePrefix(severity);
    const ShortText shown(text, kConsoleLineBound);
    // The views need not end in a null character, so each is printed with its length. The
    // shortened text comes as a start and a tail, which one call writes out without joining them
    // first.
    std::fprintf(stderr, "%.*s%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
        static_cast<int>(shown.GetStart().size()), shown.GetStart().data(),
        static_cast<int>(shown.GetTail().size()), shown.GetTail().data());
}

void ReportToConsole(const ErrorReport& report)
{
    std::span<const std::string_view> arguments(report.arguments, report.argumentCount);
    // The line form needs the line number in its message, so that bit picks the function; the
    // severity word is passed on whole for the formatting.
    if (report.severity & kSeverityLineForm)
        PostErrorMessageAtLine(
            report.browser, report.url, report.severity, report.line, report.messageId, arguments);
    else
        PostErrorMessage(report.browser, report.url, report.severity, report.messageId, arguments);
}

} // namespace orbisk
