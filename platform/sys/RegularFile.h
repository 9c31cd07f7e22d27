#pragma once

#include <cstddef>

namespace orbisk {

// A local file open for reading, and only ever a regular one. A FIFO, a device, a folder or a
// socket is refused before anything waits on it: opening a FIFO waits for a writer, and reading a
// pipe or a terminal waits for input, each for good. The name is looked at first; the file is
// then opened without waiting and looked at again, in case another took the name meanwhile. One
// thread at a time.
class RegularFile {
public:
    enum class Problem {
        None,
        // Nothing has that name.
        Missing,
        // Something that is no regular file has it.
        NotAFile,
        // The file is there but could not be opened (no permission, too many files open).
        CannotOpen,
    };

    RegularFile() = default;
    explicit RegularFile(const char* path);
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool IsOpen() const { return m_descriptor >= 0; }
    // Why the file is not open; None once it is.
    Problem GetProblem() const { return m_problem; }
    // Up to size bytes; 0 at the end, -1 when the read failed.
    std::ptrdiff_t Read(void* buffer, std::size_t size);
    void Close();

    // What opening the path would find, without opening it.
    static Problem Check(const char* path);

private:
    int m_descriptor = -1;
    Problem m_problem = Problem::Missing;
};

} // namespace orbisk
