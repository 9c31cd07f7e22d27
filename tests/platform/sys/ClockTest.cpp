#include "platform/sys/Clock.h"

#include "platform/sys/Thread.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace orbisk
