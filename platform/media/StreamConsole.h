#pragma once

#include <cstdio>

namespace orbisk {

class StreamCredentialStore;

// The console of the streaming engine: its trace lines go to one stream, its question for a
// user name and password to another, and the answers are read from a file descriptor (read
// directly, so that a wait for them can be given up) that must be a terminal. What was answered
// is kept in a store. A player uses the standard streams and the program's store; tests hand it
// their own.
struct StreamConsole {
    std::FILE* trace = stdout;
    std::FILE* prompt = stderr;
    int input = 0;
    // Null: StreamCredentialStore::ForProgram.
    StreamCredentialStore* answers = nullptr;
};

} // namespace orbisk
