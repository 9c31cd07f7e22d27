/*
 * Opens a path for reading only if it leads to a regular file, and owns the descriptor until it is
 * closed or moved away. The constructor checks the name, opens it without waiting, checks what was
 * really opened, and then restores blocking reads. The descriptor is stored only after every step
 * has passed, so -1 means that nothing is owned.
 */
#include "platform/sys/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orbisk {

namespace {

RegularFile::Problem ProblemOf(const struct stat& status)
{
    return S_ISREG(status.st_mode) ? RegularFile::Problem::None : RegularFile::Problem::NotAFile;
}

} // namespace

RegularFile::RegularFile(const char* path)
{
    m_problem = Check(path);
    if (m_problem != Problem::None)
        return;
    // Without O_NONBLOCK a FIFO put in the file's place since the look would hold the open.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // ENOENT here means that the file vanished after Check had found it.
        m_problem = errno == ENOENT ? Problem::Missing : Problem::CannotOpen;
        return;
    }
    struct stat status { };
    // fstat asks about the open descriptor, so a later change of the name cannot alter the answer.
    if (::fstat(descriptor, &status) != 0) {
        m_problem = Problem::CannotOpen;
    } else {
        m_problem = ProblemOf(status);
    }
    // A regular file's reads never wait for a writer: they may block as a file's always do.
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other flags; a failed F_GETFL gives -1, which must not
    // be written back as flags.
    if (m_problem == Problem::None
        && (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0))
        m_problem = Problem::CannotOpen;
    if (m_problem != Problem::None) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
}

RegularFile::~RegularFile()
{
    Close();
}

// The source is left with -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_problem(std::exchange(other.m_problem, Problem::Missing))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this test, moving an object onto itself would close its own file.
    if (this != &other) {
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_problem = std::exchange(other.m_problem, Problem::Missing);
    }
    return *this;
}

std::ptrdiff_t RegularFile::Read(void* buffer, std::size_t size)
{
    if (m_descriptor < 0)
        return -1;
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, size);
        // A signal that arrives before any byte is read gives EINTR, and the read is repeated.
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

void RegularFile::Close()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

RegularFile::Problem RegularFile::Check(const char* path)
{
    struct stat status { };
    // ENOTDIR means that a part of the path is no folder, as in a.txt/b, so nothing can have that
    // name.
    if (!path || ::stat(path, &status) != 0)
        return !path || errno == ENOENT || errno == ENOTDIR ? Problem::Missing
                                                            : Problem::CannotOpen;
    return ProblemOf(status);
}

} // namespace orbisk
