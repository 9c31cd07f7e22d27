#include "platform/sys/Clock.h"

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

void WallClock::Reset(double seconds)
{
    m_base = seconds;
    m_start = SystemSeconds();
}

double WallClock::Now() const
{
    return SystemSeconds() + m_base - m_start;
}

} // namespace orbisk
