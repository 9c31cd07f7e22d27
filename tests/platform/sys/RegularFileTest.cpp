/*
 * Checks that opening a path succeeds for a regular file and reports a distinct problem for
 * anything else, without blocking. A temporary folder is filled with one entry of each kind, and a
 * table pairs each path with the problem expected. The check by path and the opened object must
 * give the same answer, and reads must match it.
 */
#include "platform/sys/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace orbisk {
namespace {

// Only a regular file opens, and nothing else holds the caller: a FIFO without a writer, a
// device, a folder and a socket are refused as they are, a name that leads nowhere is missing.
TEST(RegularFileTest, OpensRegularFilesOnlyAndNeverWaitsForAWriter)
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char folderName[] = "/tmp/orbisk-regular-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::filesystem::path folder = folderName;
    // The stream is a temporary, so the 16 bytes are flushed and the file closed by the end of
    // this statement.
    std::ofstream(folder / "world.wrl") << "#VRML V2.0 utf8\n";
    ASSERT_EQ(mkfifo((folder / "fifo.wrl").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.wrl");
    // The link is judged by what it leads to, here the FIFO.
    std::filesystem::create_symlink(folder / "fifo.wrl", folder / "link.wrl");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket.wrl").string();
    // The address was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding alone creates the socket's name in the folder, so no listen is needed.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    using Problem = RegularFile::Problem;
    struct Case {
        std::string path;
        Problem problem;
    };
    // The last path treats a regular file as a folder, which counts as missing, not as the wrong
    // kind of file.
    const Case cases[] = {
        { (folder / "world.wrl").string(), Problem::None },
        { (folder / "fifo.wrl").string(), Problem::NotAFile },
        { (folder / "link.wrl").string(), Problem::NotAFile },
        { (folder / "folder.wrl").string(), Problem::NotAFile },
        { socketPath, Problem::NotAFile },
        { "/dev/null", Problem::NotAFile },
        { (folder / "gone.wrl").string(), Problem::Missing },
        { (folder / "world.wrl/inside.wrl").string(), Problem::Missing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RegularFile::Check(c.path.c_str()), c.problem);
        RegularFile file(c.path.c_str());
        EXPECT_EQ(file.GetProblem(), c.problem);
        EXPECT_EQ(file.IsOpen(), c.problem == Problem::None);
        char bytes[64] = {};
        if (file.IsOpen()) {
            // The buffer is larger than the file, so the first read takes it all and the second
            // reports the end with 0. A file that is not open answers -1 instead.
            EXPECT_EQ(file.Read(bytes, sizeof bytes), 16);
            EXPECT_EQ(std::string(bytes, 16), "#VRML V2.0 utf8\n");
            EXPECT_EQ(file.Read(bytes, sizeof bytes), 0);
        } else {
            EXPECT_EQ(file.Read(bytes, sizeof bytes), -1);
        }
    }
    close(listener);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace orbisk
