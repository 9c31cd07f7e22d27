/*
 * Makes files without a lasting name and gives them a path through their open descriptor. Write
 * builds on Make and fills the new file through that descriptor.
 */
#include "platform/sys/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orbisk {

std::shared_ptr<TemporaryFile> TemporaryFile::Make()
{
    const char* base = std::getenv("TMPDIR");
    const std::string folder = base && *base ? base : "/tmp";
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without unnamed files: the name goes as soon as the file is made.
        std::string name = folder + "/ORXXXXXX";
        // mkostemp puts the real name over the X's in place, so the unlink below removes the file
        // just made.
        descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        ::unlink(name.c_str());
    }
    return std::shared_ptr<TemporaryFile>(new TemporaryFile(descriptor));
}

std::shared_ptr<TemporaryFile> TemporaryFile::Write(const uint8_t* bytes, std::size_t count)
{
    std::shared_ptr<TemporaryFile> file = Make();
    if (!file)
        return nullptr;
    std::size_t written = 0;
    // One write may take fewer bytes than asked, so each turn goes on after those taken. A null
    // return drops the only holder, which closes the file.
    while (written < count) {
        const ssize_t result = ::write(file->m_descriptor, bytes + written, count - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return nullptr;
        written += std::size_t(result);
    }
    return file;
}

TemporaryFile::TemporaryFile(int descriptor)
    : m_descriptor(descriptor)
    , m_path("/proc/self/fd/" + std::to_string(descriptor))
{
}

TemporaryFile::~TemporaryFile()
{
    ::close(m_descriptor);
}

} // namespace orbisk
