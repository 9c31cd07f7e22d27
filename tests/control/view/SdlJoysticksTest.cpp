#include "control/view/JoystickSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace orbisk::control {
namespace {

// The joystick library leaves the termination signals to the program: its own handlers would
// turn them into quit events that nothing reads, and the program would never end on them.
TEST(SdlJoysticksTest, LeaveTheTerminationSignalsToTheProgram)
{
    const std::unique_ptr<JoystickSource> joysticks = CreateSystemJoysticks();
    for (int signal : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction action { };
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
}

} // namespace
} // namespace orbisk::control
