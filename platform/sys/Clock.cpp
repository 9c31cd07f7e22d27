#include "platform/sys/Clock.h"

#include <chrono>

namespace orbisk {

double SystemSeconds()
{
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
