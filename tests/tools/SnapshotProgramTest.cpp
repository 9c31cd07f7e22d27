// orbisk-snapshot run as a user runs it.

#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace orbisk {
namespace {

// Runs the program with its standard error in a file; the exit status, or -1 when it did not end
// within the time.
int RunProgram(std::vector<std::string> arguments, const std::string& errorsPath, int milliseconds)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(
        &files, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!spawned)
        return -1;
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended { .fd = exited, .events = POLLIN, .revents = 0 };
    if (exited < 0 || poll(&ended, 1, milliseconds) <= 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exited >= 0)
        close(exited);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    const std::string errors = directory.Write("errors.txt", "");
    // The program waits 30 seconds for what the world loads at start.
    EXPECT_EQ(
        RunProgram({ ORBISK_SNAPSHOT_PROGRAM, "--size", "32x32", world, picture }, errors, 90000),
        0);
    EXPECT_NE(
        test::ReadBytes(errors).find("still loading when pictured: " + url), std::string::npos)
        << test::ReadBytes(errors);
    close(listener);
}

} // namespace
} // namespace orbisk
