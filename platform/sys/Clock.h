#pragma once

namespace orbisk {

// Seconds on a monotonic clock with an arbitrary origin.
double SystemSeconds();
// Seconds of processor time the calling thread has used: a loaded machine does not inflate them.
double ThreadSeconds();

// Seconds from a chosen base: Now is the base plus the seconds since the last Reset.
class WallClock {
public:
    WallClock() { Reset(0.0); }

    void Reset(double seconds);
    double Now() const;

private:
    double m_base = 0.0;
    double m_start = 0.0;
};

} // namespace orbisk
