/*
 * Runs downloads and content type probes against servers on the loopback interface and checks what
 * is reported. A download test starts a URL with a Recorder, which files each report under the
 * download's id; the test blocks until that record is marked as ended, then compares a copy of it.
 * Reports arrive on another thread, so the records are shared under one lock, and the recorder has
 * to outlive the downloaders that hold a reference to it. The probe tests need no recorder, since
 * ProbeUrl returns its answer to the caller. Silent or stalled servers, together with shortened
 * limits, bring about the timeouts and the cancelling.
 */
#include "platform/net/NetDownloader.h"

#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace orbisk {
namespace {

using test::TestHttpServer;
using namespace std::chrono_literals;

// Records what every download reports; the tests wait for the ends with a deadline.
class Recorder : public DownloadEvents {
public:
    // What was reported of one download. The events keep their order of arrival; failed implies
    // ended, so a wait for the end also returns on failure.
    struct Download {
        std::vector<std::string> events;
        std::string type;
        std::string data;
        std::string path;
        std::string reason;
        int32_t largestPiece = 0;
        bool ended = false;
        bool failed = false;
    };

    void OnDownloadStarted(int32_t id) override { Add(id, "started"); }
    void OnContentType(int32_t id, std::string_view type) override
    {
        Add(id, "type", [&](Download& d) { d.type = type; });
    }
    void OnData(int32_t id, std::unique_ptr<uint8_t[]> bytes, int32_t length) override
    {
        Add(id, "data", [&](Download& d) {
            // Appends by length, so zero bytes in a body are kept.
            d.data.append(
                reinterpret_cast<const char*>(bytes.get()), static_cast<std::size_t>(length));
            d.largestPiece = std::max(d.largestPiece, length);
        });
    }
    void OnFileReady(int32_t id, std::string_view path) override
    {
        Add(id, "file", [&](Download& d) { d.path = path; });
    }
    void OnDone(int32_t id) override
    {
        Add(id, "done", [](Download& d) { d.ended = true; });
    }
    void OnFailed(int32_t id, std::string_view reason) override
    {
        Add(id, "failed", [&](Download& d) {
            d.ended = d.failed = true;
            d.reason = reason;
        });
    }

    // Returns a copy, which later reports can't change under the test. At the deadline the
    // expectation fails but the test goes on, with the record as far as it got.
    Download WaitForEnd(int32_t id)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Indexing creates an empty record for an id without reports, so waiting may begin before
        // the first one arrives. The predicate is checked under the lock before sleeping, so a
        // download that has already ended returns at once.
        EXPECT_TRUE(m_changed.wait_for(lock, 30s, [&] { return m_downloads[id].ended; }))
            << "download " << id << " did not end";
        return m_downloads[id];
    }

    // Doesn't wait, for downloads that are expected never to end, such as cancelled ones. An id
    // nothing was reported of gives an empty record.
    Download Get(int32_t id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_downloads[id];
    }

    // The events of a download, with runs of data pieces as one.
    static std::string Sequence(const Download& download)
    {
        // How many pieces a body arrives in isn't fixed, so a data event is dropped when the text
        // already ends with one: started, type, data, data, done gives "started type data done ".
        // Each event leaves a trailing space, which the expected strings need too.
        std::string text;
        for (const std::string& event : download.events)
            if (!(event == "data" && text.ends_with("data ")))
                text += event + " ";
        return text;
    }

private:
    // The event and its change are made under one lock, so a waiter that sees the end also sees
    // the reason and the data that came before it.
    void Add(int32_t id, const char* event, const std::function<void(Download&)>& change = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Download& download = m_downloads[id];
        download.events.push_back(event);
        if (change)
            change(download);
        // Wakes every waiter, as the condition variable is shared by all ids; each checks its own
        // record again.
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int32_t, Download> m_downloads;
};

// Counts upwards and cuts the text to size: Body(5) builds "0,1,2," and keeps "0,1,2". As the
// numbers differ along the text, a lost, repeated or swapped piece shows in a comparison, which a
// body of one repeated character would hide.
std::string Body(std::size_t size)
{
    std::string body;
    for (std::size_t i = 0; body.size() < size; ++i)
        body += std::to_string(i) + ",";
    body.resize(size);
    return body;
}

TEST(NetDownloaderTest, StreamModeGivesTheTypeThenPiecesThenDone)
{
    TestHttpServer server;
    const std::string body = Body(10000);
    server.Serve("/w/world.wrl", { body, "model/vrml" });
    // An empty type here leads to no type event at all, rather than one with an empty string.
    server.Serve("/untyped.wrl", { "#VRML V2.0 utf8\n", "" });
    server.Serve("/empty", { "", "text/plain" });
    // Declared before the downloader and so destroyed after it, because the downloader reports
    // through a reference to it.
    Recorder recorder;
    NetDownloader downloader;

    const int32_t id = downloader.Start(server.Url("/w/world.wrl"), DownloadMode::Stream, recorder);
    ASSERT_GT(id, 0);
    const Recorder::Download world = recorder.WaitForEnd(id);
    EXPECT_EQ(Recorder::Sequence(world), "started type data done ");
    EXPECT_EQ(world.type, "model/vrml");
    EXPECT_EQ(world.data, body);
    // 10000 bytes need at least three pieces of up to 4096, so this checks both that the body is
    // split and that full pieces are used.
    EXPECT_EQ(world.largestPiece, 4096);

    const Recorder::Download untyped = recorder.WaitForEnd(
        downloader.Start(server.Url("/untyped.wrl"), DownloadMode::Stream, recorder));
    EXPECT_EQ(Recorder::Sequence(untyped), "started data done ");
    const Recorder::Download empty = recorder.WaitForEnd(
        downloader.Start(server.Url("/empty"), DownloadMode::Stream, recorder));
    EXPECT_EQ(Recorder::Sequence(empty), "started type done ");
}

TEST(NetDownloaderTest, FileModeWritesALocalFileThatLivesWithTheDownloader)
{
    TestHttpServer server;
    const std::string body = Body(70000);
    // The query holds a path of its own; the local name must come from the part before the
    // question mark, which is why the file is expected to end in "-ding.wav".
    server.Serve("/sounds/ding.wav?x=/../../etc", { body, "audio/x-wav" });
    Recorder recorder;
    std::string path;
    {
        // The inner scope ends the downloader's life before the last check, while the path is kept
        // outside it.
        NetDownloader downloader;
        const Recorder::Download sound = recorder.WaitForEnd(downloader.Start(
            server.Url("/sounds/ding.wav?x=/../../etc"), DownloadMode::File, recorder));
        // In file mode the body isn't passed on in pieces: a file event stands where the data
        // would be.
        EXPECT_EQ(Recorder::Sequence(sound), "started type file done ");
        path = sound.path;
        EXPECT_TRUE(path.ends_with("-ding.wav")) << path;
        std::ifstream file(path, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        EXPECT_EQ(contents.str(), body);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NetDownloaderTest, RedirectsAreFollowedOnlyToDownloadableSchemes)
{
    TestHttpServer server;
    server.Serve("/old", { "", "", 302, "/new" });
    server.Serve("/new", { "moved", "image/png" });
    server.Serve("/local", { "", "", 302, "file:///etc/hostname" });
    // Redirects to itself, so only a limit on the number of redirects can end it.
    server.Serve("/loop", { "", "", 302, "/loop" });
    Recorder recorder;
    NetDownloader downloader;
    const Recorder::Download moved
        = recorder.WaitForEnd(downloader.Start(server.Url("/old"), DownloadMode::Stream, recorder));
    EXPECT_FALSE(moved.failed);
    EXPECT_EQ(moved.data, "moved");
    EXPECT_EQ(moved.type, "image/png");

    for (const char* path : { "/local", "/loop" }) {
        SCOPED_TRACE(path);
        const Recorder::Download refused = recorder.WaitForEnd(
            downloader.Start(server.Url(path), DownloadMode::Stream, recorder));
        EXPECT_TRUE(refused.failed);
        EXPECT_EQ(refused.data, "");
    }
    // Two requests for the followed redirect, one for the refused local one, and at most eleven
    // for the loop: the first and ten redirects.
    EXPECT_LE(server.RequestCount(), 2 + 1 + 11);
}

TEST(NetDownloaderTest, FailuresAreReportedWithinTheLimits)
{
    TestHttpServer server;
    server.Serve("/big", { Body(5000), "image/gif" });
    server.Serve("/stalled", { Body(3000), "model/vrml", 200, "", 100 });
    Recorder recorder;
    DownloadLimits limits;
    // Lies between the two bodies: 5000 bytes exceed it, while the stalled 3000 don't, so that one
    // can fail only by its speed.
    limits.maxBytes = 4000;
    // Slower than 1000 bytes a second for a second: a stalled transfer.
    limits.lowSpeedBytes = 1000;
    limits.lowSpeedSeconds = 1;
    NetDownloader downloader(limits);

    const Recorder::Download missing = recorder.WaitForEnd(
        downloader.Start(server.Url("/missing"), DownloadMode::Stream, recorder));
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.data, "") << "an error page is not the resource";

    const Recorder::Download big
        = recorder.WaitForEnd(downloader.Start(server.Url("/big"), DownloadMode::File, recorder));
    EXPECT_TRUE(big.failed);
    EXPECT_EQ(big.reason, "the resource is too large");

    const Recorder::Download stalled = recorder.WaitForEnd(
        downloader.Start(server.Url("/stalled"), DownloadMode::Stream, recorder));
    EXPECT_TRUE(stalled.failed);
    // The 100 bytes sent before the stall were already handed over; a failure doesn't take back
    // the pieces reported earlier.
    EXPECT_EQ(stalled.data.size(), 100u);

    // Nobody listens on the port a closed server had.
    std::string closed;
    {
        TestHttpServer gone;
        closed = gone.Url("/x");
    }
    EXPECT_TRUE(
        recorder.WaitForEnd(downloader.Start(closed, DownloadMode::Stream, recorder)).failed);
}

// A descriptor readable within ten seconds.
bool Readable(int descriptor)
{
    pollfd wanted { descriptor, POLLIN, 0 };
    // A closed connection counts as readable as well, since poll also returns 1 on a hangup. A
    // timeout gives 0 and an error -1, both false.
    return poll(&wanted, 1, 10000) == 1;
}

// A cancelled download ends with nothing more reported of it, whether the downloader's thread
// has taken it up yet or it is connected already (its connection is closed); one beside it to
// the same silent server fails at the time limit.
TEST(NetDownloaderTest, ACancelledDownloadEndsUnreported)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(16, port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/silent";
    Recorder recorder;
    DownloadLimits limits;
    limits.lowSpeedSeconds = 2;
    NetDownloader downloader(limits);
    const int32_t early = downloader.Start(url, DownloadMode::File, recorder);
    // Follows the start at once, so the downloader's thread may or may not have begun connecting.
    downloader.Cancel(early);
    const int32_t connected = downloader.Start(url, DownloadMode::Stream, recorder);
    ASSERT_TRUE(Readable(listener));
    const int first = accept(listener, nullptr, nullptr);
    // Each of the two is either the early one not cancelled in time, or the connected one.
    ASSERT_TRUE(Readable(first));
    downloader.Cancel(connected);
    char byte = 0;
    ASSERT_TRUE(Readable(first));
    // Drains the request until read returns 0 at the close. Waiting before each further read makes
    // a connection that stays open fail the test after ten seconds instead of blocking it.
    while (read(first, &byte, 1) > 0) {
        ASSERT_TRUE(Readable(first));
    }
    // Never accepted, yet it connects through the listen queue. Its failure after the time limit
    // also gives wrong late reports of the cancelled two time to show up before they are checked.
    const int32_t kept = downloader.Start(url, DownloadMode::Stream, recorder);
    EXPECT_TRUE(recorder.WaitForEnd(kept).failed);
    for (int32_t id : { early, connected })
        EXPECT_EQ(Recorder::Sequence(recorder.Get(id)), "started ") << id;
    close(first);
    close(listener);
}

TEST(NetDownloaderTest, OtherSchemesAreNotStarted)
{
    Recorder recorder;
    NetDownloader downloader;
    // A refused URL gives a negative number instead of an id, so there is no end to wait for. The
    // empty and the relative one have no scheme at all.
    for (const char* url : { "file:///etc/passwd", "data:,x", "gopher://h/", "", "javascript:x",
             "/relative/path", "telnet://h" })
        EXPECT_LT(downloader.Start(url, DownloadMode::Stream, recorder), 0) << url;
    EXPECT_TRUE(NetDownloader::IsDownloadableUrl("HTTP://h/"));
    EXPECT_TRUE(NetDownloader::IsDownloadableUrl("ftp://h/f"));
}

TEST(NetDownloaderTest, DownloadsRunSideBySideWithUniqueIds)
{
    TestHttpServer server;
    Recorder recorder;
    NetDownloader first;
    NetDownloader second;
    std::vector<int32_t> ids;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/r" + std::to_string(i);
        server.Serve(path, { Body(1000 + 997 * i), "image/jpeg" });
        // Both downloaders share one recorder that tells downloads apart by id alone, so an id
        // used by both would mix two records.
        ids.push_back(
            (i % 2 ? first : second).Start(server.Url(path), DownloadMode::Stream, recorder));
    }
    for (int i = 0; i < 12; ++i) {
        // Waits in the order of starting, though they may end in any order: an ended record stays
        // in the map. The sizes run from 1000 to 11967, all different, so swapped bodies are
        // noticed.
        EXPECT_EQ(recorder.WaitForEnd(ids[i]).data, Body(1000 + 997 * i));
        if (i > 0) {
            EXPECT_GT(ids[i], ids[i - 1]);
        }
    }
}

// A server that takes connections and never answers: the system completes the handshake of a
// listening socket that nobody accepts from.
class SilentServer {
public:
    SilentServer()
        : m_socket(test::ListenOnLoopback(8, m_port))
    {
    }
    ~SilentServer() { close(m_socket); }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Whether a client has connected (and waits for an answer) within the time.
    bool WaitForClient(int milliseconds) const
    {
        pollfd entry { m_socket, POLLIN, 0 };
        // A connection waiting to be accepted makes the listening socket readable.
        return poll(&entry, 1, milliseconds) == 1;
    }

private:
    // Must stay declared before the socket: members are initialized in this order, and opening the
    // socket writes the port here. The other way round, the 0 would overwrite it.
    int m_port = 0;
    int m_socket = -1;
};

TEST(ContentTypeProbeTest, GivesTheTypeOfTheFinalResponse)
{
    TestHttpServer server;
    server.Serve("/world.wrl", { "#VRML V2.0 utf8\n", "model/vrml" });
    server.Serve("/text.wrl", { "#VRML V2.0 utf8\n", "model/vrml; charset=utf-8" });
    server.Serve("/page", { "<html></html>", "text/html" });
    server.Serve("/untyped", { "x", "" });
    // The redirect has a type of its own, which must not be taken for that of the resource.
    server.Serve("/moved", { "", "text/html", 302, "/world.wrl" });
    server.Serve("/local", { "", "text/html", 302, "file:///etc/hostname" });
    // The type of an error response isn't given, even one that looks right; unlike the 410 below,
    // a 500 isn't reported as not found.
    server.Serve("/error", { "gone", "model/vrml", 500 });
    server.Serve("/gone", { "gone", "model/vrml", 410 });
    // Headers and then nothing: the type is known without the body.
    server.Serve("/stalled", { Body(100000), "x-world/x-vrml", 200, "", 0 });
    struct Case {
        std::string path;
        std::optional<std::string> type;
        ProbeFailure failure = ProbeFailure::None;
    };
    const Case cases[] = {
        { "/world.wrl", "model/vrml" },
        { "/text.wrl", "model/vrml; charset=utf-8" },
        { "/page", "text/html" },
        { "/untyped", std::nullopt },
        { "/moved", "model/vrml" },
        { "/local", std::nullopt },
        { "/error", std::nullopt },
        { "/missing", std::nullopt, ProbeFailure::NotFound },
        { "/gone", std::nullopt, ProbeFailure::NotFound },
        { "/stalled", "x-world/x-vrml" },
    };
    ProbeLimits limits;
    // Longer than the ten seconds checked below, so a probe that waits for the stalled body fails
    // that check instead of being cut off in time by its own limit.
    limits.totalMilliseconds = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        const ProbeAnswer answer = ProbeUrl(server.Url(c.path), limits);
        EXPECT_EQ(answer.contentType, c.type);
        EXPECT_EQ(answer.failure, c.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "waited for the body";
    }
    // A URL that isn't probed gives neither a type nor a failure. That includes ftp, which the
    // downloader does accept.
    for (const char* url : { "file:///etc/hostname", "ftp://127.0.0.1/x", "mailto:a@b", "" }) {
        const ProbeAnswer answer = ProbeUrl(url);
        EXPECT_EQ(answer.contentType, std::nullopt) << url;
        EXPECT_EQ(answer.failure, ProbeFailure::None) << url;
    }
}

// A server that takes the connection and never answers is given up within the limit, as one that
// did not answer; a port where nothing listens refuses at once.
TEST(ContentTypeProbeTest, ASilentServerIsGivenUpWithinTheLimit)
{
    SilentServer silent;
    ProbeLimits limits;
    // The system completes the connection, so it's the total limit that ends this probe.
    limits.connectMilliseconds = 300;
    limits.totalMilliseconds = 500;
    const auto start = std::chrono::steady_clock::now();
    const ProbeAnswer answer = ProbeUrl(silent.Url("/world.wrl"), limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(answer.contentType, std::nullopt);
    EXPECT_EQ(answer.failure, ProbeFailure::NoAnswer);

    int port = 0;
    // Opens a port only to learn a free number and closes it at once, so the connection is
    // refused.
    close(test::ListenOnLoopback(1, port));
    EXPECT_EQ(ProbeUrl("http://127.0.0.1:" + std::to_string(port) + "/world.wrl", limits).failure,
        ProbeFailure::Unreachable);
}

// A question whose stop flag is set while its server keeps silent is given up, long before its
// own limits, with no answer: not as a server that did not answer.
TEST(ContentTypeProbeTest, AQuestionIsGivenUpWhenItsStopFlagIsSet)
{
    SilentServer silent;
    ProbeLimits limits;
    limits.connectMilliseconds = 120000;
    limits.totalMilliseconds = 120000;
    std::atomic<bool> stop { false };
    // Starts with a type, so finding none afterwards proves that the probe's answer was stored.
    ProbeAnswer answer { "unset" };
    std::thread asking([&] { answer = ProbeUrl(silent.Url("/world.wrl"), limits, &stop); });
    // An expectation, not an assertion: returning here would destroy a thread that isn't joined,
    // which ends the whole program.
    EXPECT_TRUE(silent.WaitForClient(20000));
    stop.store(true);
    // The answer is written by the other thread and may be read only after this.
    asking.join();
    EXPECT_EQ(answer.contentType, std::nullopt);
    EXPECT_EQ(answer.failure, ProbeFailure::None);
}

} // namespace
} // namespace orbisk
