#include "platform/media/StreamAuthManager.h"

#include "tests/platform/media/TestConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using Answer = StreamAuthManager::Answer;
using Outcome = StreamAuthManager::Outcome;

std::string QuestionOf(const std::string& server)
{
    return "Authorization needed for this content from " + server + ".\nUsername: ";
}

const std::string kServer = "http://example.org:80";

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
            { "white space dropped at the ends only", " ann \t\n s3 cret \f\v\n", Answer::kGiven,
                " ann", " s3 cret", true },
            { "a last line without its end", "ann\nsecret", Answer::kGiven, "ann", "secret", true },
            { "the longest name", longest + "\nsecret\n", Answer::kGiven, longest, "secret", true },
            // Read to its end, so that its rest is not taken for the password.
            { "a name too long", longest + "nn\nsecret\n", Answer::kUnreadable, "", "", false },
            { "an empty name", " \nsecret\n", Answer::kDeclined, "", "", false },
            { "an empty password", "ann\n\t\n", Answer::kDeclined, "", "", true },
            { "the input ended", "", Answer::kDeclined, "", "", false },
            { "the input ended before the password", "ann\n", Answer::kDeclined, "", "", true },
        }) {
        SCOPED_TRACE(c.what);
        test::TestConsole console;
        ASSERT_TRUE(console.IsOpen());
        ASSERT_TRUE(console.Answer(c.typed));
        StreamCredentials credentials;
        const std::atomic<bool> cancel { false };
        StreamAuthManager manager(console.Console());
        EXPECT_TRUE(manager.OnAuthenticationRequest(kServer, credentials, cancel) == c.answer);
        EXPECT_EQ(credentials.name, c.name);
        EXPECT_EQ(credentials.password, c.password);
        EXPECT_EQ(console.Prompt(), QuestionOf(kServer) + (c.passwordAsked ? "Password: " : ""));
    }
}

// Input that is no terminal was meant for something else (the next command of a loop): nothing
// is asked and nothing of it is read.
TEST(StreamAuthManagerTest, InputThatIsNoTerminalIsNeverRead)
{
    const std::string waiting = "b.wrl\ntoken\n";
    int pipeEnds[2] = { -1, -1 };
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], waiting.data(), waiting.size()), ssize_t(waiting.size()));
    close(pipeEnds[1]);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(write(fileno(file), waiting.data(), waiting.size()), ssize_t(waiting.size()));
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nothing, 0);

    for (const int input : { pipeEnds[0], fileno(file), nothing }) {
        SCOPED_TRACE(input);
        test::TestConsole console;
        ASSERT_TRUE(console.IsOpen());
        StreamCredentials credentials;
        const std::atomic<bool> cancel { false };
        StreamAuthManager manager(console.Console(input));
        EXPECT_TRUE(
            manager.OnAuthenticationRequest(kServer, credentials, cancel) == Answer::kUnreadable);
        EXPECT_EQ(console.Prompt(), "");
    }
    std::string left(64, '\0');
    left.resize(static_cast<size_t>(std::max<ssize_t>(0, read(pipeEnds[0], left.data(), 64))));
    EXPECT_EQ(left, waiting);
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_CUR), 0);
    close(pipeEnds[0]);
    std::fclose(file);
    close(nothing);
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
    auto answer = std::async(std::launch::async,
        [&] { return manager.OnAuthenticationRequest(kServer, credentials, cancel); });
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

// Reads what a terminal shows until it holds text or the terminal closes; false at the deadline
// or the close.
bool ReadUntil(int terminal, std::string& shown, std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.empty() || shown.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting { terminal, POLLIN, 0 };
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t count = read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        shown.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

// A program asking for a password on its terminal is ended by a signal: the terminal shows what
// is typed again, and a handler the program had still runs.
TEST(StreamAuthManagerTest, ASignalAtThePasswordQuestionRestoresTheTerminal)
{
    constexpr int kOwnHandlerExit = 7;
    struct Case {
        const char* what;
        // Typed at the question, or else sent.
        const char* typed;
        int signal;
        bool ownHandler;
    };
    for (const Case& c : {
             Case { "Ctrl+C typed", "\x03", SIGINT, false },
             { "SIGTERM", nullptr, SIGTERM, false },
             { "SIGHUP", nullptr, SIGHUP, false },
             { "SIGTERM to a program with its own handler", nullptr, SIGTERM, true },
         }) {
        SCOPED_TRACE(c.what);
        int terminal = -1;
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ownHandler)
                signal(SIGTERM, [](int) { _exit(kOwnHandlerExit); });
            // The program's own console: the standard streams, on the terminal.
            const std::atomic<bool> cancel { false };
            StreamCredentials credentials;
            StreamAuthManager(StreamConsole {})
                .OnAuthenticationRequest(kServer, credentials, cancel);
            _exit(0);
        }
        std::string shown;
        EXPECT_TRUE(ReadUntil(terminal, shown, "Username: ")) << shown;
        EXPECT_EQ(write(terminal, "ann\n", 4), 4);
        EXPECT_TRUE(ReadUntil(terminal, shown, "Password: ")) << shown;
        termios asking {};
        EXPECT_EQ(tcgetattr(terminal, &asking), 0);
        EXPECT_FALSE(asking.c_lflag & ECHO);
        if (c.typed)
            EXPECT_EQ(write(terminal, c.typed, 1), 1);
        else
            EXPECT_EQ(kill(child, c.signal), 0);
        // The terminal closes when the program has ended.
        ReadUntil(terminal, shown, {});
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ownHandler) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kOwnHandlerExit) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        termios after {};
        EXPECT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO);
        close(terminal);
    }
}

// Each server is asked until it takes an answer, which is then tried first for its other
// streams; one that refused three answers, or whose question was declined, is not asked again.
TEST(StreamAuthManagerTest, EachServerIsAskedUntilItTakesAnAnswer)
{
    struct Step {
        const char* what;
        std::string server;
        // The server takes "ann" with this password only.
        std::string password;
        std::string typed;
        Outcome outcome;
        std::vector<std::string> tried;
        std::string asked;
    };
    const std::string a = "http://a.example:80";
    const std::string b = "https://b.example:443";
    const std::string c = "http://c.example:8080";
    const auto asked = [](const std::string& server, int times) {
        std::string questions;
        for (int i = 0; i < times; ++i)
            questions += QuestionOf(server) + "Password: ";
        return questions;
    };
    test::TestConsole console;
    ASSERT_TRUE(console.IsOpen());
    StreamAuthManager manager(console.Console());
    size_t promptSeen = 0;
    for (const Step& step : {
             Step { "asked again after a refusal", a, "secret", "ann\nwrong\nann\nsecret\n",
                 Outcome::kTaken, { "wrong", "secret" }, asked(a, 2) },
             { "the answer taken is tried first", a, "secret", "", Outcome::kTaken, { "secret" },
                 "" },
             { "refused three times", b, "secret", "ann\nx\nann\ny\nann\nz\n", Outcome::kRefused,
                 { "x", "y", "z" }, asked(b, 3) },
             { "not asked again after three refusals", b, "secret", "", Outcome::kRefused, {}, "" },
             { "declined", c, "secret", "\n", Outcome::kDeclined, {}, QuestionOf(c) },
             { "not asked again after declining", c, "secret", "", Outcome::kDeclined, {}, "" },
             { "the answer taken is refused now", a, "new", "ann\nnew\n", Outcome::kTaken,
                 { "secret", "new" }, asked(a, 1) },
             // A server with several realms takes several answers.
             { "the answer taken before is still tried", a, "secret", "", Outcome::kTaken,
                 { "new", "secret" }, "" },
         }) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(console.Type(step.typed));
        std::vector<std::string> tried;
        const auto attempt = [&](const StreamCredentials& credentials) {
            tried.push_back(credentials.password);
            return credentials.name == "ann" && credentials.password == step.password
                ? Outcome::kTaken
                : Outcome::kRefused;
        };
        const std::atomic<bool> cancel { false };
        EXPECT_TRUE(manager.Authenticate(step.server, attempt, cancel) == step.outcome);
        EXPECT_EQ(tried, step.tried);
        const std::string prompt = console.Prompt();
        EXPECT_EQ(prompt.substr(promptSeen), step.asked);
        promptSeen = prompt.size();
    }
}

} // namespace
} // namespace orbisk
