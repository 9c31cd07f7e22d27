#include "control/TerminationSignals.h"

#include "control/ui/UIConsoleDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace orbisk::control {
namespace {

// Runs the Qt loop until done holds or five seconds have passed.
bool RunLoopUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void (*HandlerOf(int signal))(int)
{
    struct sigaction action { };
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

void IgnoreSignal(int)
{
}

// Each signal reaches the program's call through its loop, once; caught, the signal takes its
// default action again, so a second one ends a program stuck on its way out; and whatever the
// program had set before comes back with the handlers' end.
TEST(TerminationSignalsTest, EachSignalCallsTheProgramOnceFromItsLoop)
{
    for (int signal : TerminationSignals::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction before { };
        before.sa_handler = &IgnoreSignal;
        sigemptyset(&before.sa_mask);
        struct sigaction saved { };
        ASSERT_EQ(sigaction(signal, &before, &saved), 0);
        {
            int calls = 0;
            TerminationSignals handlers([&] { ++calls; });
            ASSERT_TRUE(handlers.IsWatching());
            ASSERT_EQ(kill(getpid(), signal), 0);
            // Not from inside the handler: only the loop calls.
            EXPECT_EQ(calls, 0);
            EXPECT_TRUE(RunLoopUntil([&] { return calls > 0; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(HandlerOf(signal), SIG_DFL);
        }
        EXPECT_EQ(HandlerOf(signal), &IgnoreSignal);
        sigaction(signal, &saved, nullptr);
    }
}

// A signal counts from its handler on, whether or not the loop has made the program's call: a
// signal that comes once the program has left its loop (its close has begun) ends it at once when
// the close is done, instead of the handlers' end letting the rest of its exit run past the limit.
TEST(TerminationSignalsTest, ASignalCountsBeforeTheLoopHasCalled)
{
    int calls = 0;
    TerminationSignals handlers([&] { ++calls; });
    ASSERT_TRUE(handlers.IsWatching());
    EXPECT_FALSE(handlers.HasCaughtSignal());
    {
        // Raised on this thread, the signal's handler has run when raise returns.
        const ChildSignals letThrough;
        ASSERT_EQ(raise(SIGTERM), 0);
    }
    EXPECT_TRUE(handlers.HasCaughtSignal());
    EXPECT_EQ(calls, 0);
}

// A program asked to end that does not (its close waits for an engine busy with whatever its
// queues hold) is ended at the limit of the signal all the same, and says so: with exit code 0
// when its close had saved the settings by then (no console is left to save its place), with 1
// when it had not. What its streams still held is written first.
TEST(TerminationSignalsDeathTest, AProgramThatDoesNotEndIsEndedAtTheLimit)
{
    using namespace std::chrono_literals;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool consoleLeft;
        int exitCode;
        const char* line;
    };
    for (const Case& c : {
             Case { "saved", false, 0, "held back\n.*after the signal, its settings saved" },
             Case { "not saved", true, 1,
                 "held back\n.*after the signal, before its close had saved" },
         }) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EXIT(
            {
                if (c.consoleLeft)
                    UIConsoleDialog::AddRef();
                static char buffer[BUFSIZ];
                std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
                std::fputs("A line the stream held back\n", stderr);
                TerminationSignals handlers([] {
                    // The close is stuck for far longer than the limit, and then fails.
                    std::this_thread::sleep_for(20s);
                    std::_Exit(2);
                });
                kill(getpid(), SIGTERM);
                RunLoopUntil([] { return false; });
                std::_Exit(3);
            },
            testing::ExitedWithCode(c.exitCode), c.line);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, TerminationSignals::kEndLimit);
        EXPECT_LT(took, 15s);
    }
}

// The limit counts from the signal even while the UI thread is in a wait that no signal ends (in a
// program, a disk the kernel waits for; here the parent of a vfork, held until its child leaves,
// and the child sends the signal): the signals reach the process through the limit's thread. The
// line says where the UI thread was.
TEST(TerminationSignalsDeathTest, TheLimitHoldsWhileTheUIThreadIsInAWaitNoSignalEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminationSignals handlers([] { std::_Exit(2); });
            if (vfork() == 0) {
                // What the test reads of the process ends with the process, not with its child.
                close_range(0, ~0u, 0);
                kill(getppid(), SIGTERM);
                timespec held {};
                held.tv_sec = 5;
                nanosleep(&held, nullptr);
                _exit(0);
            }
            std::_Exit(3);
        },
        testing::ExitedWithCode(0),
        "after the signal, its settings saved.*its UI thread was in a wait no signal ends");
}

// A program started while the handlers live can be ended by the signals, though the thread that
// starts it blocks them.
TEST(TerminationSignalsTest, TheProgramsItStartsTakeTheSignals)
{
    TerminationSignals handlers([] {});
    pid_t child = 0;
    {
        const ChildSignals letThrough;
        child = fork();
        if (child == 0) {
            sigset_t mask;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            _exit(sigismember(&mask, SIGTERM) ? 1 : 0);
        }
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace orbisk::control
