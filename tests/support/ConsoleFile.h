#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace orbisk::test {

// The console's lines, which the headless host writes to standard error, read while the engine
// runs: standard error goes to a file of the test's own until this goes.
class ConsoleFile {
public:
    ConsoleFile()
        : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleFile()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    ConsoleFile(const ConsoleFile&) = delete;
    ConsoleFile& operator=(const ConsoleFile&) = delete;

    std::string Text() const
    {
        std::string lines;
        char buffer[4096];
        off_t at = 0;
        for (ssize_t read; (read = pread(fileno(m_file), buffer, sizeof buffer, at)) > 0;
             at += read)
            lines.append(buffer, static_cast<size_t>(read));
        return lines;
    }
    int Count(const std::string& text) const
    {
        const std::string lines = Text();
        int count = 0;
        for (size_t found = lines.find(text); found != std::string::npos;
             found = lines.find(text, found + 1))
            ++count;
        return count;
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace orbisk::test
