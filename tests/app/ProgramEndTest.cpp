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
#ifdef ORBISK_XDOTOOL
#include <xcb/xcb.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

// How a run shows its windows: as the test's environment says (the tests' offscreen platform), or
// on the display, where a window manager's close reaches them.
enum class Windows { AsTheTestSays, OnTheDisplay };

// One run of a program with its own settings folders under home, its standard error kept there;
// more settings (NAME=VALUE) come after those.
class ProgramRun : public orbisk::test::ProgramRun {
public:
    ProgramRun(const QTemporaryDir& home, std::vector<std::string> arguments,
        Windows windows = Windows::AsTheTestSays, const std::vector<std::string>& more = {})
        : orbisk::test::ProgramRun(std::move(arguments),
            home.filePath(QStringLiteral("stderr.txt")).toStdString(),
            SettingsIn(home, windows, more))
    {
    }

private:
    static std::vector<std::string> SettingsIn(
        const QTemporaryDir& home, Windows windows, const std::vector<std::string>& more)
    {
        const std::string root = home.path().toStdString();
        std::vector<std::string> settings {
            "ORBISK_REGISTRY=" + root + "/registry.ini",
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data",
            "XDG_CACHE_HOME=" + root + "/cache",
            "EGL_PLATFORM=surfaceless",
            "ALSOFT_DRIVERS=null",
        };
        if (windows == Windows::OnTheDisplay)
            settings.emplace_back("QT_QPA_PLATFORM=xcb");
        settings.insert(settings.end(), more.begin(), more.end());
        return settings;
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
    const std::string text
        = orbisk::test::ProgramRun::ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty())
        return {};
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

// A world whose Script sets a sound's url at every pass to a new data: sound: however a signal
// ends the viewer, as its close box does or at once, no file of those sounds is left in its
// temporary folder. Each used to stay until the browser's close, which a signal's end cut short
// or never ran.
TEST(ProgramEndTest, TheViewerLeavesNoFileOfItsDataSoundsHoweverASignalEndsIt)
{
    // The header of a WAV file of eight 8-bit samples, escaped byte by byte; the script writes
    // the samples as digits.
    std::string header = "data:audio/wav,";
    const std::string bytes = std::string("RIFF") + std::string("\x2C\0\0\0", 4) + "WAVEfmt "
        + std::string("\x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x40\x1F\0\0\x01\0\x08\0", 20) + "data"
        + std::string("\x08\0\0\0", 4);
    for (const char c : bytes) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        header += escaped;
    }
    for (int signal : { SIGTERM, SIGKILL }) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        const std::string world = home.filePath(QStringLiteral("sounds.wrl")).toStdString();
        // A script error on standard error says that the sounds have begun to play.
        std::ofstream(world) << "#VRML V2.0 utf8\nSound { source DEF C AudioClip { loop TRUE } }\n"
                             << "DEF T TimeSensor { loop TRUE }\n"
                             << "DEF S Script { eventIn SFTime tick eventIn SFTime played "
                             << "field SFNode clip USE C field SFInt32 n 0 field SFBool said FALSE "
                             << "directOutput TRUE url \"javascript: function tick(t) { "
                             << "n = n + 1; clip.url = new MFString('" << header
                             << "' + ('' + (100000000 + n)).substring(1, 9)); } "
                             << "function played(d) { if (!said) { said = true; "
                             << "soundsPlay(); } }\" }\n"
                             << "ROUTE T.time TO S.tick\nROUTE C.duration_changed TO S.played\n";
        ProgramRun run(home, { ViewProgram(), world }, Windows::AsTheTestSays,
            { "TMPDIR=" + temporary.toStdString() });
        ASSERT_TRUE(run.Started());
        const auto deadline = Clock::now() + kStartTime;
        while (Clock::now() < deadline
            && !(run.Catches({ SIGTERM, SIGINT, SIGHUP })
                && run.Stderr().find("soundsPlay") != std::string::npos)) {
            if (run.WaitForExit(std::chrono::milliseconds(50)))
                break;
        }
        ASSERT_NE(run.Stderr().find("soundsPlay"), std::string::npos) << run.Stderr();
        ASSERT_EQ(kill(run.Pid(), signal), 0);
        ASSERT_TRUE(run.WaitForExit(kStartTime)) << "still running";
        EXPECT_EQ(QDir(temporary)
                      .entryList(QDir::Files | QDir::Hidden | QDir::System)
                      .join(QLatin1Char(' '))
                      .toStdString(),
            "");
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

#ifdef ORBISK_XDOTOOL

// The display the test runs on as a window manager sees it (xvfb-run runs none, so the programs'
// windows are the root window's children): a program's windows on screen, and the close that a
// window manager asks of one when its close box is clicked.
class Display {
public:
    Display()
    {
        // The display's server starts over when its last client leaves, as each case's program
        // and the case before's connection do, and refuses connections while it does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            m_connection = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(m_connection))
                break;
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_pid = Atom("_NET_WM_PID");
        m_protocols = Atom("WM_PROTOCOLS");
        m_deleteWindow = Atom("WM_DELETE_WINDOW");
    }
    ~Display() { xcb_disconnect(m_connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool IsOpen() const { return m_screen != nullptr; }
    int Width() const { return m_screen->width_in_pixels; }
    int Height() const { return m_screen->height_in_pixels; }

    // The program's window on screen with the title (WM_NAME, which stays empty for a window the
    // program left untitled); none when there is no such window.
    std::optional<xcb_window_t> Shown(pid_t pid, std::string_view title)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
            m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            if (Property(children[i], m_pid, XCB_ATOM_CARDINAL) == std::to_string(pid)
                && Property(children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title
                && IsViewable(children[i]))
                found = children[i];
        }
        free(tree);
        return found;
    }

    // What a window manager sends a window whose close box was clicked.
    void AskToClose(xcb_window_t window)
    {
        xcb_client_message_event_t request {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = m_protocols;
        request.data.data32[0] = m_deleteWindow;
        request.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char*>(&request));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t Atom(std::string_view name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // A text property as it is, a number as its decimal digits.
    std::string Property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        std::string value;
        if (reply && reply->type == type) {
            const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply);
            if (type == XCB_ATOM_CARDINAL && length == 4)
                value = std::to_string(*reinterpret_cast<const uint32_t*>(bytes));
            else if (type != XCB_ATOM_CARDINAL)
                value.assign(bytes, size_t(length));
        }
        free(reply);
        return value;
    }

    bool IsViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    xcb_connection_t* m_connection;
    const xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_deleteWindow = XCB_ATOM_NONE;
};

// The keys and the pointer as a user works them, through the display's test extension.
bool Xdotool(const std::string& arguments)
{
    return std::system(("timeout 60 " ORBISK_XDOTOOL " " + arguments).c_str()) == 0;
}

// Waits, as far as the time allows, until the program shows a window with the title (or shows
// none, when shown is false).
std::optional<xcb_window_t> WaitForWindow(ProgramRun& run, Display& display, std::string_view title,
    bool shown = true, Clock::duration within = kStartTime)
{
    const auto deadline = Clock::now() + within;
    for (;;) {
        const std::optional<xcb_window_t> window = display.Shown(run.Pid(), title);
        if (window.has_value() == shown || Clock::now() >= deadline)
            return window;
        if (run.WaitForExit(std::chrono::milliseconds(50)))
            return display.Shown(run.Pid(), title);
    }
}

// Brings a window up with the keys of the program's main window.
std::function<bool(ProgramRun&, Display&, xcb_window_t)> KeysOpen(
    std::string keys, std::string title)
{
    return [keys, title](ProgramRun& run, Display& display, xcb_window_t main) {
        return Xdotool("windowfocus --sync " + std::to_string(main) + " key " + keys)
            && WaitForWindow(run, display, title).has_value();
    };
}

// The program ends by itself as a user's close leaves it, with exit code 0 and the settings it
// keeps on closing written.
void ExpectItEndsWithItsSettingsSaved(ProgramRun& run, const QTemporaryDir& home)
{
    const std::optional<int> status = run.WaitForExit(kStartTime);
    ASSERT_TRUE(status) << "still running a minute after its main window was closed\n"
                        << run.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << "\n"
                                                                 << run.Stderr();
    ExpectTheSettingsSaved(home);
}

// Closes the console alone, which leaves the viewer running, and brings it up again with a click
// on the world's box, whose script fails.
bool CloseAndBringUpTheConsole(ProgramRun& run, Display& display, xcb_window_t)
{
    // What a click waits for before the next: the world takes its clicks once it is on screen,
    // past its splash.
    constexpr auto kClickTime = std::chrono::seconds(1);
    display.AskToClose(*display.Shown(run.Pid(), "VRML Console"));
    if (WaitForWindow(run, display, "VRML Console", false))
        return false;
    const auto deadline = Clock::now() + kStartTime;
    while (Clock::now() < deadline && !run.WaitForExit(std::chrono::milliseconds(0))) {
        // The middle of the viewer's window, 800 by 600 in the display's corner.
        if (!Xdotool("mousemove 400 300 click 1"))
            return false;
        if (WaitForWindow(run, display, "VRML Console", true, kClickTime))
            return run.Stderr().find("noSuchFunction") != std::string::npos;
    }
    return false;
}

// The viewer's window closed as a window manager closes it, with the console up that a world's
// load error brought up and another window beside it: the viewer ends with exit code 0 and its
// settings saved. A sheet that is up blocks the window, and its loop ends with the viewer. The
// console closed alone leaves the viewer running, and comes up again.
TEST(ProgramEndTest, TheViewerEndsWhenItsWindowClosesWhateverElseIsUp)
{
    Display display;
    ASSERT_TRUE(display.IsOpen());
    struct Case {
        const char* beside;
        std::function<bool(ProgramRun&, Display&, xcb_window_t)> open;
    };
    for (const Case& c : {
             Case { "nothing", nullptr },
             Case { "the Options sheet", KeysOpen("ctrl+shift+o", "Orbisk Options") },
             Case { "the world's properties", KeysOpen("alt+Return", "Properties for object") },
             Case { "the console, closed and brought up again", CloseAndBringUpTheConsole },
         }) {
        SCOPED_TRACE(c.beside);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // Its texture missing, a box in the middle of the view whose script fails when clicked.
        const std::string world = home.filePath(QStringLiteral("untextured.wrl")).toStdString();
        std::ofstream(world) << "#VRML V2.0 utf8\nGroup { children [ DEF T TouchSensor { } "
                             << "Shape { appearance Appearance { texture ImageTexture { "
                             << "url \"missing.png\" } } geometry Box { } } ] }\n"
                             << "DEF S Script { eventIn SFTime touched url \"javascript: "
                             << "function touched(t) { noSuchFunction(); }\" }\n"
                             << "ROUTE T.touchTime TO S.touched\n";
        ProgramRun run(home, { ViewProgram(), world }, Windows::OnTheDisplay);
        ASSERT_TRUE(run.Started());
        const std::optional<xcb_window_t> main = WaitForWindow(run, display, "Orbisk");
        ASSERT_TRUE(main) << run.Stderr();
        ASSERT_TRUE(WaitForWindow(run, display, "VRML Console")) << run.Stderr();
        if (c.open) {
            ASSERT_TRUE(c.open(run, display, *main)) << run.Stderr();
        }
        display.AskToClose(*main);
        ExpectItEndsWithItsSettingsSaved(run, home);
    }
}

// TindleBlocks' main window closed as a window manager closes it, once the start is done, with
// another window beside it: the program ends with exit code 0 and its settings saved; a sheet of
// the viewer that is up blocks the main window, and a termination signal ends the program under
// it as well.
TEST(ProgramEndTest, TindleBlocksEndsWhenItsMainWindowClosesWhateverElseIsUp)
{
    Display display;
    ASSERT_TRUE(display.IsOpen());
    struct Case {
        const char* beside;
        std::function<bool(ProgramRun&, Display&, xcb_window_t)> open;
        int signal;
    };
    for (const Case& c : {
             Case { "nothing", nullptr, 0 },
             Case { "an information page", KeysOpen("F1", ""), 0 },
             Case { "the viewer's world properties",
                 KeysOpen("alt+Return", "Properties for object"), 0 },
             Case { "the viewer's world properties, a signal ending it",
                 KeysOpen("alt+Return", "Properties for object"), SIGTERM },
         }) {
        SCOPED_TRACE(c.beside);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // A child's name is known: the start shows the welcome, then the letters.
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/tindleblocks"))));
        std::ofstream(
            home.filePath(QStringLiteral("config/tindleblocks/imgName.bmp")).toStdString())
            << "Ann\r\n";
        ProgramRun run(home, { TindleBlocksProgram() }, Windows::OnTheDisplay);
        ASSERT_TRUE(run.Started());
        // The welcome, untitled, waits for a click on its cube.
        ASSERT_TRUE(WaitForWindow(run, display, "")) << run.Stderr();
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(display.Width() / 2) + " "
            + std::to_string(display.Height() / 4) + " click 1"));
        const std::optional<xcb_window_t> main = WaitForWindow(run, display, "TindleBlocks");
        ASSERT_TRUE(main) << run.Stderr();
        if (c.open) {
            ASSERT_TRUE(c.open(run, display, *main)) << run.Stderr();
        }
        if (c.signal)
            ASSERT_EQ(kill(run.Pid(), c.signal), 0);
        else
            display.AskToClose(*main);
        ExpectItEndsWithItsSettingsSaved(run, home);
    }
}

#endif

} // namespace
