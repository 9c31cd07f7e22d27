#include "platform/sys/Clock.h"

#include "platform/sys/Thread.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace orbisk {
namespace {

TEST(ClockTest, SystemSecondsNeverGoesBack)
{
    double previous = SystemSeconds();
    for (int i = 0; i < 1000; ++i) {
        const double now = SystemSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(ClockTest, WallClockCountsFromItsLastReset)
{
    WallClock clock;
    EXPECT_GE(clock.Now(), 0.0);
    EXPECT_LT(clock.Now(), 1.0);

    clock.Reset(5.0);
    const double afterReset = clock.Now();
    EXPECT_GE(afterReset, 5.0);
    EXPECT_LT(afterReset, 5.5);

    SleepMs(20);
    EXPECT_GE(clock.Now(), afterReset + 0.019);

    clock.Reset(1e9);
    EXPECT_GE(clock.Now(), 1e9);
    EXPECT_LT(clock.Now(), 1e9 + 0.5);
}

// The thread's own time takes all of plain work's time and little of the kernel's: pages of fresh
// memory touched one byte each cost the kernel (which hands them out zeroed) far more than the loop
// that touches them. Both measured on the thread's exact clock, whatever else the cores run.
TEST(ClockTest, ThreadOwnSecondsLeavesOutTheKernelsWork)
{
    const double ownStart = ThreadOwnSeconds();
    const double start = ThreadSeconds();
    volatile uint32_t work = 0;
    while (ThreadSeconds() - start < 0.2) {
        for (uint32_t i = 0; i < 10000; ++i)
            work = work + i;
    }
    const double own = ThreadOwnSeconds() - ownStart;
    const double exact = ThreadSeconds() - start;
    // The reads of the two start and end a few microseconds apart; the loop takes a few faults of
    // its first pages at most.
    EXPECT_LE(own, exact + 1e-3);
    EXPECT_GE(own, exact - 1e-3 - 10 * kPageFaultSeconds);

    constexpr std::size_t kBytes = std::size_t { 64 } << 20;
    constexpr std::size_t kPage = 4096;
    const double faultsOwnStart = ThreadOwnSeconds();
    const double faultsStart = ThreadSeconds();
    while (ThreadSeconds() - faultsStart < 0.2) {
        void* block
            = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        auto* bytes = static_cast<volatile unsigned char*>(block);
        for (std::size_t at = 0; at < kBytes; at += kPage)
            bytes[at] = 1;
        munmap(block, kBytes);
    }
    EXPECT_LT(ThreadOwnSeconds() - faultsOwnStart, 0.5 * (ThreadSeconds() - faultsStart));
}

} // namespace
} // namespace orbisk
