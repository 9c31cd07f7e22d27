#pragma once

namespace orbisk {

// Seconds on a monotonic clock with an arbitrary origin.
double SystemSeconds();
// Seconds of processor time the calling thread has used: a loaded machine does not inflate them.
double ThreadSeconds();
// The part of ThreadSeconds in user mode, without the kernel's work for the thread (system calls,
// page faults).
double ThreadUserSeconds();
// The processor time of the thread's own work: ThreadSeconds less kPageFaultSeconds for each page
// fault the thread took. Handing out a page costs from a fraction of a microsecond to tens where a
// virtual machine keeps the page tables: the same work takes about the same own time wherever
// memory is slow to come. The exact time, not the user time: the kernel splits that from the
// exact time by where its ticks find the thread, and on a core shared with busy programs a fifth
// of a second of plain work was seen to count as none of it. A bound of it needs a bound of the
// memory work beside it (a count of steps charged by the byte). Only its differences mean
// anything, and they may be below zero.
double ThreadOwnSeconds();
// What a page fault is taken to cost at most: up to 50 microseconds, most of them in user mode,
// were seen in a virtual machine under load. A call that takes faults to be let run longer gains
// at most this for each page it fills, whose bytes it is charged steps for.
inline constexpr double kPageFaultSeconds = 50e-6;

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
