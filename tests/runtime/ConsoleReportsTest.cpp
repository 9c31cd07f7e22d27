/*
 * Checks the path a console report takes, from message text to the screen or the standard error
 * stream. Numbered texts come from the string table, are filled with arguments and, depending on
 * the severity word, wrapped with a source URL and line numbers. Posting queues the result on the
 * registered UIComponent, and the lines reach the test host only when the attached UI thread pumps
 * that queue. With no receiver registered, lines are printed with a severity prefix instead. The
 * receiver is shared by the whole process, so the tests that register their own or expect none
 * first assert that no system is running.
 */
#include "runtime/ConsoleReports.h"

#include "TestUIHost.h"
#include "core/MessageIds.h"
#include "runtime/MwSystem.h"
#include "runtime/StringTable.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::ConsoleLine;
using test::TestUIHost;
using test::TestUIWindow;

// The table hands out raw formats: placeholders and doubled percent signs must come back unfilled,
// because filling is a separate step.
TEST(StringTableTest, TextsStandAsWritten)
{
    struct Case {
        int32_t id;
        const char* text;
    };
    for (const Case& c : { Case { 4000, "[ Info] " }, Case { 4001, "[ Warn] " },
             Case { 4002, "[Error] " }, Case { 4003, ", at or near line %d" },
             Case { 10000, "Compilation error: Unable to open input file: %s" },
             Case { 10006, "Script parse error: %s\nAt or near line %d\n" },
             Case { 20006, "Bad hexadecimal '%s' after escape character '%%'.\n" },
             Case { 21018, "No eventIn found for field '%s'" },
             Case { 22201, "Couldn't read value for field \"%s\"" },
             Case { 22250, "RL Compatibility: %s: %s" },
             Case { 22367, "DirectDraw does not have enough memory to perform the operation." },
             Case { 22430, "Unrecognized error value." } }) {
        SCOPED_TRACE(c.id);
        // An assertion rather than an expectation, so a missing id ends the test before its text
        // is compared.
        ASSERT_NE(LoadStringResource(c.id), nullptr);
        EXPECT_STREQ(LoadStringResource(c.id), c.text);
    }
    // These ids lie below, above and in the gaps between the ones in use. An id without text must
    // give null, which callers can tell from an empty string.
    for (int32_t id : { 0, 3999, 4006, 20022, 22037, 22303, 99999 })
        EXPECT_EQ(LoadStringResource(id), nullptr) << id;
}

// Arguments are already text, so the letter, width and precision of a placeholder have no effect:
// "%5.2f" with "2" gives "2", not "2.00".
TEST(StringTableTest, FillingTakesTheArgumentTextsAsTheyAre)
{
    struct Case {
        std::string_view format;
        std::vector<std::string_view> arguments;
        std::string expected;
    };
    // Placeholders use up the arguments from left to right, and one with no argument left becomes
    // nothing: with only "{" given, the second '%c' leaves the empty quotes.
    for (const Case& c : {
             Case { "ElevationGrid height must have dimension %dx%d", { "4", "5" },
                 "ElevationGrid height must have dimension 4x5" },
             Case { "Bad hexadecimal '%s' after escape character '%%'.", { "zz" },
                 "Bad hexadecimal 'zz' after escape character '%'." },
             Case { "Expected '%c'; got '%c'", { "{" }, "Expected '{'; got ''" },
             Case { "code %ld, %5.2f and %-3s", { "1", "2", "3" }, "code 1, 2 and 3" },
             // An argument is never read as a format; a lone '%' stands for itself.
             Case { "%s", { "%s%n%%" }, "%s%n%%" },
             Case { "50%! %", {}, "50%! %" },
         }) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FillMessageText(c.format, c.arguments), c.expected);
    }
}

// The cases show what the word's bits do. 0x0200 adds the line (12), 0x0100 adds the script
// wording and the Script node's starting line (40), and 0x8303 has both. The URL appears only when
// one of these bits is set and the URL is not empty, so 0x8003 with "w.wrl" gives the bare text.
TEST(ConsoleReportsTest, LineFormsFollowTheSeverityWord)
{
    struct Case {
        int32_t word;
        std::string_view url;
        std::string expected;
    };
    for (const Case& c : {
             Case { 0x8303, "u",
                 "[ u ] : Script execution error: text, at or near line 12 in Script node "
                 "starting at or near line 40" },
             Case { 0x8103, "u",
                 "[ u ] : Script execution error: text in Script node starting at or near line "
                 "40" },
             Case { 0x8203, "", "text, at or near line 12" },
             Case { 0x8203, "w.wrl", "[ w.wrl ] : text, at or near line 12" },
             Case { 0x8003, "w.wrl", "text" },
             Case { 0x0002, "", "text" },
         }) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(FormatReportLine(c.word, c.url, 12, 40, 0, std::string_view("text")), c.expected);
    }
    // With no text passed at all, the message id supplies it. A text that is passed but empty, as
    // in the next check, is used as it is.
    EXPECT_EQ(
        FormatReportLine(0x8003, "", 0, 0, 10515, std::nullopt), "Infinite recursion detected");
    // An id without text gives the prefix alone.
    EXPECT_EQ(FormatReportLine(0x8203, "x", 3, 0, 22037, std::string_view()),
        "[ x ] : , at or near line 3");
}

TEST(ConsoleReportsTest, SavedLinesTakeTheSeverityPrefix)
{
    EXPECT_EQ(ConsoleSavePrefix(1), "[ Info] ");
    EXPECT_EQ(ConsoleSavePrefix(2), "[ Warn] ");
    EXPECT_EQ(ConsoleSavePrefix(3), "[Error] ");
    // A severity outside 1 to 3, here 0, falls back to the information prefix.
    EXPECT_EQ(ConsoleSavePrefix(0), "[ Info] ");
}

// The receiver a system takes back is the one it registered: a newer one stays, and once none is
// registered the lines go to the standard error stream and no component is touched.
TEST(ConsoleReceiverTest, ReportsGoToTheReceiverRegisteredLastAndToStderrWithoutOne)
{
    ASSERT_EQ(MwSystem::Instance(), nullptr);
    // Nothing pumps these two components, so what is posted to them stays queued and QueueCount
    // shows which one received it.
    UIComponent first, second;
    RegisterConsoleReceiver(first);
    PostConsoleLine(kSeverityInfo, "to the first");
    RegisterConsoleReceiver(second);
    // Taking back the first must leave the second registered. If it cleared the registration
    // regardless, the next message would go to the standard error stream and the second's count
    // would stay 0.
    UnregisterConsoleReceiver(first);
    PostErrorMessage(nullptr, "", kSeverityWarning, 20019, { "to the second" });
    EXPECT_EQ(first.QueueCount(), 1);
    EXPECT_EQ(second.QueueCount(), 1);

    UnregisterConsoleReceiver(second);
    testing::internal::CaptureStderr();
    PostConsoleLine(kSeverityWarning, "to nobody");
    // Java log lines have no fallback, so the captured output must hold the warning alone.
    PostJavaLogLine("dropped");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[ Warn] to nobody\n");
    // Unchanged counts show that neither component was posted to after it was taken back.
    EXPECT_EQ(first.QueueCount(), 1);
    EXPECT_EQ(second.QueueCount(), 1);
}

// A thread reporting while systems start and stop posts to a running system's UI side or to
// nobody, never to one that is gone (the sanitizer builds see it).
TEST(ConsoleReceiverTest, ReportsFromAnotherThreadWhileSystemsStartAndStop)
{
    ASSERT_EQ(MwSystem::Instance(), nullptr);
    // Declared before the thread that sets it. Locals are destroyed in reverse order, so the
    // jthread's destructor stops and joins the thread while the event still exists.
    WaitableEvent reporting;
    std::jthread reporter([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            // Java log lines go nowhere without a receiver: no lines on the standard error stream.
            PostJavaLogLine("line");
            reporting.Set();
        }
    });
    // Makes sure the thread is already posting before the first system starts.
    ASSERT_TRUE(reporting.WaitTimeout(10000, false));
    for (int round = 0; round < 20; ++round) {
        StartSystem();
        // Discards signals given before the system was up. The wait then ends on one given while
        // it runs, so each round overlaps with the reporting thread.
        reporting.Reset();
        EXPECT_TRUE(reporting.WaitTimeout(10000, false));
        StopSystem();
    }
}

// A running engine with this test's thread as its UI thread, and one control registered.
class ConsoleSystemTest : public ::testing::Test {
protected:
    // The system must be started first, since it owns the UI component used here. The host is set
    // before this thread attaches, so it is in place before any line can be pumped.
    void SetUp() override
    {
        StartSystem();
        ui = MwSystem::Instance()->GetUIComponent();
        ui->SetHost(&host);
        ui->AttachUIThread();
        ui->RegisterUIWindow(&window, &page);
    }
    // Undoes SetUp in reverse. The ui pointer must not be used after StopSystem, while host and
    // window, being fixture members, outlive the system.
    void TearDown() override
    {
        ui->UnregisterUIWindow(&window);
        ui->DetachUIThread();
        StopSystem();
    }

    // Pumps the UI side until that many lines have arrived (lines arrive only while it pumps).
    std::vector<ConsoleLine> WaitForLines(size_t count)
    {
        // The count is the total since the test began, not a number of further lines. The event is
        // reset before the lines are counted, and lines arrive only while this thread pumps, so
        // none can slip in between the check and the wait.
        host.filled.Reset();
        host.expectedLines = count;
        // If enough lines are already there, waiting could only time out, as nothing more need
        // arrive to set the event.
        if (host.Lines().size() < count) {
            EXPECT_TRUE(host.filled.WaitTimeout(10000, true));
        }
        // After a timeout this returns the shorter list, so callers assert the size before they
        // index into it.
        return host.Lines();
    }

    TestUIHost host;
    // Serves by its address alone, as the key that reports name their control by.
    int control = 0;
    char page = 0, view = 0;
    TestUIWindow window { &control, &view };
    UIComponent* ui = nullptr;
};

TEST_F(ConsoleSystemTest, LinesFromManyThreadsArriveOnTheUIThreadInPerThreadOrder)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t) {
        reporters.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string index = std::to_string(i);
                std::string thread = std::to_string(t);
                // Odd lines go as plain text ("2:1") and even ones as a numbered message
                // ("...dimension 2x0"), so the order is checked across both ways of posting and
                // not just within one.
                if (i % 2)
                    PostConsoleLine(kSeverityInfo, thread + ":" + index);
                else
                    PostErrorMessage(nullptr, "", kSeverityWarning, 20000, { thread, index });
            }
        });
    }
    std::vector<ConsoleLine> lines = WaitForLines(kThreads * kLines);
    for (std::thread& reporter : reporters)
        reporter.join();

    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // The next index expected from each thread, starting at 0 through the map's default value.
    // Lines of different threads may interleave freely, but a lost, repeated or swapped line
    // within one thread breaks the count.
    std::map<int, int> next;
    for (const ConsoleLine& line : lines) {
        EXPECT_EQ(line.thread, std::this_thread::get_id());
        int thread = 0, index = 0;
        if (line.severity == kSeverityWarning) {
            ASSERT_EQ(std::sscanf(line.text.c_str(),
                          "ElevationGrid height must have dimension %dx%d", &thread, &index),
                2)
                << line.text;
        } else {
            ASSERT_EQ(std::sscanf(line.text.c_str(), "%d:%d", &thread, &index), 2) << line.text;
        }
        EXPECT_EQ(index, next[thread]++) << "thread " << thread;
    }
}

// The low part of the word gives the severity, while the 0x8000 bit makes a numbered message bring
// the console up. That is why "b.wav", posted with the plain error severity, does not, though a
// plain console line of the same severity does.
TEST_F(ConsoleSystemTest, SeverityDecidesTheIconAndTheBringUp)
{
    PostErrorMessage(&control, "w.wrl", 0x8003, 10515);
    PostErrorMessage(&control, "w.wrl", kSeverityWarning, 20019, { "a.wav" });
    PostErrorMessage(&control, "w.wrl", kSeverityError, 20019, { "b.wav" });
    PostConsoleLine(kSeverityError, "plain error line");
    PostErrorMessageAtLine(&control, "w.wrl", 0x8203, 7, 21011, { "Shap" });
    PostScriptErrorMessage(&control, "s.wrl", 0x8303, 12, 40, 22027);

    std::vector<ConsoleLine> lines = WaitForLines(6);
    ASSERT_EQ(lines.size(), 6u);
    struct Expected {
        int severity;
        const char* text;
        bool bringUp;
    };
    const Expected expected[] = {
        { 3, "Infinite recursion detected", true },
        { 2, "Unable to open input file: a.wav", false },
        { 3, "Unable to open input file: b.wav", false },
        { 3, "plain error line", true },
        { 3, "[ w.wrl ] : Node 'Shap' not found, at or near line 7", true },
        { 3,
            "[ s.wrl ] : Script execution error: Syntax error, at or near line 12 in Script node "
            "starting at or near line 40",
            true },
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].severity, expected[i].severity);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(lines[i].bringUp, expected[i].bringUp);
    }
    // Five entries for six lines: the plain console line names no control, so the window is not
    // told of it.
    EXPECT_EQ(window.severities, (std::vector<int> { 3, 2, 3, 3, 3 }));
}

TEST_F(ConsoleSystemTest, ReportsOfAGoneControlAreDroppedButLinesStay)
{
    // No window is registered for this address, which is how a control that has gone looks to the
    // UI side.
    int goneControl = 0;
    PostErrorMessage(&goneControl, "", kSeverityWarning, 20019, { "x" });
    PostConsoleLine(kSeverityInfo, "still listed");
    ui->Post<UIConsole::ErrorText>(&goneControl, kSeverityInfo, 0, "dropped too");
    // A null control means no particular one, so this is kept. Being posted last, it arrives only
    // after the reports to be dropped have been dealt with.
    ui->Post<UIConsole::ErrorText>(nullptr, kSeverityInfo, 0, "first control's text");
    std::vector<ConsoleLine> lines = WaitForLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "still listed");
    EXPECT_EQ(lines[1].text, "first control's text");
}

// A long URL (a data: URL carries its whole content) is named by its start and its length on
// every way to the console, as an argument and as the source URL; a script's long line is cut.
TEST_F(ConsoleSystemTest, LongUrlsAndLinesReachTheConsoleShortened)
{
    // The prefix is 22 characters long, so the whole comes to 22 + 132,978 = 133,000, the number
    // shown after the cut. The 96 characters kept are the prefix and 74 of the 'A's.
    const std::string dataUrl = "data:image/png;base64," + std::string(132978, 'A');
    const std::string shownData = dataUrl.substr(0, 96) + "... (133,000 characters)";
    // Printed lines have a larger limit than URLs: 8,000 characters are kept, and the note gives
    // the full length.
    const std::string printed(131072, 'p');
    const std::string shownPrint = printed.substr(0, 8000) + "... (131,072 characters)";
    PostErrorMessage(&control, "", kSeverityWarning, kMsgCannotOpenInput, { dataUrl });
    ReportError(&control, {}, kSeverityError, kMsgCannotLoadImageTexture, { dataUrl });
    PostErrorMessageAtLine(&control, dataUrl, 0x8203, 7, 21011, { "Shap" });
    PostScriptErrorMessage(&control, dataUrl, 0x8303, 12, 40, kMsgActiveScriptError, { dataUrl });
    PostScriptLine(&control, kSeverityInfo, printed, HeldBytes());
    PostConsoleLine(kSeverityInfo, printed);
    PostJavaLogLine(printed);

    // Seven posts give six console lines, because the Java log line goes to the host's separate
    // list, checked at the end.
    const std::vector<ConsoleLine> lines = WaitForLines(6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "Unable to open input file: " + shownData);
    EXPECT_EQ(lines[1].text, "Unable to load ImageTexture URL (" + shownData + ")");
    EXPECT_EQ(lines[2].text, "[ " + shownData + " ] : Node 'Shap' not found, at or near line 7");
    EXPECT_EQ(lines[3].text,
        "[ " + shownData + " ] : Script execution error: JScript error: " + shownData
            + ", at or near line 12 in Script node starting at or near line 40");
    EXPECT_EQ(lines[4].text, shownPrint);
    EXPECT_EQ(lines[5].text, shownPrint);
    EXPECT_EQ(host.JavaLines(), std::vector<std::string> { shownPrint });
}

// Without a console the standard error stream says the same.
TEST(ConsoleReceiverTest, TheStandardErrorStreamNamesLongUrlsAsTheConsoleDoes)
{
    ASSERT_EQ(MwSystem::Instance(), nullptr);
    // Again a 22-character prefix, so 22 + 99,978 = 100,000 characters in all.
    const std::string dataUrl = "data:audio/wav;base64," + std::string(99978, 'A');
    const std::string shownData = dataUrl.substr(0, 96) + "... (100,000 characters)";
    testing::internal::CaptureStderr();
    PostErrorMessage(nullptr, "", kSeverityError, kMsgCannotLoadAudioClip, { dataUrl });
    PostErrorMessageAtLine(nullptr, dataUrl, 0x8203, 7, 21011, { "Shap" });
    PostConsoleLine(kSeverityInfo, std::string(9000, 'p'));
    // A report printed directly gives its message number and arguments instead of the filled text,
    // but its URL and arguments are shortened by the same rule.
    ErrorReport report;
    report.url = dataUrl;
    report.messageId = kMsgCannotOpenInput;
    report.arguments[0] = dataUrl;
    report.argumentCount = 1;
    PrintErrorReport(report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[Error] Unable to load AudioClip URL (" + shownData
            + ")\n"
              "[Error] [ "
            + shownData
            + " ] : Node 'Shap' not found, at or near line 7\n"
              "[ Info] "
            + std::string(8000, 'p')
            + "... (9,000 characters)\n"
              "orbisk: message 20019 [ "
            + shownData + " ]: " + shownData + "\n");
}

// Reports that come faster than the console shows them wait within the bound: those past it are
// dropped, and the console says how many after the lines that waited; then it takes lines again.
TEST_F(ConsoleSystemTest, WhatWaitsForTheConsoleIsBoundedAndTheDroppedAreCounted)
{
    // 19 + 200 + 4 = 223 characters. The line shown does not contain the URL, yet it counts in
    // full towards what each waiting report takes up.
    const std::string url = "http://example.com/" + std::string(200, 'u') + ".wrl";
    // Pads to five digits (7 becomes "00007") so that every report costs the same. A number of six
    // digits would make the subtraction wrap around, so kPosted must not exceed 100,000.
    const auto name = [](int i) {
        const std::string digits = std::to_string(i);
        return std::string(5 - digits.size(), '0') + digits;
    };
    constexpr int kPosted = 20000;
    for (int i = 0; i < kPosted; ++i)
        PostErrorMessage(&control, url, kSeverityWarning, kMsgNotAFile, { name(i) });
    // Each holds its place and its texts; the note of the dropped ones waits behind them.
    const int64_t perReport = kPostedLineBytes + int64_t(url.size()) + 5;
    // The division rounds down: a report that would fit only in part is dropped whole.
    const int kept = int(kMaxQueuedConsoleBytes / perReport);
    // Nothing has been pumped yet, so the queue holds the kept reports and one note, however many
    // were dropped.
    EXPECT_EQ(ui->QueueCount(), kept + 1);

    const std::vector<ConsoleLine> lines = WaitForLines(kept + 1);
    ASSERT_EQ(lines.size(), size_t(kept + 1));
    // The oldest reports are the ones kept, in the order they were posted; it is the later ones
    // that are dropped.
    for (int i = 0; i < kept; ++i) {
        ASSERT_EQ(lines[i].text, "Read Error: " + name(i) + " is not a regular file");
    }
    EXPECT_EQ(lines[kept].text,
        std::to_string(kPosted - kept)
            + " console messages were dropped: they came faster than the console could show "
              "them");
    EXPECT_EQ(lines[kept].severity, kSeverityWarning);
    PostConsoleLine(kSeverityInfo, "after");
    // The count is cumulative, hence kept + 2: the reports, the note and this line, which is
    // accepted because the queue has been emptied.
    EXPECT_EQ(WaitForLines(kept + 2).back().text, "after");
}

// Six reports give four lines. The two whose ids have no text sit between others, so a stray line
// from either would shift the texts checked below.
TEST_F(ConsoleSystemTest, FixedReportsAndTheCoreHookReachTheConsole)
{
    ReportStringResource(0x8001, 10513);
    ReportStringResource(0x8001, 22037); // no text: nothing
    ReportVrml1ReadError(22212, { "{", "x" }, 17);
    ReportRlCompatibility(22265, 22367);
    ReportRlCompatibility(22265, 22303); // an empty text: nothing
    ReportErrorAtLine(&control, "w.wrl", 0x8203, 3, 21012, { "size", "Box" });

    std::vector<ConsoleLine> lines = WaitForLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Orbisk requires an 8, 16, 24 or 32 bit color display");
    EXPECT_EQ(lines[1].text, "VRML 1.0 read error: Expected '{'; got 'x' occurred at line 17");
    // The caller passes no severity for a VRML 1.0 read error; it is reported as an error by
    // itself.
    EXPECT_EQ(lines[1].severity, 3);
    EXPECT_EQ(lines[2].text,
        "RL Compatibility: Can't create viewport: DirectDraw does not have enough memory to "
        "perform the operation.");
    EXPECT_EQ(lines[3].text, "[ w.wrl ] : Field 'size' not found in node 'Box', at or near line 3");
}

} // namespace
} // namespace orbisk
