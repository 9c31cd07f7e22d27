// orbisk-snapshot run as a user runs it.

#include "runtime/BrowserWorkBudget.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

// A clock, and a script beside the one a test looks at that prints "good 100" at its hundredth
// tick: the world goes on whatever the other does.
const std::string kGoodScript = R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GOOD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; if (n == 100) print('good ' + n); }"
}
ROUTE CLOCK.time TO GOOD.tick
)";

int Occurrences(const std::string& text, const std::string& what)
{
    int found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

// orbisk-snapshot of a world after ten seconds of its time: whether it ended with 0 within the
// limit, and what it said on standard error. The limit bounds the run, not the program's own.
struct SnapshotRun {
    bool endedWithZero = false;
    std::string errors;
};
SnapshotRun SnapshotAfterTenSeconds(
    test::TemporaryDirectory& directory, const std::string& world, std::chrono::seconds limit)
{
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", "--time",
                             "10", "--run-limit", "600", world, picture },
        directory.Write("errors.txt", ""));
    EXPECT_TRUE(run.Started());
    const std::optional<int> status = run.WaitForExit(limit);
    EXPECT_TRUE(status) << "still running";
    return { status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, run.Stderr() };
}

// A server on the loopback address that takes every connection and never answers, reading what
// comes until its client closes: it counts the most connections open at once. It serves on a
// thread of its own; the test's thread reads the count.
class SilentServer {
public:
    SilentServer()
        : m_listener(test::ListenOnLoopback(128, m_port))
        , m_thread([this] { Serve(); })
    {
    }
    ~SilentServer()
    {
        m_stopping.store(true);
        m_thread.join();
        for (const pollfd& entry : m_polled)
            close(entry.fd);
    }
    int Port() const { return m_port; }
    // Valid once the server has stopped taking connections, or as a lower bound before.
    std::size_t MostOpen() const { return m_mostOpen.load(); }

private:
    void Serve()
    {
        m_polled.push_back({ m_listener, POLLIN, 0 });
        while (!m_stopping.load()) {
            if (poll(m_polled.data(), m_polled.size(), 100) <= 0)
                continue;
            std::vector<int> accepted;
            if (m_polled[0].revents & POLLIN) {
                const int connection = accept(m_listener, nullptr, nullptr);
                if (connection >= 0)
                    accepted.push_back(connection);
            }
            // Closed ones go before the new one counts: a client ends one before it opens the
            // next.
            std::erase_if(m_polled, [this](const pollfd& entry) {
                if (entry.fd == m_listener || !(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                    return false;
                char bytes[4096];
                if (read(entry.fd, bytes, sizeof bytes) > 0)
                    return false;
                close(entry.fd);
                return true;
            });
            for (int connection : accepted)
                m_polled.push_back({ connection, POLLIN, 0 });
            m_mostOpen.store(std::max(m_mostOpen.load(), m_polled.size() - 1));
        }
    }

    int m_port = 0;
    int m_listener;
    std::vector<pollfd> m_polled;
    std::atomic<bool> m_stopping { false };
    std::atomic<std::size_t> m_mostOpen { 0 };
    std::thread m_thread;
};

// A picture taken at the deadline names every URL that had not arrived: here an Inline whose
// server takes the connection and never answers. The picture is still taken (exit code 0).
TEST(SnapshotProgramTest, NamesTheUrlsStillLoadingWhenPictured)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(8, port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/never.wrl";
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl",
        "#VRML V2.0 utf8\nInline { url \"" + url + "\" }\nShape { geometry Box { } }\n");
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run(
        { test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", world, picture },
        directory.Write("errors.txt", ""));
    ASSERT_TRUE(run.Started());
    // The program waits 30 seconds for what the world loads at start.
    const std::optional<int> status = run.WaitForExit(std::chrono::seconds(90));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
    EXPECT_NE(run.Stderr().find("still loading when pictured: " + url), std::string::npos)
        << run.Stderr();
    close(listener);
}

// A script that asks for navigations, or objects from URLs, without end is stopped once its
// browser waits for as many as it holds (sixteen navigations, 1,024 URLs), and the good script
// beside goes on; the few loads it left are handled within seconds. Each goes to a world that is
// not there: a navigation to one leaves the world shown as it is.
TEST(SnapshotProgramTest, AScriptAskingForNavigationsOrObjectsWithoutEndLeavesOnlyAFew)
{
    struct Case {
        const char* call;
        const char* stopped;
        // What the console says of each load that failed, and the most such lines.
        const char* failed;
        int mostFailed;
        // What the console never says.
        const char* never;
    };
    const Case cases[] = {
        { "Browser.loadURL('nosuch' + i + '.wrl', 'target=_blank')",
            "Script stopped: its browser has 16 navigations waiting", " was not found", 16,
            "Unable to open input file" },
        { "Browser.createVrmlFromURL('nosuch' + i + '.wrl', g, 'addChildren')",
            "Script stopped: its browser's scripts wait for 1024 createVrmlFromURL URLs already",
            "Unable to open input file", 1024, "Script stopped: one call" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        test::TemporaryDirectory directory;
        const std::string world = directory.Write("world.wrl",
            kGoodScript + R"(DEF G Group { }
DEF BAD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  field SFNode g USE G
  url "javascript: function tick(t) { n = n + 1;
    if (n == 50) for (i = 0; true; i++) )"
                + std::string(c.call) + R"(; }"
}
ROUTE CLOCK.time TO BAD.tick
Shape { geometry Box { } }
)");
        // A second, or several on a busy machine; all of them took minutes.
        const SnapshotRun run = SnapshotAfterTenSeconds(directory, world, std::chrono::seconds(30));
        EXPECT_TRUE(run.endedWithZero);
        const std::string& errors = run.errors;
        EXPECT_EQ(Occurrences(errors, c.stopped), 1) << errors.substr(0, 3000);
        // Those the program saw fail before it ended.
        EXPECT_LE(Occurrences(errors, c.failed), c.mostFailed) << errors.substr(0, 3000);
        EXPECT_EQ(Occurrences(errors, c.never), 0) << errors.substr(0, 3000);
        EXPECT_EQ(Occurrences(errors, "good 100"), 1) << errors.substr(0, 3000);
    }
}

// A script that goes to worlds that cannot be read (not there, not a world, broken) keeps its own
// world, however soon the failures come back: every run pictures it as the world without the
// script does, and ends with 0. The world's large texture keeps the program waiting while the
// failures come back.
TEST(SnapshotProgramTest, NavigationsToWorldsThatCannotBeReadLeaveThePictureAsItIs)
{
    test::TemporaryDirectory directory;
    directory.Write("note.wrl", "A note, not a world.\n");
    directory.Write("broken.wrl", "#VRML V2.0 utf8\nShape { geometry Box { size 1 \n");
    std::string texture = "P6\n1024 1024\n255\n";
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x)
            texture += { char(255), char(128 + y / 8), char(x / 4) };
    }
    directory.Write("texture.ppm", texture);
    const std::string shape = R"(
Viewpoint { position 0 0 6 }
Shape {
  appearance Appearance { texture ImageTexture { url "texture.ppm" } }
  geometry Box { }
}
)";
    const std::string plain = directory.Write("plain.wrl", "#VRML V2.0 utf8" + shape);
    const std::string world = directory.Write("world.wrl", R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GO Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript:
    function initialize() { Browser.loadURL('gone.wrl', ''); }
    function tick(t) {
      n = n + 1;
      if (n == 2) Browser.loadURL('note.wrl', '');
      if (n == 3) Browser.loadURL('broken.wrl', '');
      if (n == 5) Browser.loadURL('gone' + n + '.wrl', '');
    }"
}
ROUTE CLOCK.time TO GO.tick
)" + shape);
    const auto picture = [&](const std::string& input, int runIndex) {
        const std::string path = directory.Write("shot" + std::to_string(runIndex) + ".png", "");
        test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "48x48",
                                 "--time", "1", input, path },
            directory.Write("errors.txt", ""));
        EXPECT_TRUE(run.Started());
        const std::optional<int> status = run.WaitForExit(std::chrono::seconds(60));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "run " << runIndex << ": " << run.Stderr();
        return test::ReadBytes(path);
    };
    const std::string expected = picture(plain, 0);
    ASSERT_FALSE(expected.empty());
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(picture(world, i) == expected) << "the picture differs from the world's own";
    }
}

// A script that sets a texture's or a sound's url in a loop, to a server that takes the
// connections and never answers, gets its error and leaves one load: each url lets go of the one
// before, dropped while it waits or ended with its download, so the program ends within seconds
// with the good script's ticks (one took minutes and most of a gigabyte). A download let go is
// ended before its place goes to the next, so the program holds a few connections at a time (it
// held hundreds, and once every descriptor it was allowed).
TEST(SnapshotProgramTest, AUrlSetInALoopLeavesOneLoad)
{
    SilentServer silent;
    const std::string server = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    struct Case {
        const char* node;
        const char* extension;
    };
    for (const Case& c : { Case { "Shape { appearance Appearance { texture DEF TARGET ImageTexture "
                                  "{ } } geometry Box { } }",
                               ".png" },
             Case { "Sound { source DEF TARGET AudioClip { loop TRUE } }", ".wav" } }) {
        SCOPED_TRACE(c.extension);
        test::TemporaryDirectory directory;
        const std::string world = directory.Write("world.wrl",
            kGoodScript + c.node + R"(
DEF BAD Script {
  eventIn SFTime tick
  field SFNode target USE TARGET
  field SFInt32 n 0
  directOutput TRUE
  url "javascript: function tick(t) { n = n + 1; if (n == 5)
    for (i = 0; true; i++) target.set_url = new MFString(')"
                + server + "' + i + '" + c.extension + R"('); }"
}
ROUTE CLOCK.time TO BAD.tick
)");
        const SnapshotRun run = SnapshotAfterTenSeconds(directory, world, std::chrono::seconds(60));
        EXPECT_TRUE(run.endedWithZero);
        EXPECT_GE(Occurrences(run.errors, "good 100"), 1) << run.errors.substr(0, 2000);
        EXPECT_GE(Occurrences(run.errors, "Script stopped"), 1) << run.errors.substr(0, 2000);
        // At most the last url is still on its way.
        EXPECT_LE(Occurrences(run.errors, "still loading when pictured"), 1)
            << run.errors.substr(0, 2000);
        // The browser's four places and a download being ended, with room for a close that
        // reaches the server late.
        EXPECT_LE(silent.MostOpen(), 12u);
    }
}

// A script that adds worlds of Inlines to a group in a loop, each naming worlds that are not
// there, gets its error; the Inlines of one URL share its load, so the program ends within
// seconds with the good script's ticks, and each URL's failure is told once, not once an Inline.
TEST(SnapshotProgramTest, InlinesAddedInALoopShareTheirLoads)
{
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl", kGoodScript + R"(DEF PARTS Group { }
DEF BAD Script {
  eventIn SFTime tick
  field SFNode parts USE PARTS
  field SFInt32 n 0
  directOutput TRUE
  url "javascript: function tick(t) { n = n + 1; if (n == 5) {
    s = '';
    for (i = 0; i < 1000; i++) s += 'Transform { children Inline { url \"missing' + (i % 100)
      + '.wrl\" } } ';
    while (true) parts.addChildren = Browser.createVrmlFromString(s); } }"
}
ROUTE CLOCK.time TO BAD.tick
)");
    const SnapshotRun run = SnapshotAfterTenSeconds(directory, world, std::chrono::seconds(120));
    EXPECT_TRUE(run.endedWithZero);
    EXPECT_GE(Occurrences(run.errors, "good 100"), 1) << run.errors.substr(0, 2000);
    EXPECT_GE(Occurrences(run.errors, "Script stopped"), 1) << run.errors.substr(0, 2000);
    // One load at a time per URL: an Inline made after the failure was told asks again.
    const int failures = Occurrences(run.errors, "Unable to load Inline URL (missing7.wrl)");
    EXPECT_GE(failures, 1) << run.errors.substr(0, 2000);
    EXPECT_LE(failures, 20) << run.errors.substr(0, 2000);
}

// A world whose clock-driven Script keeps the browser thread busier in each tick than a pass
// allows (a pass and a half of processor time, whatever the machine's speed and load),
// passing a value on to a second Script, is pictured after half a second of its time: the
// program ends, and the piece of world another Script asked for in its initialize has arrived.
TEST(SnapshotProgramTest, ABusyWorldIsPicturedWithWhatItsScriptsAskedFor)
{
    test::TemporaryDirectory directory;
    directory.Write("piece.wrl", "#VRML V2.0 utf8\nShape { geometry Sphere { } }\n");
    const std::string world = directory.Write(
        "busy.wrl", "#VRML V2.0 utf8\n" + test::BusyScripts() + R"(DEF HOLDER Group { }
DEF MAKER Script {
  field SFNode holder USE HOLDER
  eventIn MFNode changed
  url "javascript:
    function initialize() {
      Browser.createVrmlFromURL(new MFString('piece.wrl'), holder, 'addChildren'); }
    function changed(v) { print('arrived ' + v.length); }"
}
ROUTE HOLDER.children_changed TO MAKER.changed
)");
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", "--time",
                             "0.5", world, picture },
        directory.Write("errors.txt", ""));
    ASSERT_TRUE(run.Started());
    // Sixteen frames of busy ticks, each as many times longer as the time scale says.
    const std::optional<int> status
        = run.WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(120) * std::max(1.0, BrowserWorkBudget::GetTimeScale())));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
    EXPECT_EQ(Occurrences(run.Stderr(), "arrived 1"), 1) << run.Stderr().substr(0, 2000);
}

// A world naming a FIFO that nothing writes to, as an Inline, an ImageTexture, a script's
// createVrmlFromURL or its loadURL, or an AudioClip, has it refused at once with the reason on the
// console, and is pictured as it stands (each of them held the program for good).
TEST(SnapshotProgramTest, AFifoAWorldNamesIsRefusedAndThePictureIsTaken)
{
    struct Case {
        const char* name;
        const char* world;
        const char* line;
    };
    const Case cases[] = {
        { "fifo.wrl", "Inline { url \"fifo.wrl\" }", "Read Error: FIFO is not a regular file" },
        { "fifo.png",
            "Shape { appearance Appearance { texture ImageTexture { url \"fifo.png\" } } "
            "geometry Box { } }",
            "Read Error: FIFO is not a regular file" },
        { "fifo.wrl",
            "DEF G Group { }\nScript { field SFNode g USE G url \"javascript: function "
            "initialize() { Browser.createVrmlFromURL(new MFString('fifo.wrl'), g, "
            "'addChildren'); }\" }",
            "Read Error: FIFO is not a regular file" },
        { "fifo.wrl",
            "Script { url \"javascript: function initialize() { "
            "Browser.loadURL(new MFString('fifo.wrl'), new MFString()); }\" }",
            "Link not followed: no world could be read from FIFO" },
        // A sound is read from its whole file, not streamed.
        { "fifo.wav", "Sound { source AudioClip { url \"fifo.wav\" } }",
            "Read Error: FIFO is not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.world);
        test::TemporaryDirectory directory;
        const std::string fifo = "file://" + directory.MakeFifo(c.name);
        const std::string world = directory.Write("world.wrl",
            "#VRML V2.0 utf8\n" + std::string(c.world) + "\nShape { geometry Box { } }\n");
        const std::string picture = directory.Write("shot.png", "");
        test::ProgramRun run(
            { test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", world, picture },
            directory.Write("errors.txt", ""));
        ASSERT_TRUE(run.Started());
        const std::optional<int> status = run.WaitForExit(std::chrono::seconds(60));
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
        std::string line = c.line;
        line.replace(line.find("FIFO"), 4, fifo);
        EXPECT_EQ(Occurrences(run.Stderr(), line), 1) << run.Stderr();
        EXPECT_EQ(Occurrences(run.Stderr(), "still loading"), 0) << run.Stderr();
    }
}

// A script that goes every second to a world on a server that takes the connection and never
// answers has each question replaced by the next, asked while the scene runs on: ten seconds of
// its time are pictured within the program's limits (each question held it for five seconds).
TEST(SnapshotProgramTest, AScriptGoingEverySecondToASilentServerIsPicturedInTime)
{
    SilentServer silent;
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl",
        kGoodScript + R"(DEF EVERY TimeSensor { loop TRUE cycleInterval 1 }
DEF GO Script {
  eventIn SFTime tick
  url "javascript: function tick(t) { Browser.loadURL(new MFString('http://127.0.0.1:)"
            + std::to_string(silent.Port()) + R"(/w.wrl'), new MFString()); }"
}
ROUTE EVERY.cycleTime TO GO.tick
Shape { geometry Box { } }
)");
    // A few seconds, or several times that on a busy machine; it took over a minute.
    const SnapshotRun run = SnapshotAfterTenSeconds(directory, world, std::chrono::seconds(45));
    EXPECT_TRUE(run.endedWithZero);
    EXPECT_EQ(Occurrences(run.errors, "good 100"), 1) << run.errors.substr(0, 2000);
}

// A world of 1,000 small Scripts, each setting a field at every tick of the clock, and a dozen
// that keep the browser thread busy for 60 ms of each tick by the script host's clock, well
// within a call's time at any scale: its frames take most of a second on any machine, so ten
// seconds of its time would take minutes. The run ends at its limit, a wall-clock time the user
// sets (30 seconds unless told), with the picture of the world as it stands at the scene time
// reached, a line naming that time, and exit code 0.
TEST(SnapshotProgramTest, AWorldWhoseFramesTakeLongIsPicturedWhereItsRunLimitLeftIt)
{
    std::string world = R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF MOVED Transform { children Shape { appearance Appearance { material Material { } }
  geometry Box { } } }
)";
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "LIGHT" + std::to_string(i);
        world += "DEF " + name
            + " Script { eventIn SFTime tick field SFNode moved USE MOVED directOutput TRUE url "
              "\"javascript: function tick(t) { moved.set_translation = new SFVec3f(0, 0, 0); "
              "}\" }\nROUTE CLOCK.time TO "
            + name + ".tick\n";
    }
    for (int i = 0; i < 12; ++i) {
        const std::string name = "BUSY" + std::to_string(i);
        world += "DEF " + name
            + " Script { eventIn SFTime tick url \"jscript: function tick(t) { var end = new "
              "Date().getTime() + 60; while (new Date().getTime() < end) ; }\" }\nROUTE "
              "CLOCK.time TO "
            + name + ".tick\n";
    }
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("slow.wrl", world);
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", "--time",
                             "10", "--run-limit", "2", path, picture },
        directory.Write("errors.txt", ""));
    ASSERT_TRUE(run.Started());
    // The load and two seconds, or several times that on a busy machine; it took minutes.
    const std::optional<int> status = run.WaitForExit(std::chrono::seconds(90));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
    const std::string said = "orbisk-snapshot: pictured at ";
    const std::string limit = " seconds of scene time, not 10: the run reached its limit of 2 "
                              "seconds\n";
    const size_t at = run.Stderr().find(said);
    ASSERT_NE(at, std::string::npos) << run.Stderr().substr(0, 2000);
    const size_t end = run.Stderr().find(limit, at);
    ASSERT_NE(end, std::string::npos) << run.Stderr().substr(at, 200);
    const double reached = std::stod(run.Stderr().substr(at + said.size(), end));
    EXPECT_GE(reached, 0.0);
    EXPECT_LT(reached, 10.0);
    // The world is pictured as it stands: the box lit by the headlight on the black background.
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> pixels = test::ReadRgbaPng(picture, width, height);
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    const size_t centre = (16 * 32 + 16) * 4;
    EXPECT_GT(pixels[centre], 64) << "no box at the centre";
}

// A world still loading at its start is pictured --time's seconds of its own time after it was
// shown: the server holds its box's texture until the program has asked for it, and the Script
// that moves the box by the scene seconds since its first tick had its last tick one second after
// its first when the picture is taken, the box in the middle with its texture. The world's clock
// ran through the wait, and the box was pictured as far on as the wait was long.
TEST(SnapshotProgramTest, RunsTheWorldsTimeFromWhenItWasShown)
{
    test::PngPicture red;
    red.width = red.height = 2;
    for (int i = 0; i < 4; ++i)
        red.rows.insert(red.rows.end(), { 255, 0, 0 });
    test::TestHttpServer server;
    test::TestHttpServer::Resource texture(test::EncodePng(red), "image/png");
    texture.held = true;
    server.Serve("/red.png", texture);
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl",
        R"(#VRML V2.0 utf8
Viewpoint { position 0 0 6 }
DEF MOVED Transform { translation 100 0 0 children Shape {
  appearance Appearance { texture ImageTexture { url ")"
            + server.Url("/red.png") + R"(" } }
  geometry Box { } } }
DEF CLOCK TimeSensor { loop TRUE }
DEF MOVER Script {
  eventIn SFTime tick
  field SFNode moved USE MOVED
  field SFTime first -1
  field SFInt32 ticks 0
  directOutput TRUE
  url "javascript: function tick(t) {
    if (first < 0) first = t;
    ticks = ticks + 1;
    moved.set_translation = new SFVec3f(4 * (t - first - 1), 0, 0);
    print('tick ' + ticks + ' at ' + (t - first)); }"
}
ROUTE CLOCK.time TO MOVER.tick
)");
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32", "--time",
                             "1", world, picture },
        directory.Write("errors.txt", ""));
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(server.WaitForRequests(1, std::chrono::seconds(90)))
        << "the texture was not asked for";
    server.Release();
    const std::optional<int> status = run.WaitForExit(std::chrono::seconds(90));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
    const std::string said = run.Stderr();
    EXPECT_EQ(Occurrences(said, "still loading"), 0) << said.substr(0, 2000);
    const size_t last = said.rfind("tick ");
    ASSERT_NE(last, std::string::npos) << said.substr(0, 2000);
    const size_t at = said.find(" at ", last);
    ASSERT_NE(at, std::string::npos) << said.substr(last, 200);
    // Scene times of about 1.7e9 seconds are exact to a few tenths of a microsecond.
    EXPECT_NEAR(std::stod(said.substr(at + 4)), 1.0, 1e-5) << said.substr(0, 4000);
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> pixels = test::ReadRgbaPng(picture, width, height);
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    const size_t centre = (16 * 32 + 16) * 4;
    EXPECT_GT(pixels[centre], 64) << "no red box in the middle";
    EXPECT_LT(pixels[centre + 1], 32) << "no red box in the middle";
}

int FilesBelow(const std::filesystem::path& folder)
{
    std::error_code error;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        files += entry.is_regular_file() ? 1 : 0;
    return files;
}

// The driver's shader disk cache is the user's: left unset, the driver keeps it (its default), and
// a user who turns it off has it off. The program never changes its environment for it.
TEST(SnapshotProgramTest, LeavesTheDriversShaderCacheToTheUsersEnvironment)
{
    test::TemporaryDirectory directory;
    const std::filesystem::path folder
        = std::filesystem::path(directory.Write("errors.txt", "")).parent_path();
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        bool cached;
    };
    const Case cases[] = {
        { "unset", { "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE" }, true },
        { "off", { "MESA_SHADER_CACHE_DISABLE=true", "MESA_GLSL_CACHE_DISABLE" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path cache = folder / (std::string("cache-") + c.name);
        std::vector<std::string> settings = c.settings;
        settings.push_back("MESA_SHADER_CACHE_DIR=" + cache.string());
        test::ProgramRun run({ test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "32x32",
                                 test::DataPath("good/sample.wrl"),
                                 (folder / (std::string(c.name) + ".png")).string() },
            (folder / (std::string("errors-") + c.name + ".txt")).string(), settings);
        ASSERT_TRUE(run.Started());
        const std::optional<int> status = run.WaitForExit(std::chrono::minutes(4));
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Stderr();
        EXPECT_EQ(FilesBelow(cache) > 0, c.cached);
    }
}

} // namespace
} // namespace orbisk
