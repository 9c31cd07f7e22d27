/*
 * Turns the monotonic clock and the calling thread's processor usage into seconds held in a
 * double. WallClock stores just a base and a start, and reads the monotonic clock afresh for each
 * answer.
 */
#include "platform/sys/Clock.h"

#include <sys/resource.h>

#include <chrono>
#include <ctime>

namespace orbisk {

double SystemSeconds()
{
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

namespace {

double UserSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec)
        + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec);
}

} // namespace

double ThreadUserSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return UserSeconds(usage);
}

double ThreadOwnSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    // Minor and major faults are charged alike: 200 faults take 200 * 50e-6 = 0.01 seconds off.
    const double faults
        = static_cast<double>(usage.ru_minflt) + static_cast<double>(usage.ru_majflt);
    return ThreadSeconds() - kPageFaultSeconds * faults;
}

void WallClock::Reset(double seconds)
{
    m_base = seconds;
    m_start = SystemSeconds();
}

double WallClock::Now() const
{
    // After Reset(5) at system second 100, the answer at second 102 is 102 + 5 - 100 = 7.
    return SystemSeconds() + m_base - m_start;
}

} // namespace orbisk
