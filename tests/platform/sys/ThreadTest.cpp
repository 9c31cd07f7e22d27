/*
 * Runs small thread subclasses to check starting, joining, exit codes and destruction. Joining
 * clears a running flag that a loop is expected to test, then waits for Run to return, and the
 * exit code is read after that. The subclasses join in their own destructors, so that Run has
 * ended before their members are destroyed.
 */
#include "platform/sys/Thread.h"

#include "platform/sys/SyncHandle.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orbisk {
namespace {

class ExitCodeThread : public Thread {
public:
    ~ExitCodeThread() override { Join(); }
    std::atomic<std::thread::id> seenId {};

protected:
    int Run() override
    {
        // Lets the test compare the id seen from inside the thread with the one seen from outside.
        seenId = Id();
        return 42;
    }
};

// Turns until joined, like a component loop.
class LoopThread : public Thread {
public:
    ~LoopThread() override { Join(); }
    // Tells the test that the loop has turned at least once.
    WaitableEvent turning;
    std::atomic<int> turns { 0 };
    // Set as Run returns; it outlives the thread object.
    std::atomic<bool>* finished = nullptr;

protected:
    int Run() override
    {
        while (IsRunning()) {
            ++turns;
            turning.Set();
            std::this_thread::yield();
        }
        if (finished)
            *finished = true;
        return 0;
    }
};

// A thread cannot wait for its own end, so joining itself only clears the running flag, and Run
// then goes on to return 7.
class SelfJoiningThread : public Thread {
public:
    ~SelfJoiningThread() override { Join(); }

protected:
    int Run() override
    {
        Join();
        return IsRunning() ? 1 : 7;
    }
};

TEST(ThreadTest, AThreadThatCannotStartSaysWhyAndMayStartLater)
{
    ExitCodeThread thread;
    // Only the next start fails, so the second attempt on the same object goes through and clears
    // the error text.
    Thread::FailNextStarts(1);
    EXPECT_FALSE(thread.Start());
    EXPECT_FALSE(thread.StartError().empty());
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(thread.StartError().empty());
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 42);
}

TEST(ThreadTest, RunsOnceAndHandsBackItsExitCode)
{
    ExitCodeThread thread;
    // The flag is true even before the start: it says that no join has been asked for, not that
    // the thread is executing.
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 42);
    EXPECT_EQ(thread.seenId.load(), thread.Id());
    EXPECT_NE(thread.Id(), std::this_thread::get_id());
    EXPECT_NE(thread.Id(), std::thread::id());
}

TEST(ThreadTest, JoinEndsALoopThatTestsTheRunningFlag)
{
    LoopThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.turning.WaitTimeout(10000));
    thread.Join();
    // Read after the join, so the same number after a second join shows that the loop had really
    // ended.
    const int turns = thread.turns;
    EXPECT_GT(turns, 0);
    thread.Join();
    EXPECT_EQ(thread.turns.load(), turns);
}

TEST(ThreadTest, JoinIsSafeWhenNeverStartedAndFromTheThreadItself)
{
    {
        ExitCodeThread never;
        never.Join();
        never.Join();
        EXPECT_FALSE(never.IsRunning());
    }
    SelfJoiningThread self;
    ASSERT_TRUE(self.Start());
    // The join from outside still waits for Run to finish, although the thread has already joined
    // itself.
    self.Join();
    EXPECT_EQ(self.ExitCode(), 7);
}

TEST(ThreadTest, DestructionJoinsARunningThread)
{
    // Declared outside the block so that it outlives the thread that writes to it.
    std::atomic<bool> finished { false };
    {
        LoopThread thread;
        thread.finished = &finished;
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(thread.turning.WaitTimeout(10000));
        EXPECT_FALSE(finished.load());
    }
    // The destructor returned only after Run did.
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace orbisk
