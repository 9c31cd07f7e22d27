#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace orbisk::test {

// Where a run starts and where its standard output goes; the test's own when empty.
struct RunPlace {
    std::string workingFolder;
    std::string stdoutPath;
};

// One run of a program as a user starts it, its standard error kept in a file: the test's own
// environment with settings added (NAME=VALUE, later ones win; a NAME alone takes the name out).
// A run still going when the object goes is killed.
class ProgramRun {
public:
    ProgramRun(std::vector<std::string> arguments, std::string stderrPath,
        const std::vector<std::string>& settings = {}, const RunPlace& place = {})
        : m_stderrPath(std::move(stderrPath))
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        // A program reads the first entry of a name: a setting takes the place of the test's own,
        // and of an earlier setting.
        for (const std::string& setting : settings) {
            const size_t equals = setting.find('=');
            const std::string name
                = equals == std::string::npos ? setting + "=" : setting.substr(0, equals + 1);
            std::erase_if(
                environment, [&name](const std::string& entry) { return entry.starts_with(name); });
            if (equals != std::string::npos)
                environment.push_back(setting);
        }
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& setting : environment)
            envp.push_back(setting.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(
            &files, STDERR_FILENO, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!place.stdoutPath.empty())
            posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, place.stdoutPath.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!place.workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&files, place.workingFolder.c_str());
        if (posix_spawn(&m_pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
        if (m_pid > 0)
            m_exit = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~ProgramRun()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_exit >= 0)
            close(m_exit);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return m_pid > 0 && m_exit >= 0; }
    pid_t Pid() const { return m_pid; }

    // Whether the process catches every one of the signals (its handlers are in place).
    bool Catches(std::initializer_list<int> numbers) const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigCgt:"))
                continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            for (int signal : numbers) {
                if (!(mask & (1ull << (signal - 1))))
                    return false;
            }
            return true;
        }
        return false;
    }

    // Whether the main thread waits in poll, as an idle Qt loop does (not busy starting up).
    bool Polls() const
    {
        std::ifstream wchan("/proc/" + std::to_string(m_pid) + "/wchan");
        std::string where;
        std::getline(wchan, where);
        return where.find("poll") != std::string::npos;
    }

    // Whether each thread of the process is on its way out (the kernel's exit flag is set on it,
    // or the kill that an exit of the process sends its other threads waits for it): the
    // program's code runs no more, and what is left is the kernel's, unwinding the threads as a
    // busy machine gives them time and freeing what they held, which for a large process takes
    // seconds.
    bool IsExiting() const
    {
        // PF_EXITING of the kernel's task flags, the ninth field of a thread's stat.
        constexpr unsigned long kExiting = 0x4;
        constexpr unsigned long long kKillPending = 1ull << (SIGKILL - 1);
        const std::filesystem::path tasks = "/proc/" + std::to_string(m_pid) + "/task";
        std::error_code error;
        bool any = false;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const std::string text = ReadProcFile(task.path() / "stat");
            const size_t end = text.rfind(')');
            if (end == std::string::npos)
                continue;
            // The state, the parent, the group, the session, the terminal, its group, the flags.
            std::istringstream fields(text.substr(end + 2));
            std::string field;
            int read = 0;
            while (read < 7 && fields >> field)
                ++read;
            // A thread gone meanwhile has nothing left to read.
            if (read < 7)
                continue;
            if (!(std::stoul(field) & kExiting) && !(Pending(task.path()) & kKillPending))
                return false;
            any = true;
        }
        return any;
    }

    // The wait status once the process ended within the time; nothing when it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds within)
    {
        if (m_status)
            return m_status;
        pollfd ended { .fd = m_exit, .events = POLLIN, .revents = 0 };
        if (poll(&ended, 1, static_cast<int>(within.count())) <= 0)
            return std::nullopt;
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid)
            return std::nullopt;
        m_status = status;
        return m_status;
    }

    // A file of /proc as far as it can be read: a process or thread that ended meanwhile leaves
    // nothing (a stream's reading would throw on the kernel's "No such process").
    static std::string ReadProcFile(const std::filesystem::path& path)
    {
        std::string text;
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return text;
        char buffer[4096];
        for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
        close(file);
        return text;
    }

    std::string Stderr() const
    {
        std::ifstream in(m_stderrPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // The signals pending for the thread alone.
    static unsigned long long Pending(const std::filesystem::path& task)
    {
        std::ifstream status(task / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("SigPnd:"))
                return std::stoull(line.substr(7), nullptr, 16);
        }
        return 0;
    }

    std::string m_stderrPath;
    pid_t m_pid = -1;
    int m_exit = -1;
    std::optional<int> m_status;
};

} // namespace orbisk::test
