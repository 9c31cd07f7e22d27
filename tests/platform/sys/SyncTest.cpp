/*
 * Exercises events, semaphores and a recursive lock across real threads, with most attention on
 * waits that also run posted work. A queue installed as the current thread's pump hook receives
 * work from other threads, and a pumped wait on that thread dispatches it until its event is set
 * or its time runs out. Long time-outs of ten seconds are only guards against hanging, while the
 * elapsed times that matter are checked separately. Tests join their helper threads before the
 * objects those threads use go out of scope.
 */
#include "platform/sys/CriticalSection.h"
#include "platform/sys/SyncHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Stands in for the UI thread's queue: work posted from any thread runs on the installing thread
// while it waits.
class QueueHook : public PumpHook {
public:
    // The inner scope releases the lock before Notify, so a waiter that wakes at once does not run
    // into a mutex still held here.
    void Post(std::function<void()> item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        Notify();
    }

    void Dispatch() override
    {
        // Items are swapped out and run without the lock, because an item may post more work or
        // enter a nested wait that dispatches again. Work posted meanwhile lands in the emptied
        // queue and is left for a later call.
        std::deque<std::function<void()>> items;
        {
            std::lock_guard lock(m_mutex);
            items.swap(m_items);
        }
        for (auto& item : items) {
            item();
            ++m_dispatched;
        }
    }

    int Dispatched() const { return m_dispatched; }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    // Not atomic: it is changed and read on the thread that installed the hook.
    int m_dispatched = 0;
};

// Installs a hook on the current thread for the scope.
class InstalledHook : public QueueHook {
public:
    // The hook belongs to the calling thread, so construct and destroy the object on the same one.
    // The queue in the base class exists before the hook is installed and outlives its removal.
    InstalledHook() { m_previous = SetThreadPumpHook(this); }
    // Putting back the previous hook lets scopes nest.
    ~InstalledHook() { SetThreadPumpHook(m_previous); }

private:
    PumpHook* m_previous = nullptr;
};

TEST(SyncTest, ZeroTimeOutAnswersAtOnceAndLeavesAManualResetEventSet)
{
    for (bool pump : { false, true }) {
        SCOPED_TRACE(pump);
        InstalledHook hook;
        WaitableEvent event;
        EXPECT_FALSE(event.WaitTimeout(0, pump));
        event.Set();
        EXPECT_TRUE(event.WaitTimeout(0, pump));
        // The second wait succeeds too, since a successful wait does not reset the event.
        EXPECT_TRUE(event.WaitTimeout(0, pump));
        event.Reset();
        EXPECT_FALSE(event.WaitTimeout(0, pump));
        // The constructor's argument makes the event start out set.
        EXPECT_TRUE(WaitableEvent(true).WaitTimeout(0, pump));
    }
}

TEST(SyncTest, PumpedWaitDispatchesPostedWorkUntilTheEventIsSet)
{
    InstalledHook hook;
    WaitableEvent event;
    const std::thread::id waiter = std::this_thread::get_id();
    std::atomic<int> ranOnWaiter { 0 };

    const auto start = SteadyClock::now();
    std::thread poster([&] {
        // Five rounds of 20 ms set the event after about 100 ms, hence the lower bound of 0.095 s
        // below.
        for (int i = 0; i < 5; ++i) {
            hook.Post([&] {
                if (std::this_thread::get_id() == waiter)
                    ++ranOnWaiter;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        event.Set();
    });
    const bool signalled = event.WaitTimeout(10000, true);
    const double elapsed = SecondsSince(start);
    poster.join();

    EXPECT_TRUE(signalled);
    EXPECT_GE(elapsed, 0.095);
    EXPECT_LT(elapsed, 5.0);
    // Work that ran on the posting thread would not be counted, so 5 proves that the waiting
    // thread ran each item.
    EXPECT_EQ(ranOnWaiter.load(), 5);
}

TEST(SyncTest, TimedPumpedWaitKeepsItsDeadlineUnderAStreamOfWork)
{
    InstalledHook hook;
    WaitableEvent never;
    std::atomic<bool> stop { false };
    // Posting ends on its own after a while, so that a wait that does stretch fails rather than
    // hangs.
    const auto postingStart = SteadyClock::now();
    std::thread poster([&] {
        while (!stop && SecondsSince(postingStart) < 3.0) {
            // Work arrives about every half millisecond, so a wait that restarted its 200 ms at
            // each item would not end before posting does.
            hook.Post([] {});
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    const auto start = SteadyClock::now();
    const bool signalled = never.WaitTimeout(200, true);
    const double elapsed = SecondsSince(start);
    stop = true;
    poster.join();

    EXPECT_FALSE(signalled);
    EXPECT_GE(elapsed, 0.195);
    // Well short of the 3 s of posting, so the deadline ended the wait and not the lack of work.
    EXPECT_LT(elapsed, 0.6);
    EXPECT_GT(hook.Dispatched(), 10);
}

TEST(SyncTest, PumpedWaitWakesForPostedWorkThatSetsTheEvent)
{
    InstalledHook hook;
    WaitableEvent event;
    // The event is set from inside Dispatch on the waiting thread itself, so the wait has to look
    // at the event again after running work.
    std::thread poster([&] { hook.Post([&] { event.Set(); }); });
    EXPECT_TRUE(event.WaitTimeout(10000, true));
    poster.join();
    EXPECT_EQ(hook.Dispatched(), 1);
}

// A signal that arrives while dispatched work runs a nested wait must not be lost by the outer
// wait.
TEST(SyncTest, OuterPumpedWaitSeesASignalThatArrivedDuringANestedWait)
{
    InstalledHook hook;
    WaitableEvent outer;
    WaitableEvent inner;
    WaitableEvent nestedEntered;
    // A plain bool is enough, as the posted item runs inside the outer wait on this same thread.
    bool nestedSignalled = false;
    std::thread helper([&] {
        // Waits until the nested wait is about to begin, so that the outer event is set while the
        // outer wait is still busy dispatching. The inner one follows 20 ms later.
        ASSERT_TRUE(nestedEntered.WaitTimeout(10000));
        outer.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inner.Set();
    });
    // Posted before the outer wait starts, which then finds it queued and runs it.
    hook.Post([&] {
        nestedEntered.Set();
        nestedSignalled = inner.WaitTimeout(10000, true);
    });

    const auto start = SteadyClock::now();
    EXPECT_TRUE(outer.WaitTimeout(10000, true));
    // Far below the 10 s time-out, so the signal itself ended the wait.
    EXPECT_LT(SecondsSince(start), 5.0);
    helper.join();
    EXPECT_TRUE(nestedSignalled);
}

TEST(SyncTest, PumpedWaitWithoutAHookIsAPlainWait)
{
    // Also shows that no earlier scope left its hook on this thread.
    ASSERT_EQ(CurrentPumpHook(), nullptr);
    WaitableEvent event;
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.WaitTimeout(10000, true));
    setter.join();
}

TEST(SyncTest, ClosingWakesWaitersWithFalseAndLaterWaitsFail)
{
    for (bool pump : { false, true }) {
        SCOPED_TRACE(pump);
        WaitableEvent event;
        WaitableEvent waiting;
        // -1 stands for no answer yet, so it cannot be confused with a wait that returned false.
        std::atomic<int> answer { -1 };
        std::thread waiter([&] {
            // Installed inside the waiter, because hooks are kept per thread.
            InstalledHook hook;
            waiting.Set();
            answer = event.Wait(pump) ? 1 : 0;
        });
        // The waiter signals just before it waits, so the close may come shortly before or during
        // that wait. Both must end in false.
        EXPECT_TRUE(waiting.WaitTimeout(10000));
        event.Close();
        waiter.join();
        EXPECT_EQ(answer.load(), 0);

        // Setting a closed event does not bring it back.
        event.Set();
        EXPECT_FALSE(event.WaitTimeout(0, pump));
        EXPECT_FALSE(event.Wait(pump));
    }
}

TEST(SyncTest, SemaphoreCountsUpToItsMaximum)
{
    Semaphore semaphore(1, 3);
    EXPECT_TRUE(semaphore.Release(2));
    // The count is already 1 + 2 = 3, its maximum, so one more is refused.
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
    // Exactly three waits succeed, which shows that the refused releases left the count alone.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.WaitTimeout(0));
    EXPECT_FALSE(semaphore.WaitTimeout(0));
    EXPECT_TRUE(semaphore.Release());
    EXPECT_TRUE(semaphore.WaitTimeout(0));

    // A starting count above the maximum is cut down to it, here from 5 to 2.
    Semaphore clamped(5, 2);
    EXPECT_TRUE(clamped.WaitTimeout(0));
    EXPECT_TRUE(clamped.WaitTimeout(0));
    EXPECT_FALSE(clamped.WaitTimeout(0));
}

TEST(SyncTest, SemaphoreHandsEachReleaseToOneWaiter)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Room for all 800 releases at once, so none is refused even if no waiter has run yet.
    Semaphore semaphore(0, kThreads * kPerThread);
    std::atomic<int> taken { 0 };
    std::vector<std::thread> waiters;
    for (int t = 0; t < kThreads; ++t)
        waiters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                if (semaphore.WaitTimeout(10000))
                    ++taken;
        });
    for (int i = 0; i < kThreads * kPerThread; ++i)
        EXPECT_TRUE(semaphore.Release());
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(taken.load(), kThreads * kPerThread);
    // Nothing is left over, so no release was counted twice.
    EXPECT_FALSE(semaphore.WaitTimeout(0));
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads)
{
    CriticalSection section;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // Taking the lock twice on one thread would deadlock if it were not recursive.
            ScopedLock outer(section);
            ScopedLock inner(section);
            // A plain int, so only the lock keeps the two threads from losing increments.
            ++counter;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 20000);
}

} // namespace
} // namespace orbisk
