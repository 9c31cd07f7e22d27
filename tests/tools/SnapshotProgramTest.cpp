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

} // namespace
} // namespace orbisk
