#pragma once

#include <cstdio>

namespace orbisk {

// The console of the streaming engine: its trace lines go to one stream, its question for a
// user name and password to another, and the answers are read from a file descriptor (read
// directly, so that a wait for them can be given up). A player uses the standard streams; tests
// hand it their own.
struct StreamConsole {
    std::FILE* trace = stdout;
    std::FILE* prompt = stderr;
    int input = 0;
};

} // namespace orbisk
