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

// A script that asks for navigations without end is stopped once sixteen wait and the good
// script beside goes on; the few navigations it left are handled within seconds. Each is a world
// that does not load, which leaves the browser without a world as any failed world load does: the
// loop starts inside the step to the picture's time, which no load's result can interrupt, so
// that the good script's ticks after it do not depend on how soon the failures come back.
TEST(SnapshotProgramTest, AScriptAskingForNavigationsWithoutEndLeavesOnlyAFew)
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
DEF BAD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1;
    if (n == 50) for (i = 0; true; i++) Browser.loadURL('nosuch' + i + '.wrl', 'target=_blank'); }"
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
        for (size_t at = errors.find(what); at != std::string::npos; at = errors.find(what, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("Script stopped: its browser has 16 navigations waiting"), 1) << errors;
    // Those the program saw fail before it ended.
    EXPECT_LE(count("Unable to open input file"), 16) << errors;
    EXPECT_EQ(count("good 100"), 1) << errors;
}

} // namespace
} // namespace orbisk
