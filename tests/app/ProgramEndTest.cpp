// The two programs as a user's session runs them, each a process of its own on the display the
// test runs under (xvfb-run -a): how they end.

#include "tests/support/ProgramRun.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The two programs as the build made them.
std::string ViewProgram()
{
    return orbisk::test::BuildPath(ORBISK_VIEW_PROGRAM);
}

std::string TindleBlocksProgram()
{
    return orbisk::test::BuildPath(ORBISK_TINDLEBLOCKS_PROGRAM);
}

// One run of a program with its own settings folders under home, its standard error kept there.
class ProgramRun : public orbisk::test::ProgramRun {
public:
    ProgramRun(const QTemporaryDir& home, std::vector<std::string> arguments)
        : orbisk::test::ProgramRun(std::move(arguments),
            home.filePath(QStringLiteral("stderr.txt")).toStdString(), SettingsIn(home))
    {
    }

private:
    static std::vector<std::string> SettingsIn(const QTemporaryDir& home)
    {
        const std::string root = home.path().toStdString();
        return {
            "ORBISK_REGISTRY=" + root + "/registry.ini",
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data",
            "XDG_CACHE_HOME=" + root + "/cache",
            "EGL_PLATFORM=surfaceless",
            "ALSOFT_DRIVERS=null",
        };
    }
};

std::string Describe(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

namespace {

constexpr auto kEndTime = std::chrono::milliseconds(2000);
// A loaded machine starts a program with its engine slowly, and frees the memory of one that
// ended slowly.
constexpr auto kStartTime = std::chrono::seconds(60);

// Waits until the program's handlers are in place and its loop is running idle, as far as the
// time allows (on code without the handlers the signal then goes out anyway, and the test shows
// what it does).
void WaitUntilRunning(ProgramRun& run)
{
    const auto deadline = Clock::now() + kStartTime;
    for (int idleLooks = 0; idleLooks < 2 && Clock::now() < deadline;) {
        idleLooks = run.Catches({ SIGTERM, SIGINT, SIGHUP }) && run.Polls() ? idleLooks + 1 : 0;
        if (run.WaitForExit(std::chrono::milliseconds(50)))
            return;
    }
}

// Waits, as far as the time allows, until the program's handlers are in place and a script of
// its world has stopped.
void WaitUntilAScriptStopped(ProgramRun& run)
{
    const auto deadline = Clock::now() + kStartTime;
    while (Clock::now() < deadline
        && !(run.Catches({ SIGTERM, SIGINT, SIGHUP })
            && run.Stderr().find("Script stopped") != std::string::npos)) {
        if (run.WaitForExit(std::chrono::milliseconds(50)))
            return;
    }
}

// Whether the program ends within the time: it exits, or each of its threads is on its way out
// while the kernel frees what it held (on a busy machine seconds of a large process, which a
// program killed takes as long as one that ended by itself).
bool EndsWithin(ProgramRun& run, std::chrono::milliseconds within)
{
    const auto deadline = Clock::now() + within;
    for (;;) {
        if (run.WaitForExit(std::chrono::milliseconds(10)) || run.IsExiting())
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

// The signal ends the running program as closing its window does: within two seconds, exit
// code 0.
void ExpectTheSignalEndsItNow(ProgramRun& run, int signal)
{
    ASSERT_FALSE(run.WaitForExit(std::chrono::milliseconds(0)))
        << "it ended by itself: " << run.Stderr();
    ASSERT_EQ(kill(run.Pid(), signal), 0);
    ASSERT_TRUE(EndsWithin(run, kEndTime)) << "still running two seconds after the signal\n"
                                           << run.Stderr();
    const std::optional<int> status = run.WaitForExit(kStartTime);
    ASSERT_TRUE(status) << "its threads ended, and the process did not";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << "\n"
                                                                 << run.Stderr();
}

// Once the program runs, the signal ends it as closing its window does.
void ExpectTheSignalEndsIt(ProgramRun& run, int signal)
{
    ASSERT_TRUE(run.Started());
    WaitUntilRunning(run);
    ExpectTheSignalEndsItNow(run, signal);
}

// The settings the program keeps on closing (the console's place) are written.
void ExpectTheSettingsSaved(const QTemporaryDir& home)
{
    QFile settings(home.filePath(QStringLiteral("registry.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "no settings written";
    EXPECT_TRUE(settings.readAll().contains("ConsoleLeft"));
}

// A logout, a service manager or Ctrl+C ends the program as closing its window does, and the
// settings it keeps on closing are written.
void ExpectEachSignalEndsItAsItsCloseBox(const std::vector<std::string>& command)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramRun run(home, command);
        ExpectTheSignalEndsIt(run, signal);
        ExpectTheSettingsSaved(home);
    }
}

TEST(ProgramEndTest, TheViewerEndsOnEachSignalAsOnItsCloseBox)
{
    ExpectEachSignalEndsItAsItsCloseBox(
        { ViewProgram(), orbisk::test::DataDir() + "/nodes/worlds/proto_street.wrl" });
}

TEST(ProgramEndTest, TindleBlocksEndsOnEachSignalAsOnItsCloseBox)
{
    ExpectEachSignalEndsItAsItsCloseBox({ TindleBlocksProgram() });
}

// The processor time the process has used so far.
std::chrono::milliseconds ProcessorTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(stat), {});
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12)
            ticks += std::stoll(field);
    }
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Waits, as far as the time allows, until the program keeps a processor busy for longer than
// its start does.
void WaitUntilBusy(ProgramRun& run)
{
    constexpr auto kWindow = std::chrono::milliseconds(500);
    const auto deadline = Clock::now() + kStartTime;
    for (int busyWindows = 0; busyWindows < 3 && Clock::now() < deadline;) {
        const auto used = ProcessorTime(run.Pid());
        if (run.WaitForExit(kWindow))
            return;
        busyWindows = ProcessorTime(run.Pid()) - used >= kWindow / 2 ? busyWindows + 1 : 0;
    }
}

// Settings that cannot be saved are not lost without a word: with the settings file a folder,
// each program still ends as its close box ends it, and says once on standard error which file
// could not be written and why.
TEST(ProgramEndTest, EachProgramSaysOnceWhichSettingsFileCouldNotBeWritten)
{
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>> {
             { ViewProgram(), orbisk::test::DataDir() + "/nodes/worlds/proto_street.wrl" },
             { TindleBlocksProgram() },
         }) {
        SCOPED_TRACE(command[0]);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString store = home.filePath(QStringLiteral("registry.ini"));
        ASSERT_TRUE(QDir().mkpath(store));
        ProgramRun run(home, command);
        ExpectTheSignalEndsIt(run, SIGTERM);
        const std::string errors = run.Stderr();
        const std::string line
            = "The settings could not be saved to " + store.toStdString() + ": Is a directory";
        const size_t first = errors.find(line);
        EXPECT_NE(first, std::string::npos) << errors;
        EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;
    }
}

// A pipe in the name file's place holds TindleBlocks up at no point: it starts as on a first
// start and ends on a signal as its close box ends it.
TEST(ProgramEndTest, TindleBlocksStartsAndEndsWithAPipeForItsNameFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/tindleblocks"))));
    ASSERT_EQ(
        mkfifo(QFile::encodeName(home.filePath(QStringLiteral("config/tindleblocks/imgName.bmp")))
                   .constData(),
            0600),
        0);
    ProgramRun run(home, { TindleBlocksProgram() });
    ExpectTheSignalEndsIt(run, SIGTERM);
}

// A signal ends the viewer while its world's scripts run away: each script stops as the
// browser is let go of, instead of keeping the engine busy to the end of its budget.
TEST(ProgramEndTest, TheViewerEndsOnASignalWhileItsScriptsRunAway)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string world = home.filePath(QStringLiteral("runaway.wrl")).toStdString();
    {
        // The scripts run away a cycle after the world is shown, each for as long as its
        // budget lasts.
        std::ofstream out(world);
        out << "#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE cycleInterval 2 }\n";
        for (int i = 0; i < 8; ++i) {
            out << "DEF S" << i << " Script { eventIn SFTime go field SFInt32 n 0 url "
                << "\"javascript: function go(t) { n = n + 1; if (n == 2) "
                << "for (i = 0; true; i++) s = 'x' + i; }\" }\n"
                << "ROUTE T.cycleTime TO S" << i << ".go\n";
        }
    }
    ProgramRun run(home, { ViewProgram(), world });
    ASSERT_TRUE(run.Started());
    WaitUntilRunning(run);
    WaitUntilBusy(run);
    ExpectTheSignalEndsItNow(run, SIGTERM);
}

// A script that floods the console with lines, more than the UI thread shows: each signal ends
// the viewer within two seconds, its close coming before the lines queued for the console, with
// its settings written and exit code 0.
TEST(ProgramEndTest, TheViewerEndsOnEachSignalWhileAScriptFloodsItsConsole)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string world = home.filePath(QStringLiteral("prints.wrl")).toStdString();
        // Beside the flood, a script error on standard error says that it has begun.
        std::ofstream(world) << "#VRML V2.0 utf8\nShape { geometry Box { } }\n"
                             << "DEF T TimeSensor { loop TRUE }\n"
                             << "DEF S Script { eventIn SFTime tick url \"javascript: "
                             << "function tick(t) { for (i = 0; i < 200; i++) "
                             << "print('line ' + i + ' of ' + t); }\" }\n"
                             << "DEF B Script { eventIn SFTime tick field SFBool said FALSE "
                             << "url \"javascript: function tick(t) { if (!said) { said = true; "
                             << "floodBegins(); } }\" }\n"
                             << "ROUTE T.time TO S.tick\nROUTE T.time TO B.tick\n";
        ProgramRun run(home, { ViewProgram(), world });
        ASSERT_TRUE(run.Started());
        const auto deadline = Clock::now() + kStartTime;
        while (Clock::now() < deadline
            && !(run.Catches({ SIGTERM, SIGINT, SIGHUP })
                && run.Stderr().find("floodBegins") != std::string::npos)) {
            if (run.WaitForExit(std::chrono::milliseconds(50)))
                break;
        }
        ExpectTheSignalEndsItNow(run, signal);
        ExpectTheSettingsSaved(home);
    }
}

// A script that asks for navigations without end, as its world is shown: each signal ends the
// viewer within two seconds of the script's asking, with its settings written, whatever the
// navigations it asked for left to do.
TEST(ProgramEndTest, TheViewerEndsOnEachSignalAfterAScriptAskedForNavigationsWithoutEnd)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string world = home.filePath(QStringLiteral("navigations.wrl")).toStdString();
        std::ofstream(world) << "#VRML V2.0 utf8\nShape { geometry Box { } }\nScript { url "
                             << "\"javascript: function initialize() { for (i = 0; true; i++) "
                             << "Browser.loadURL('nosuch' + i + '.wrl', 'target=_blank'); }\" }\n";
        ProgramRun run(home, { ViewProgram(), world });
        ASSERT_TRUE(run.Started());
        WaitUntilAScriptStopped(run);
        ExpectTheSignalEndsItNow(run, signal);
        ExpectTheSettingsSaved(home);
    }
}

// A screenshot of a world that did not load is no picture: the viewer ends with 1 and the
// console's reason on standard error. (A reason that brings up the console once kept the viewer
// from ending at all.)
TEST(ProgramEndTest, AScreenshotOfAWorldThatDidNotLoadFailsWithTheConsolesReason)
{
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    for (const Case& c : {
             Case { "missing.wrl", nullptr, "Unable to open input file" },
             Case { "letter.wrl", "Dear reader,\n", "Unrecognized header string" },
             Case { "broken.wrl", "#VRML V2.0 utf8\nShape { geometry Box { }\n", "Syntax error" },
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string world = home.filePath(QString::fromLatin1(c.name)).toStdString();
        if (c.text)
            std::ofstream(world) << c.text;
        const QString picture = home.filePath(QStringLiteral("shot.png"));
        ProgramRun run(home,
            { ViewProgram(), "--screenshot", picture.toStdString(), "--after", "100", world });
        ASSERT_TRUE(run.Started());
        const std::optional<int> status = run.WaitForExit(kStartTime);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Describe(*status);
        const std::string errors = run.Stderr();
        EXPECT_NE(errors.find(world + " did not load"), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_FALSE(QFile::exists(picture));
    }
}

} // namespace
