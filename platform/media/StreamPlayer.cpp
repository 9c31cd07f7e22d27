#include "platform/media/StreamPlayer.h"

#include "platform/media/KeyStreamFile.h"
#include "platform/media/MovieFile.h"
#include "platform/media/StreamAuthManager.h"
#include "platform/media/StreamTrace.h"
#include "platform/sys/HexDigit.h"
#include "platform/sys/OutOfMemory.h"
#include "platform/sys/RegularFile.h"
#include "platform/sys/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace orbisk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kAudioType = 6;

// The local path of a file: URL ("file:///a/b", "file://localhost/a/b", "file:/a/b"), percent
// escapes decoded; nothing for other URLs or a path that is not absolute.
std::optional<std::string> LocalPathOf(std::string_view url)
{
    if (!url.starts_with("file:"))
        return std::nullopt;
    url.remove_prefix(5);
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        if (url.starts_with("localhost"))
            url.remove_prefix(9);
    }
    if (!url.starts_with('/'))
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            const std::string hex(url.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2 && value > 0) {
                path.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        path.push_back(url[i]);
    }
    return path;
}

// The events of a presentation, in delivery order.
class EventSource {
public:
    virtual ~EventSource() = default;
    // False at the end of the presentation.
    virtual bool Next(StreamEvent& event) = 0;
    virtual int32_t LeadMs() const = 0;
    // Milliseconds; 0 when unknown.
    virtual int64_t LengthMs() const = 0;
};

class KeyEventSource final : public EventSource {
public:
    explicit KeyEventSource(KeyStreamFile file)
        : m_file(std::move(file))
    {
    }
    bool Next(StreamEvent& event) override
    {
        if (m_next >= m_file.events.size())
            return false;
        event = std::move(m_file.events[m_next++]);
        return true;
    }
    int32_t LeadMs() const override { return 0; }
    int64_t LengthMs() const override
    {
        int64_t length = 0;
        for (const StreamEvent& event : m_file.events)
            length = std::max(length, event.at);
        return length;
    }

private:
    KeyStreamFile m_file;
    size_t m_next = 0;
};

void PutLittleEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Stream 0 of a sound file or stream: its header with the wave format of 16-bit PCM, then each
// block of samples as a packet followed by the stream's position, then its end.
class SoundEventSource final : public EventSource {
public:
    explicit SoundEventSource(std::unique_ptr<MovieFile> movie)
        : m_movie(std::move(movie))
    {
    }
    bool Next(StreamEvent& event) override
    {
        event = StreamEvent {};
        event.at = m_lastAt;
        if (!m_headerSent) {
            m_headerSent = true;
            event.kind = StreamEvent::Kind::kHeader;
            event.bytes.assign(38, 0);
            event.bytes[11] = kAudioType;
            const auto channels = static_cast<uint32_t>(m_movie->GetChannels());
            const auto rate = static_cast<uint32_t>(m_movie->GetSampleRate());
            uint8_t* format = event.bytes.data() + 20;
            PutLittleEndian(format, 1, 2);
            PutLittleEndian(format + 2, channels, 2);
            PutLittleEndian(format + 4, rate, 4);
            PutLittleEndian(format + 8, rate * channels * 2, 4);
            PutLittleEndian(format + 12, channels * 2, 2);
            PutLittleEndian(format + 14, 16, 2);
            return true;
        }
        if (m_positionDue) {
            m_positionDue = false;
            event.kind = StreamEvent::Kind::kPosition;
            event.time = static_cast<int32_t>(m_lastAt);
            return true;
        }
        if (m_ended)
            return false;
        MovieFile::Item item;
        while (m_movie->ReadNext(item)) {
            if (item.kind != MovieFile::Item::Kind::kSound)
                continue;
            event.kind = StreamEvent::Kind::kPacket;
            m_lastAt = std::max<int64_t>(m_lastAt, static_cast<int64_t>(item.time * 1000.0));
            event.at = m_lastAt;
            event.time = static_cast<int32_t>(m_lastAt);
            event.bytes = std::move(item.bytes);
            m_positionDue = true;
            return true;
        }
        m_ended = true;
        event.kind = StreamEvent::Kind::kEnd;
        return true;
    }
    int32_t LeadMs() const override { return StreamPlayer::kSoundLeadMs; }
    int64_t LengthMs() const override
    {
        return static_cast<int64_t>(m_movie->GetDuration() * 1000.0);
    }

private:
    std::unique_ptr<MovieFile> m_movie;
    int64_t m_lastAt = 0;
    bool m_headerSent = false;
    bool m_positionDue = false;
    bool m_ended = false;
};

} // namespace

namespace {

// Where the authority of a URL lies ("scheme://authority/..."), and where its host begins after
// any user information; the last '@' ends that, since one in a name or password is escaped.
struct Authority {
    size_t begin = 0;
    size_t host = 0;
    size_t end = 0;
};

std::optional<Authority> AuthorityOf(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    Authority authority;
    authority.begin = authority.host = scheme + 3;
    authority.end = std::min(url.find_first_of("/?#", authority.begin), url.size());
    const size_t at = url.substr(authority.begin, authority.end - authority.begin).rfind('@');
    if (at != std::string_view::npos)
        authority.host += at + 1;
    return authority;
}

// The server a network URL reaches, as it is named in the question and the store of answers:
// scheme, host in lower case and port ("http://example.org:80", "https://[::1]:443"). Control
// characters are escaped: the name is written to the user's terminal.
std::string ServerOf(std::string_view url)
{
    const std::optional<Authority> authority = AuthorityOf(url);
    if (!authority)
        return WithoutUserInfo(url);
    std::string_view hostAndPort = url.substr(authority->host, authority->end - authority->host);
    // The colons inside an IPv6 address's brackets are not the port's.
    const size_t close = hostAndPort.starts_with('[') ? hostAndPort.find(']') : 0;
    const size_t colon
        = hostAndPort.find(':', close == std::string_view::npos ? hostAndPort.size() : close);
    std::string server(url.substr(0, authority->begin));
    for (const char c : hostAndPort.substr(0, colon)) {
        if (c >= 'A' && c <= 'Z')
            server.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 0 && c < ' ') || c == '\x7f')
            AppendPercentEscape(server, static_cast<unsigned char>(c));
        else
            server.push_back(c);
    }
    std::string_view port
        = colon == std::string_view::npos ? std::string_view() : hostAndPort.substr(colon + 1);
    if (port.empty())
        port = url.starts_with("https:") ? "443" : "80";
    return server + ':' + std::string(port);
}

} // namespace

std::string WithoutUserInfo(std::string_view url)
{
    const std::optional<Authority> authority = AuthorityOf(url);
    if (!authority)
        return std::string(url);
    return std::string(url.substr(0, authority->begin)) + std::string(url.substr(authority->host));
}

namespace {

// Percent escapes for everything but the unreserved characters: a name or password may hold
// ':', '@' or '/', which would split the URL elsewhere.
std::string EscapeUserInfo(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
            escaped.push_back(c);
        else
            AppendPercentEscape(escaped, static_cast<unsigned char>(c));
    }
    return escaped;
}

// The URL with the given credentials as its user information, in place of any it had.
std::string WithUserInfo(std::string_view url, const StreamCredentials& credentials)
{
    const std::string bare = WithoutUserInfo(url);
    const size_t authority = bare.find("://") + 3;
    return bare.substr(0, authority) + EscapeUserInfo(credentials.name) + ':'
        + EscapeUserInfo(credentials.password) + '@' + bare.substr(authority);
}

} // namespace

struct StreamPlayer::Shared {
    Shared(std::string_view url, StreamSink& sink, const StreamConsole& console)
        : url(url)
        , shown(WithoutUserInfo(url))
        , console(console)
        , trace(console.trace)
        , sink(&sink)
    {
    }

    const std::string url;
    const std::string shown;
    const StreamConsole console;
    StreamTrace trace;
    std::mutex lock;
    std::condition_variable changed;
    std::condition_variable exited;
    // Null once the player is gone: nothing is delivered after that.
    StreamSink* sink = nullptr;
    std::atomic<bool> quit { false };
    bool running = false;
    bool done = false;
    // Traced as opened and not yet as closed: closed at its end or with the player.
    bool open = false;
    // The presentation clock: what ran before the last Begin, and since when it runs.
    int64_t elapsedMs = 0;
    Clock::time_point runningSince;

    int64_t ClockMs() const
    {
        if (!running)
            return elapsedMs;
        return elapsedMs
            + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - runningSince)
                  .count();
    }
    // Trace lines end with the deliveries: the streams may go with the player's owner.
    void TraceContacting()
    {
        std::lock_guard guard(lock);
        if (sink)
            trace.OnContacting(shown);
    }
    void TraceOpened(int64_t lengthMs)
    {
        std::lock_guard guard(lock);
        if (!sink)
            return;
        open = true;
        trace.OnPresentationOpened();
        trace.OnPostLength(0, lengthMs);
    }
    // Called with the lock held.
    void TraceClosed()
    {
        if (open)
            trace.OnPresentationClosed();
        open = false;
    }
    void Fail(std::string_view problem, uint32_t code = StreamTrace::kFailed)
    {
        std::lock_guard guard(lock);
        if (!sink)
            return;
        trace.Report(StreamTrace::kSeverityError, code, 0, problem, shown);
        sink->OnStreamError(shown + ": " + std::string(problem));
    }
    // The trace line needs memory; the sink is told all the same.
    void FailForMemory()
    {
        std::lock_guard guard(lock);
        if (!sink)
            return;
        (void)RanOutOfMemory([this] {
            trace.Report(
                StreamTrace::kSeverityError, StreamTrace::kFailed, 0, "out of memory", shown);
        });
        sink->OnStreamOutOfMemory();
    }
    std::unique_ptr<EventSource> Open();
    std::unique_ptr<MovieFile> OpenNetworkSound();
    // Opens the stream and hands its events to the sink in time, until it ends or quit is set.
    void Play();
};

std::unique_ptr<EventSource> StreamPlayer::Shared::Open()
{
    const std::optional<std::string> path = LocalPathOf(url);
    // A FIFO, a device or a folder would hold this thread in its open or its reads.
    if (path && RegularFile::Check(path->c_str()) == RegularFile::Problem::NotAFile) {
        Fail("it is not a regular file");
        return nullptr;
    }
    if (path) {
        std::ifstream input(*path, std::ios::binary);
        char head[KeyStreamFile::kSignature.size()] = {};
        input.read(head, sizeof head);
        if (input && KeyStreamFile::HasSignature(std::string_view(head, sizeof head))) {
            input.seekg(0, std::ios::end);
            const auto size = static_cast<size_t>(input.tellg());
            if (size > KeyStreamFile::kMaxFileBytes) {
                Fail("the key-stream file is too large");
                return nullptr;
            }
            std::string text(size, '\0');
            input.seekg(0);
            input.read(text.data(), static_cast<std::streamsize>(size));
            std::string error;
            std::optional<KeyStreamFile> file = KeyStreamFile::Parse(text, error);
            if (!file) {
                Fail(error);
                return nullptr;
            }
            return std::make_unique<KeyEventSource>(std::move(*file));
        }
    }
    const bool network = url.starts_with("http:") || url.starts_with("https:");
    if (!network && !path) {
        Fail("no streaming engine plays this URL");
        return nullptr;
    }
    std::unique_ptr<MovieFile> movie;
    if (network) {
        movie = OpenNetworkSound();
    } else {
        MovieFile::OpenFailure failure;
        movie = MovieFile::OpenSoundUrl("file:" + *path, &quit, kNetworkTimeoutSeconds, failure);
        if (!movie)
            Fail("no sound could be played from it");
    }
    if (!movie)
        return nullptr;
    return std::make_unique<SoundEventSource>(std::move(movie));
}

// A server that refuses the presentation is tried again with the credentials that the user has
// given it, or gives now.
std::unique_ptr<MovieFile> StreamPlayer::Shared::OpenNetworkSound()
{
    TraceContacting();
    using Outcome = StreamAuthManager::Outcome;
    std::unique_ptr<MovieFile> movie;
    const auto open = [&](const std::string& target) {
        MovieFile::OpenFailure failure;
        movie = MovieFile::OpenSoundUrl(target, &quit, kNetworkTimeoutSeconds, failure);
        if (movie)
            return Outcome::kTaken;
        return failure == MovieFile::OpenFailure::kUnauthorized ? Outcome::kRefused
                                                                : Outcome::kFailed;
    };
    Outcome outcome = open(url);
    if (outcome == Outcome::kRefused && !quit) {
        const auto withCredentials = [&](const StreamCredentials& credentials) {
            return open(WithUserInfo(url, credentials));
        };
        outcome = StreamAuthManager(console).Authenticate(ServerOf(url), withCredentials, quit);
    }
    if (movie || quit)
        return movie;
    switch (outcome) {
    case Outcome::kRefused:
        Fail("the server refused the user name and password", StreamTrace::kNotAuthorized);
        break;
    case Outcome::kDeclined:
        Fail("the server asks for a user name and password, and none was given",
            StreamTrace::kNotAuthorized);
        break;
    case Outcome::kUnreadable:
        Fail("the server asks for a user name and password, and the console cannot be asked",
            StreamTrace::kNotAuthorized);
        break;
    case Outcome::kTaken:
    case Outcome::kFailed:
    case Outcome::kCancelled:
        Fail("no sound could be played from it");
        break;
    }
    return nullptr;
}

StreamPlayer::StreamPlayer(std::string_view url, StreamSink& sink, const StreamConsole& console)
    : m_shared(std::make_shared<Shared>(url, sink, console))
{
    try {
        m_thread = Thread::Make(&StreamPlayer::Run, m_shared);
    } catch (const std::system_error& error) {
        m_shared->done = true;
        m_shared->Fail("no thread could be started (" + error.code().message() + ")");
    }
}

StreamPlayer::~StreamPlayer()
{
    std::unique_lock lock(m_shared->lock);
    m_shared->sink = nullptr;
    m_shared->quit = true;
    m_shared->TraceClosed();
    m_shared->changed.notify_all();
    JoinWithin(m_thread, lock, m_shared->exited, m_shared->done, kJoinTimeLimit);
}

void StreamPlayer::Begin()
{
    std::lock_guard guard(m_shared->lock);
    if (m_shared->running)
        return;
    // A presentation that has closed has nothing left to begin or stop.
    if (!m_shared->done)
        m_shared->trace.OnBegin(m_shared->elapsedMs);
    m_shared->running = true;
    m_shared->runningSince = Clock::now();
    m_shared->changed.notify_all();
}

void StreamPlayer::Stop()
{
    std::lock_guard guard(m_shared->lock);
    if (!m_shared->running)
        return;
    m_shared->elapsedMs = m_shared->ClockMs();
    m_shared->running = false;
    if (!m_shared->done)
        m_shared->trace.OnStop();
    m_shared->changed.notify_all();
}

void StreamPlayer::Run(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    // A stream that runs out of memory ends there, the problem said; its trace lines are dropped
    // where they find no memory.
    if (RanOutOfMemory([&s] { s.Play(); }))
        s.FailForMemory();
    std::lock_guard guard(s.lock);
    (void)RanOutOfMemory([&s] { s.TraceClosed(); });
    s.done = true;
    s.exited.notify_all();
}

void StreamPlayer::Shared::Play()
{
    Shared& s = *this;
    std::unique_ptr<EventSource> source = s.Open();
    if (source)
        s.TraceOpened(source->LengthMs());
    StreamEvent event;
    while (source && !s.quit && source->Next(event)) {
        std::unique_lock lock(s.lock);
        // The clock has to reach the event; while it stands still, only Begin or the end wakes us.
        for (;;) {
            if (s.quit)
                break;
            const int64_t due = event.at - source->LeadMs() - s.ClockMs();
            if (s.running && due <= 0)
                break;
            if (s.running)
                s.changed.wait_for(lock, std::chrono::milliseconds(due));
            else
                s.changed.wait(lock);
        }
        if (s.quit || !s.sink)
            break;
        switch (event.kind) {
        case StreamEvent::Kind::kHeader:
            s.sink->OnStreamHeader(event.stream, event.bytes);
            break;
        case StreamEvent::Kind::kPacket:
            s.sink->OnStreamPacket(event.stream, event.time, event.bytes);
            break;
        case StreamEvent::Kind::kPosition:
            s.sink->OnStreamPosition(event.stream, event.time);
            break;
        case StreamEvent::Kind::kEnd:
            s.sink->OnStreamEnd(event.stream);
            break;
        }
    }
}

} // namespace orbisk
