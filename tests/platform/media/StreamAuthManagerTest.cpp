#include "platform/media/StreamAuthManager.h"

#include "tests/platform/media/TestConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace orbisk {
namespace {

using Answer = StreamAuthManager::Answer;

const std::string kQuestion = "Authorization needed for this content.\nUsername: ";

TEST(StreamAuthManagerTest, ReadsANameAndAPasswordLineByLine)
{
    const std::string longest(StreamAuthManager::kMaxLineLength, 'n');
    struct Case {
        const char* what;
        std::string typed;
        Answer answer;
        std::string name;
        std::string password;
        bool passwordAsked;
    };
    for (const Case& c :
        {
            Case { "two lines", "ann\nsecret\n", Answer::kGiven, "ann", "secret", true },
            { "white space dropped at the ends only", " ann \t\r\n s3 cret \r\n", Answer::kGiven,
                " ann", " s3 cret", true },
            { "a last line without its end", "ann\nsecret", Answer::kGiven, "ann", "secret", true },
            { "the longest name", longest + "\nsecret\n", Answer::kGiven, longest, "secret", true },
            // Read to its end, so that its rest is not taken for the password.
            { "a name too long", longest + "nn\nsecret\n", Answer::kUnreadable, "", "", false },
            { "an empty name", " \nsecret\n", Answer::kDeclined, "", "", false },
            { "an empty password", "ann\n\t\n", Answer::kDeclined, "", "", true },
            { "no input", "", Answer::kUnreadable, "", "", false },
            { "no password line", "ann\n", Answer::kUnreadable, "", "", true },
        }) {
        SCOPED_TRACE(c.what);
        test::TestConsole console;
        ASSERT_TRUE(console.IsOpen());
        ASSERT_TRUE(console.Answer(c.typed));
        StreamCredentials credentials;
        const std::atomic<bool> cancel { false };
        StreamAuthManager manager(console.Console());
        EXPECT_TRUE(manager.OnAuthenticationRequest(credentials, cancel) == c.answer);
        EXPECT_EQ(credentials.name, c.name);
        EXPECT_EQ(credentials.password, c.password);
        EXPECT_EQ(console.Prompt(), kQuestion + (c.passwordAsked ? "Password: " : ""));
    }
}

// On a terminal the name shows as it is typed and the password does not; the terminal is as it
// was afterwards.
TEST(StreamAuthManagerTest, APasswordTypedOnATerminalIsNotEchoed)
{
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const int input = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(input, 0);
    termios before {};
    ASSERT_EQ(tcgetattr(input, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);

    test::TestConsole console;
    ASSERT_TRUE(console.IsOpen());
    std::atomic<bool> cancel { false };
    StreamCredentials credentials;
    StreamAuthManager manager(console.Console(input));
    auto answer = std::async(
        std::launch::async, [&] { return manager.OnAuthenticationRequest(credentials, cancel); });
    ASSERT_EQ(write(terminal, "ann\n", 4), 4);
    const bool passwordAsked = console.WaitForPrompt("Password: ");
    termios asking {};
    tcgetattr(input, &asking);
    EXPECT_EQ(write(terminal, "secret\n", 7), 7);
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        cancel = true;
    ASSERT_TRUE(passwordAsked);
    EXPECT_FALSE(asking.c_lflag & ECHO);
    ASSERT_TRUE(answer.get() == Answer::kGiven);
    EXPECT_EQ(credentials.name, "ann");
    EXPECT_EQ(credentials.password, "secret");

    std::string shown(256, '\0');
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    shown.resize(static_cast<size_t>(std::max<ssize_t>(0, read(terminal, shown.data(), 256))));
    EXPECT_NE(shown.find("ann"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    termios after {};
    tcgetattr(input, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(input);
    close(terminal);
}

} // namespace
} // namespace orbisk
