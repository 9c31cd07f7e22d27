// orbisk-snapshot run as a user runs it.

#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace orbisk {
namespace {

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
    test::ProgramRun run({ ORBISK_SNAPSHOT_PROGRAM, "--size", "32x32", world, picture },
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
            R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GOOD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; if (n == 100) print('good ' + n); }"
}
ROUTE CLOCK.time TO GOOD.tick
DEF G Group { }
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
        const std::string picture = directory.Write("shot.png", "");
        test::ProgramRun run(
            { ORBISK_SNAPSHOT_PROGRAM, "--size", "32x32", "--time", "10", world, picture },
            directory.Write("errors.txt", ""));
        ASSERT_TRUE(run.Started());
        // A second, or several on a busy machine; all of them took minutes.
        const std::optional<int> status = run.WaitForExit(std::chrono::seconds(30));
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        const std::string errors = run.Stderr();
        const auto count = [&errors](const std::string& what) {
            int found = 0;
            for (size_t at = errors.find(what); at != std::string::npos;
                 at = errors.find(what, at + 1))
                ++found;
            return found;
        };
        EXPECT_EQ(count(c.stopped), 1) << errors.substr(0, 3000);
        // Those the program saw fail before it ended.
        EXPECT_LE(count(c.failed), c.mostFailed) << errors.substr(0, 3000);
        EXPECT_EQ(count(c.never), 0) << errors.substr(0, 3000);
        EXPECT_EQ(count("good 100"), 1) << errors.substr(0, 3000);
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
        test::ProgramRun run(
            { ORBISK_SNAPSHOT_PROGRAM, "--size", "48x48", "--time", "1", input, path },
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
// with the good script's ticks (one took minutes and most of a gigabyte).
TEST(SnapshotProgramTest, AUrlSetInALoopLeavesOneLoad)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(64, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/";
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
            std::string(R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GOOD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; if (n == 100) print('good ' + n); }"
}
ROUTE CLOCK.time TO GOOD.tick
)") + c.node + R"(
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
        const std::string picture = directory.Write("shot.png", "");
        test::ProgramRun run(
            { ORBISK_SNAPSHOT_PROGRAM, "--size", "32x32", "--time", "10", world, picture },
            directory.Write("errors.txt", ""));
        ASSERT_TRUE(run.Started());
        const std::optional<int> status = run.WaitForExit(std::chrono::seconds(60));
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        const std::string errors = run.Stderr();
        EXPECT_NE(errors.find("good 100"), std::string::npos) << errors.substr(0, 2000);
        EXPECT_NE(errors.find("Script stopped"), std::string::npos) << errors.substr(0, 2000);
        // At most the last url is still on its way.
        size_t loading = 0;
        for (size_t at = errors.find("still loading when pictured"); at != std::string::npos;
             at = errors.find("still loading when pictured", at + 1))
            ++loading;
        EXPECT_LE(loading, 1u) << errors.substr(0, 2000);
    }
    close(listener);
}

// A script that adds worlds of Inlines to a group in a loop, each naming worlds that are not
// there, gets its error; the Inlines of one URL share its load, so the program ends within
// seconds with the good script's ticks, and each URL's failure is told once, not once an Inline.
TEST(SnapshotProgramTest, InlinesAddedInALoopShareTheirLoads)
{
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl", R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GOOD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; if (n == 100) print('good ' + n); }"
}
ROUTE CLOCK.time TO GOOD.tick
DEF PARTS Group { }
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
    const std::string picture = directory.Write("shot.png", "");
    test::ProgramRun run(
        { ORBISK_SNAPSHOT_PROGRAM, "--size", "32x32", "--time", "10", world, picture },
        directory.Write("errors.txt", ""));
    ASSERT_TRUE(run.Started());
    const std::optional<int> status = run.WaitForExit(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string errors = run.Stderr();
    EXPECT_NE(errors.find("good 100"), std::string::npos) << errors.substr(0, 2000);
    EXPECT_NE(errors.find("Script stopped"), std::string::npos) << errors.substr(0, 2000);
    size_t failures = 0;
    for (size_t at = errors.find("Unable to load Inline URL (missing7.wrl)");
         at != std::string::npos;
         at = errors.find("Unable to load Inline URL (missing7.wrl)", at + 1))
        ++failures;
    // One load at a time per URL: an Inline made after the failure was told asks again.
    EXPECT_GE(failures, 1u) << errors.substr(0, 2000);
    EXPECT_LE(failures, 20u) << errors.substr(0, 2000);
}

} // namespace
} // namespace orbisk
