#pragma once

#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/ShortText.h"
#include "platform/sys/Api.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbisk {

class UIComponent;

// Reporting to the console, from any thread. Every function only copies its texts and appends to
// the queue of the UI-side component registered as the console's receiver: it never fails towards
// the reporter and never blocks it. The UI thread formats and lists the reports in post order, so
// the reports of one thread keep their order. While no receiver is registered, the lines go to
// the standard error stream instead.
//
// What waits in that queue is bounded: a report or line that would take the messages waiting past
// kMaxQueuedConsoleBytes is dropped, and the console then says how many were (10536), after the
// lines that waited before them. A script's lines are held by the script's own bounds instead
// (PostScriptLine), so that one printing without end crowds out neither the reports of others nor
// the one that stops it.
//
// The severity word's low byte is the severity (1 information, 2 warning, 3 error); 0x100 asks
// for the script-error form, 0x200 for the "at or near line" form, 0x8000 brings the console up
// (core/ErrorReporter.h names the bits). Numbers travel as their decimal texts.

// An engine system registers its UI-side component when it starts and takes it back before it
// stops it; taking back a receiver that is no longer the registered one does nothing. Once
// UnregisterConsoleReceiver has returned, no report touches the component. Any thread.
void RegisterConsoleReceiver(UIComponent& receiver);
void UnregisterConsoleReceiver(UIComponent& receiver);

// A string-table id with up to eight argument texts, for one browser instance (null: the first).
void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::initializer_list<std::string_view> arguments = {});

void PostErrorMessageAtLine(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t stringId, std::initializer_list<std::string_view> arguments = {});

void PostScriptErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t scriptNodeLine, int32_t stringId,
    std::initializer_list<std::string_view> arguments = {});

// The same with the arguments as a span (more than eight are dropped).
void PostErrorMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t stringId, std::span<const std::string_view> arguments);
void PostErrorMessageAtLine(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
    int32_t line, int32_t stringId, std::span<const std::string_view> arguments);

// A finished console line (no browser instance needed).
void PostConsoleLine(int32_t severityWord, std::string_view text);
// A finished text for the console line of one browser (a null key: the first window's).
void PostConsoleText(BrowserKey browserKey, int32_t severityWord, std::string_view text);
// What a line on its way to the console holds beside its text.
inline constexpr int64_t kPostedLineBytes = 256;
// What the console's messages on their way to the UI thread hold together, each counted as
// kPostedLineBytes and its texts: reports that come faster than the console shows them (a script's
// loop of texts that do not compile) wait no longer than the console would keep them. A poster
// looks before it adds, so threads posting at once may pass it by a message each.
inline constexpr int64_t kMaxQueuedConsoleBytes = 4 * 1024 * 1024;
// How many messages were dropped since the last call, and starts counting anew. UI thread: the
// note of the first dropped message asks for it.
uint64_t TakeDroppedConsoleMessages();
// A line a script printed: one that brings the console up as PostConsoleLine, any other as
// PostConsoleText. held goes back once the line has been written (or dropped).
void PostScriptLine(
    BrowserKey browserKey, int32_t severityWord, std::string_view text, HeldBytes held);
// A line for the Java console's log; nothing while no receiver is registered.
void PostJavaLogLine(std::string_view text);

// Posts the text of the id as a console line; nothing when the id has no text.
void ReportStringResource(int32_t severityWord, int32_t stringId);

// A VRML 1.0 read error: the id's text filled with the arguments, inside the text of 10009 with
// the line, posted as an error line. Nothing when either text is missing.
void ReportVrml1ReadError(
    int32_t stringId, std::initializer_list<std::string_view> arguments, int32_t line);

// The text of 22250 filled with the texts of the two ids, posted as an error line. Nothing when
// any of the three is missing or empty.
void ReportRlCompatibility(int32_t stringId1, int32_t stringId2);

// The console line of a report: the bracketed source URL (a long one by its start and its
// length, as an argument is) and ": " for the script and line forms,
// the text (the id's text when none is given), the script-error prefix, the "at or near line"
// suffix and the Script node line.
std::string FormatReportLine(int32_t severityWord, std::string_view sourceUrl, int32_t line,
    int32_t scriptNodeLine, int32_t stringId, std::optional<std::string_view> text);

// What one console line shows of a finished text: a script may print a string of any length, and
// a console keeps its lines. The lines of reports stay well within it, as their arguments and
// source URLs are shortened (core/ShortText.h).
inline constexpr TextBound kConsoleLineBound { 8192, 8000 };
static_assert(kConsoleLineBound.KeepsShortenedTexts());

// The text as a console line shows it: whole within kConsoleLineBound, else its start and its
// length. The finished texts posted above are cut so, and so is every line a console takes or
// prints.
std::string ConsoleLineText(std::string_view text);

// The prefix of a saved console line: "[ Info] ", "[ Warn] " or "[Error] ".
std::string_view ConsoleSavePrefix(int severity);

// A console line on the standard error stream with its saved prefix, as a console shows it: where
// the lines go while no console window takes them.
ORBISK_API void PrintConsoleLine(int severity, std::string_view text);

// The console's sink for the reports of core/ErrorReporter.h.
void ReportToConsole(const ErrorReport& report);

} // namespace orbisk
