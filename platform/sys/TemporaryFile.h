#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

// A file for bytes that have no file of their own (an inflated sound, and a data: URL's
// compressed sound while it is inflated), for readers that open a path. It is made in the temporary
// folder ($TMPDIR, else /tmp) without a name there, or loses its name at once: however the process
// ends, by its close, a signal or a crash, nothing of it is left. Its path names the open
// descriptor
// (/proc/self/fd/N), which opens the file anew for as long as the object lives; the last holder
// closes it, and the number may then name another file. So whoever may still open the path holds
// the object. Any thread.
class TemporaryFile {
public:
    // An empty file open for writing; null when none can be made (no folder, no room, no
    // descriptor left).
    static std::shared_ptr<TemporaryFile> Make();
    // A file of the bytes; null when it cannot be made or written whole.
    static std::shared_ptr<TemporaryFile> Write(const uint8_t* bytes, std::size_t count);

    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int GetDescriptor() const { return m_descriptor; }
    const std::string& GetPath() const { return m_path; }

private:
    explicit TemporaryFile(int descriptor);

    int m_descriptor;
    std::string m_path;
};

} // namespace orbisk
