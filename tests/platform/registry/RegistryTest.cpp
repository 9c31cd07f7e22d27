#include "platform/registry/Registry.h"

#include "tests/support/OtherUser.h"
#include "tests/support/RegistryStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace orbisk {
namespace {

using RegistryTest = test::RegistryStoreTest;

// Lets go a reader that waits on the pipe, after a while: a store that waited on it fails the test
// instead of holding it up for good.
class PipeRelease {
public:
    explicit PipeRelease(const std::filesystem::path& pipe)
        : m_thread([this, pipe] { Run(pipe); })
    {
    }
    ~PipeRelease()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool Released()
    {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    void Run(const std::filesystem::path& pipe)
    {
        std::unique_lock lock(m_mutex);
        const auto finished = [this] { return m_finished; };
        if (m_wake.wait_for(lock, std::chrono::seconds(5), finished))
            return;
        // A writer that opens the pipe ends a reader's wait in its open, and its close the read.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), finished)) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                m_released = true;
                ::close(writer);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    bool m_released = false;
    std::thread m_thread;
};

// Anything but a regular file in the store's place is neither waited on (a pipe would hold the
// program in its first read for good, deaf to a termination signal) nor replaced: the store is
// empty and says why it cannot be written.
TEST_F(RegistryTest, APipeOrAFolderInTheFilesPlaceIsNeitherWaitedOnNorReplaced)
{
    struct Case {
        const char* kind;
        const char* why;
        bool (*isStill)(const std::filesystem::path&);
    };
    for (const Case& c : {
             Case { "pipe", "it is not a regular file",
                 [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); } },
             Case { "folder", "Is a directory",
                 [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); } },
         }) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(c.kind == std::string_view("pipe") ? ::mkfifo(m_store.c_str(), 0600)
                                                     : ::mkdir(m_store.c_str(), 0700),
            0);
        {
            PipeRelease release(m_store);
            EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, "Software\\Test", "Value"),
                std::nullopt);
            EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, "Software\\Test"));
            EXPECT_FALSE(
                Registry::SetString(RegistryRoot::CurrentUser, "Software\\Test", "Value", "1"));
            RegistryEdit edit;
            edit.SetString(RegistryRoot::CurrentUser, "Software\\Test", "Value", "2");
            EXPECT_EQ(edit.Save(), RegistrySave::NotWritten);
            EXPECT_EQ(Registry::WhyNotWritable(), c.why);
            EXPECT_FALSE(release.Released()) << "the store waited on the pipe";
        }
        EXPECT_TRUE(c.isStill(m_store));
        std::filesystem::remove(m_store);
    }
}

// A file with lines the store cannot read (binary junk, a section line without its ']') is
// rewritten with the new values and what could be read, and the save says those lines are gone,
// even when an earlier reader of the file had met them already.
TEST_F(RegistryTest, ACorruptFileIsRewrittenWithoutItsUnreadableLinesAndSaysSo)
{
    struct Case {
        const char* what;
        std::string text;
        std::string gone;
    };
    for (const Case& c : {
             Case { "binary junk",
                 "[HKEY_CURRENT_USER]\nKept\\Value=1\n\x01\x02\xff\xfe junk\x7f\n", "junk" },
             Case { "a broken section line",
                 "[HKEY_CURRENT_USER]\nKept\\Value=1\n[HKEY_LOCAL_MACHINE\nOther=2\n",
                 "[HKEY_LOCAL_MACHINE\n" },
         }) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_store, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, "Kept", "Value"), "1");
        RegistryEdit edit;
        edit.SetString(RegistryRoot::CurrentUser, "New", "Value", "2");
        EXPECT_EQ(edit.Save(), RegistrySave::WrittenDroppingUnreadableLines);
        EXPECT_EQ(StoreText().find(c.gone), std::string::npos) << StoreText();
        EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, "New", "Value"), "2");
        EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, "Kept", "Value"), "1");
        // The file is whole now.
        RegistryEdit again;
        again.SetString(RegistryRoot::CurrentUser, "New", "Value", "3");
        EXPECT_EQ(again.Save(), RegistrySave::Written);
        std::filesystem::remove(m_store);
    }
}

// A corrupt file in a folder the user may not write is not taken for saved: the file stays as it
// was and the store says why.
TEST_F(RegistryTest, ACorruptFileThatCannotBeWrittenIsNotTakenForSaved)
{
    const std::string text = "[HKEY_CURRENT_USER]\nKept\\Value=1\n\x01 junk\n";
    std::ofstream(m_store, std::ios::binary) << text;
    namespace fs = std::filesystem;
    fs::permissions(m_store, fs::perms::all);
    fs::permissions(m_directory,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
            | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    {
        test::OtherUser user;
        if (!user.HasOrdinaryRights())
            GTEST_SKIP() << "the system's own account could not give up its rights";
        EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, "Kept", "Value"), "1");
        RegistryEdit edit;
        edit.SetString(RegistryRoot::CurrentUser, "New", "Value", "2");
        EXPECT_EQ(edit.Save(), RegistrySave::NotWritten);
        EXPECT_EQ(Registry::WhyNotWritable(), "Permission denied");
    }
    fs::permissions(m_directory, fs::perms::owner_all);
    EXPECT_EQ(StoreText(), text);
}

} // namespace
} // namespace orbisk
