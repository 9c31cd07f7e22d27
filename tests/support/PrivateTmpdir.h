#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace orbisk::test {

// The process's temporary folder ($TMPDIR) made a fresh one of the test's own while the object
// lives, and what the process has of it: the files named there, and the files there without a
// name that it holds open. Made before anything of the test may make a temporary file; the
// previous value comes back on destruction.
class PrivateTmpdir {
public:
    PrivateTmpdir()
    {
        if (const char* previous = std::getenv("TMPDIR"))
            m_previous = previous;
        std::string name
            = (std::filesystem::temp_directory_path() / "orbisk-tmpdir-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "no folder " << name;
            return;
        }
        m_path = name;
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~PrivateTmpdir()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;

    const std::string& Path() const { return m_path; }

    // The regular files named in the folder itself.
    int Names() const
    {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
            if (entry.is_regular_file(error))
                ++count;
        }
        return count;
    }

    // The files in the folder without a name there that the process holds open, each once
    // however many descriptors it has of it.
    int HeldFiles() const
    {
        std::set<std::pair<dev_t, ino_t>> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            struct stat status { };
            if (!error && target.starts_with(m_path + "/") && target.ends_with(" (deleted)")
                && ::stat(entry.path().c_str(), &status) == 0)
                files.emplace(status.st_dev, status.st_ino);
        }
        return static_cast<int>(files.size());
    }

private:
    std::string m_path;
    std::optional<std::string> m_previous;
};

} // namespace orbisk::test
