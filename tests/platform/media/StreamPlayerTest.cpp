#include "platform/media/StreamPlayer.h"

#include "platform/media/KeyStreamFile.h"
#include "platform/media/StreamCredentialStore.h"
#include "platform/sys/Thread.h"
#include "tests/platform/media/TestConsole.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// What a player delivered, as lines ("header 0 type 1", "packet 0 at 250: 8 bytes", ...), for a
// test that waits for them with a deadline.
class RecordingSink final : public StreamSink {
public:
    void OnStreamHeader(uint32_t stream, std::span<const uint8_t> opaque) override
    {
        const uint32_t type = opaque.size() >= 12 ? opaque[11] : 0;
        Add("header " + std::to_string(stream) + " type " + std::to_string(type), opaque);
    }
    void OnStreamPacket(uint32_t stream, int32_t time, std::span<const uint8_t> data) override
    {
        std::lock_guard guard(m_lock);
        m_bytes += data.size();
        m_lines.push_back("packet " + std::to_string(stream) + " at " + std::to_string(time));
        m_data.emplace_back(data.begin(), data.end());
        m_changed.notify_all();
    }
    void OnStreamPosition(uint32_t stream, int32_t position) override
    {
        Add("position " + std::to_string(stream) + " " + std::to_string(position), {});
    }
    void OnStreamEnd(uint32_t stream) override { Add("end " + std::to_string(stream), {}); }
    void OnStreamError(std::string_view reason) override
    {
        Add("error " + std::string(reason), {});
    }
    void OnStreamOutOfMemory() override { Add("out of memory", {}); }

    // Waits until a line that begins with prefix has come; false at the deadline.
    bool WaitFor(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] {
            for (const std::string& line : m_lines) {
                if (line.starts_with(prefix))
                    return true;
            }
            return false;
        });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    std::vector<std::vector<uint8_t>> Data()
    {
        std::lock_guard guard(m_lock);
        return m_data;
    }
    size_t PacketBytes()
    {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

private:
    void Add(std::string line, std::span<const uint8_t> data)
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
        m_data.emplace_back(data.begin(), data.end());
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<std::vector<uint8_t>> m_data;
    size_t m_bytes = 0;
};

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);)
        lines.push_back(line);
    return lines;
}

TEST(KeyStreamFileTest, ReadsEventsAndRefusesBrokenLines)
{
    std::string error;
    const std::optional<KeyStreamFile> file = KeyStreamFile::Parse(R"(#Orbisk key stream
# a float stream
0 header 0 1
0 packet 0 0  0 0  1000 10
250 position 0 250
0 raw 0 5 0102030405060708090A
2000 end 0
)",
        error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->events.size(), 5u);
    EXPECT_EQ(file->events[0].bytes, (std::vector<uint8_t> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }));
    // Big-endian keys: time 0, 0.0f, time 1000, 10.0f.
    EXPECT_EQ(file->events[1].bytes,
        (std::vector<uint8_t> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0xE8, 0x41, 0x20, 0, 0 }));
    EXPECT_EQ(file->events[2].at, 250);
    EXPECT_EQ(file->events[2].time, 250);
    EXPECT_EQ(file->events[3].time, 5);
    EXPECT_EQ(file->events[3].bytes.size(), 10u);
    EXPECT_EQ(file->events[4].kind, StreamEvent::Kind::kEnd);

    for (const char* broken :
        { "#Orbisk key stream\n0 packet 0 0 0 1\n", // keys before their header
            "#Orbisk key stream\n0 header 0 6\n", // audio is not a key stream
            "#Orbisk key stream\n0 header 1024 1\n", // stream number beyond the cap
            "#Orbisk key stream\n0 header 0 1\n0 packet 0 0 0 1 1000\n", // half a key
            "#Orbisk key stream\n0 raw 0 0 ABC\n", // half a byte
            "#Orbisk key stream\n0 header 0 1,5\n", // not the C locale
            "#Orbisk key stream\n-5 end 0\n", "#Orbisk key stream\n0 jump 0\n",
            "#VRML V2.0 utf8\n" }) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(KeyStreamFile::Parse(broken, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(StreamPlayerTest, UserInformationNeverAppearsInMessages)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c : {
             Case { "http://ann:secret@example.org:8080/a@b", "http://example.org:8080/a@b" },
             { "http://ann:@example.org/a", "http://example.org/a" },
             { "http://a@b:c@example.org/a", "http://example.org/a" },
             { "https://ann:secret@[::1]:8443/a", "https://[::1]:8443/a" },
             { "http://example.org/a?to=ann@b", "http://example.org/a?to=ann@b" },
             { "http://example.org?to=ann@b", "http://example.org?to=ann@b" },
             { "https://example.org/x", "https://example.org/x" },
             { "file:///tmp/a@b", "file:///tmp/a@b" },
         }) {
        EXPECT_EQ(WithoutUserInfo(c.url), c.shown);
    }
}

// The key-stream engine replays its file on the presentation clock, which runs only between
// Begin and Stop.
TEST(StreamPlayerTest, TheKeyStreamEngineReplaysItsFileOnThePresentationClock)
{
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("keys.txt", R"(#Orbisk key stream
0 header 0 1
0 raw 0 0 0000000041200000FFFF
100 position 0 100
100 end 0
)");
    RecordingSink sink;
    test::TestConsole console;
    ASSERT_TRUE(console.IsOpen());
    {
        StreamPlayer player("file://" + path, sink, console.Console());
        // Nothing before Begin.
        EXPECT_FALSE(sink.WaitFor("header", std::chrono::seconds(0)));
        player.Begin();
        ASSERT_TRUE(sink.WaitFor("end 0"));
    }
    EXPECT_EQ(sink.Lines(),
        (std::vector<std::string> {
            "header 0 type 1", "packet 0 at 0", "position 0 100", "end 0" }));
    // The engine carries a ten-byte packet as it is; the client turns its whole words.
    EXPECT_EQ(sink.Data()[1].size(), 10u);
    // Begin traces on the caller's thread, the rest on the player's.
    std::vector<std::string> trace = LinesOf(console.Trace());
    std::sort(trace.begin(), trace.end());
    EXPECT_EQ(trace,
        (std::vector<std::string> { "OnBegin(0)", "OnPostLength(0, 100)", "OnPresentationClosed()",
            "OnPresentationOpened()" }));
}

TEST(StreamPlayerTest, UnplayableUrlsAreReportedWithoutTheirCredentials)
{
    test::TemporaryDirectory directory;
    const std::string broken = directory.Write("broken.txt", "#Orbisk key stream\n0 header 0 9\n");
    const std::string noise = directory.Write("noise.wav", std::string(4000, 'x'));
    test::TestHttpServer server;
    server.Serve("/missing.wav", { "gone", "text/plain", 404 });
    std::string missing = server.Url("/missing.wav");
    missing.insert(missing.find("//") + 2, "ann:secret@");
    const std::string fifo = directory.MakeFifo("live.wav");
    for (const std::string& url : { "file://" + broken, "file://" + noise, "file://" + fifo,
             std::string("ftp://example.org/a.wav"), missing }) {
        SCOPED_TRACE(url);
        RecordingSink sink;
        test::TestConsole console;
        ASSERT_TRUE(console.IsOpen());
        {
            StreamPlayer player(url, sink, console.Console());
            ASSERT_TRUE(sink.WaitFor("error"));
        }
        const std::string line = sink.Lines().front();
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        // The error sink's line: severity, code, user code, the problem and the URL.
        const std::string trace = console.Trace();
        EXPECT_NE(trace.find("Report(3, 0x80004005, 0, \""), std::string::npos) << trace;
        EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    }
}

// Without a thread the presentation cannot be played: the sink hears it at once, and the player
// goes without waiting.
TEST(StreamPlayerTest, APlayerWhoseThreadCannotStartReportsAnError)
{
    test::TemporaryDirectory directory;
    const std::string file = directory.Write("keys.txt", "#Orbisk key stream\n");
    RecordingSink sink;
    Thread::FailNextStarts(1);
    {
        StreamPlayer player("file://" + file, sink);
        player.Begin();
    }
    Thread::FailNextStarts(0);
    const std::vector<std::string> lines = sink.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error file://" + file)) << lines[0];
    EXPECT_NE(lines[0].find("no thread could be started"), std::string::npos) << lines[0];
}

// A WAV file served over HTTP plays as stream 0: its wave format in the header, then its samples
// as 16-bit PCM packets, each followed by the stream's position, then the end.
TEST(StreamPlayerTest, TheAudioEnginePlaysASoundServedOverHttp)
{
    const test::FmtSpec spec { .channels = 1, .rate = 8000 };
    const double seconds = 0.5;
    test::TestHttpServer server;
    server.Serve("/tone.wav", { test::ToneWav(spec, seconds, 440), "audio/wav" });
    RecordingSink sink;
    StreamPlayer player(server.Url("/tone.wav"), sink);
    player.Begin();
    ASSERT_TRUE(sink.WaitFor("end 0")) << (sink.Lines().empty() ? "" : sink.Lines().front());
    const std::vector<std::string> lines = sink.Lines();
    EXPECT_EQ(lines.front(), "header 0 type 6");
    const std::vector<uint8_t> header = sink.Data().front();
    ASSERT_EQ(header.size(), 38u);
    // WAVEFORMATEX at byte 20: PCM, one channel, 8000 Hz, 16 bits.
    EXPECT_EQ(header[20], 1);
    EXPECT_EQ(header[22], 1);
    EXPECT_EQ(header[24] | header[25] << 8, 8000);
    EXPECT_EQ(header[34], 16);
    EXPECT_EQ(sink.PacketBytes(), static_cast<size_t>(seconds * spec.rate) * 2);
    EXPECT_TRUE(lines[1].starts_with("packet 0 at 0"));
    EXPECT_TRUE(lines[2].starts_with("position 0 "));
    // The packets, end to end, are the file's samples as they stand.
    std::string played;
    const std::vector<std::vector<uint8_t>> data = sink.Data();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("packet 0"))
            played.append(data[i].begin(), data[i].end());
    }
    EXPECT_TRUE(played == test::ToneSamples(spec, seconds, 440)) << "the samples differ";
}

// A server that answers 401 until it gets its credentials: those of the URL, else those the
// console's user types, asked again while the server refuses them. The question names the
// server; answers piped in are not read. No credentials appear in the sink's errors, the trace
// lines or the questions.
TEST(StreamPlayerTest, AServerThatAsksForCredentialsGetsThoseTheConsoleGives)
{
    const test::FmtSpec spec { .channels = 1, .rate = 8000 };
    test::TestHttpServer server;
    test::TestHttpServer::Resource tone { test::ToneWav(spec, 0.25, 440), "audio/wav" };
    // Basic credentials "ann" and "p@ss:w%rd/ x".
    tone.authorization = "Basic YW5uOnBAc3M6dyVyZC8geA==";
    server.Serve("/tone.wav", tone);
    const std::string right = "ann\np@ss:w%rd/ x\n";
    const std::string shown = server.Url("/tone.wav");
    const std::string question = "Authorization needed for this content from "
        + shown.substr(0, shown.find("/tone.wav")) + ".\nUsername: ";
    const auto asked = [&](int times) {
        std::string questions;
        for (int i = 0; i < times; ++i)
            questions += question + "Password: ";
        return questions;
    };
    struct Case {
        const char* what;
        std::string userInfo;
        std::string typed;
        bool piped;
        std::string outcome;
        std::string asked;
    };
    for (const Case& c :
        {
            Case {
                "credentials in the URL", "ann:p%40ss%3Aw%25rd%2F%20x@", "", false, "end 0", "" },
            { "credentials from the console", "", right, false, "end 0", asked(1) },
            { "the URL's refused, the console's taken", "ann:wrong-0@", right, false, "end 0",
                asked(1) },
            { "refused as often as asked", "", "ann\nwrong-1\nann\nwrong-2\nann\nwrong-3\n" + right,
                false, "error " + shown + ": the server refused the user name and password",
                asked(StreamCredentialStore::kMaxRefusedAnswers) },
            { "an empty name", "", "\n" + right, false,
                "error " + shown
                    + ": the server asks for a user name and password, and none was given",
                question },
            { "answers piped in", "", right, true,
                "error " + shown
                    + ": the server asks for a user name and password, and the console cannot be "
                      "asked",
                "" },
        }) {
        SCOPED_TRACE(c.what);
        std::string url = server.Url("/tone.wav");
        url.insert(url.find("//") + 2, c.userInfo);
        RecordingSink sink;
        test::TestConsole console;
        ASSERT_TRUE(console.IsOpen());
        int pipeEnds[2] = { -1, -1 };
        ASSERT_EQ(pipe(pipeEnds), 0);
        ASSERT_TRUE(c.piped ? write(pipeEnds[1], c.typed.data(), c.typed.size()) > 0
                            : console.Answer(c.typed));
        close(pipeEnds[1]);
        {
            StreamPlayer player(
                url, sink, console.Console(c.piped ? pipeEnds[0] : console.Terminal()));
            player.Begin();
            ASSERT_TRUE(sink.WaitFor(c.outcome.substr(0, 5)));
        }
        std::string unread(64, '\0');
        unread.resize(
            static_cast<size_t>(std::max<ssize_t>(0, read(pipeEnds[0], unread.data(), 64))));
        close(pipeEnds[0]);
        EXPECT_EQ(unread, c.piped ? c.typed : "");
        const std::vector<std::string> lines = sink.Lines();
        if (c.outcome == "end 0") {
            EXPECT_EQ(lines.front(), "header 0 type 6");
            EXPECT_EQ(sink.PacketBytes(), static_cast<size_t>(0.25 * spec.rate) * 2);
        } else {
            EXPECT_EQ(lines, std::vector<std::string> { c.outcome });
        }
        const std::string trace = console.Trace();
        EXPECT_NE(trace.find("OnContacting(\"" + shown + "\")\n"), std::string::npos) << trace;
        EXPECT_EQ(console.Prompt(), c.asked);
        for (const std::string& text : { trace, console.Prompt(), lines.back() }) {
            for (const char* secret : { "p@ss", "p%40ss", "wrong" })
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
}

// The streams of two servers that ask at once: each server is asked once, whatever the number of
// its streams, and the two questions take turns on the one console, each whole.
TEST(StreamPlayerTest, ManyStreamsOfAServerAskOnce)
{
    const test::FmtSpec spec { .channels = 1, .rate = 8000 };
    test::TestHttpServer one;
    test::TestHttpServer two;
    test::TestHttpServer::Resource tone { test::ToneWav(spec, 0.25, 440), "audio/wav" };
    tone.authorization = "Basic YW5uOnNlY3JldA==";
    one.Serve("/tone.wav", tone);
    two.Serve("/tone.wav", tone);
    test::TestConsole console;
    ASSERT_TRUE(console.IsOpen());
    constexpr int kStreamsEach = 4;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<StreamPlayer>> players;
    for (int i = 0; i < 2 * kStreamsEach; ++i) {
        sinks.push_back(std::make_unique<RecordingSink>());
        const test::TestHttpServer& server = i % 2 ? two : one;
        players.push_back(std::make_unique<StreamPlayer>(
            server.Url("/tone.wav"), *sinks.back(), console.Console()));
        players.back()->Begin();
    }
    // Every stream has been refused before anything is typed; each answer comes a line at a time.
    EXPECT_TRUE(one.WaitForRefusals(kStreamsEach));
    EXPECT_TRUE(two.WaitForRefusals(kStreamsEach));
    for (int question = 0; question < 2; ++question) {
        EXPECT_TRUE(console.WaitForPrompt("Username: "));
        EXPECT_TRUE(console.Type("ann\n"));
        EXPECT_TRUE(console.WaitForPrompt("Password: "));
        EXPECT_TRUE(console.Type("secret\n"));
    }
    for (const auto& sink : sinks)
        EXPECT_TRUE(sink->WaitFor("end 0"));
    players.clear();
    const auto questionOf = [](const test::TestHttpServer& server) {
        const std::string url = server.Url("/");
        return "Authorization needed for this content from " + url.substr(0, url.size() - 1)
            + ".\nUsername: Password: ";
    };
    const std::string prompt = console.Prompt();
    EXPECT_TRUE(
        prompt == questionOf(one) + questionOf(two) || prompt == questionOf(two) + questionOf(one))
        << prompt;
}

// The question waits on the player's thread, which still ends at once when the player goes.
TEST(StreamPlayerTest, DestroyingAPlayerEndsAnUnansweredQuestion)
{
    test::TestHttpServer server;
    test::TestHttpServer::Resource locked { "RIFF", "audio/wav" };
    locked.authorization = "Basic YW5uOnNlY3JldA==";
    server.Serve("/locked.wav", locked);
    RecordingSink sink;
    test::TestConsole console;
    ASSERT_TRUE(console.IsOpen());
    auto player
        = std::make_unique<StreamPlayer>(server.Url("/locked.wav"), sink, console.Console());
    ASSERT_TRUE(console.WaitForPrompt("Username: "));
    const auto start = std::chrono::steady_clock::now();
    player.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
        std::chrono::duration<double>(StreamPlayer::kJoinTimeLimit));
}

// A server that stops sending holds the thread in a read; the player still goes at once.
TEST(StreamPlayerTest, DestroyingAPlayerEndsAStalledDownload)
{
    const test::FmtSpec spec { .channels = 1, .rate = 8000 };
    test::TestHttpServer server;
    server.Serve("/stall.wav", { test::ToneWav(spec, 2, 440), "audio/wav", 200, {}, 30 });
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    {
        StreamPlayer player(server.Url("/stall.wav"), sink);
        player.Begin();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start,
        std::chrono::duration<double>(StreamPlayer::kJoinTimeLimit + 1));
}

} // namespace
} // namespace orbisk
