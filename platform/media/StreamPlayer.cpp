#include "platform/media/StreamPlayer.h"

#include "platform/media/KeyStreamFile.h"
#include "platform/media/MovieFile.h"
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

private:
    std::unique_ptr<MovieFile> m_movie;
    int64_t m_lastAt = 0;
    bool m_headerSent = false;
    bool m_positionDue = false;
    bool m_ended = false;
};

} // namespace

std::string WithoutUserInfo(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    const size_t authority = scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", authority), url.size());
    const size_t at = url.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

struct StreamPlayer::Shared {
    std::string url;
    std::mutex lock;
    std::condition_variable changed;
    std::condition_variable exited;
    // Null once the player is gone: nothing is delivered after that.
    StreamSink* sink = nullptr;
    std::atomic<bool> quit { false };
    bool running = false;
    bool done = false;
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
    void Fail(std::string_view reason)
    {
        std::lock_guard guard(lock);
        if (sink)
            sink->OnStreamError(reason);
    }
    std::unique_ptr<EventSource> Open();
};

std::unique_ptr<EventSource> StreamPlayer::Shared::Open()
{
    const std::string shown = WithoutUserInfo(url);
    const std::optional<std::string> path = LocalPathOf(url);
    if (path) {
        std::ifstream input(*path, std::ios::binary);
        char head[KeyStreamFile::kSignature.size()] = {};
        input.read(head, sizeof head);
        if (input && KeyStreamFile::HasSignature(std::string_view(head, sizeof head))) {
            input.seekg(0, std::ios::end);
            const auto size = static_cast<size_t>(input.tellg());
            if (size > KeyStreamFile::kMaxFileBytes) {
                Fail(shown + ": the key-stream file is too large");
                return nullptr;
            }
            std::string text(size, '\0');
            input.seekg(0);
            input.read(text.data(), static_cast<std::streamsize>(size));
            std::string error;
            std::optional<KeyStreamFile> file = KeyStreamFile::Parse(text, error);
            if (!file) {
                Fail(shown + ": " + error);
                return nullptr;
            }
            return std::make_unique<KeyEventSource>(std::move(*file));
        }
    }
    const bool network = url.starts_with("http:") || url.starts_with("https:");
    if (!network && !path) {
        Fail(shown + ": no streaming engine plays this URL");
        return nullptr;
    }
    std::unique_ptr<MovieFile> movie
        = MovieFile::OpenSoundUrl(network ? url : "file:" + *path, &quit, kNetworkTimeoutSeconds);
    if (!movie) {
        Fail(shown + ": no sound could be played from it");
        return nullptr;
    }
    return std::make_unique<SoundEventSource>(std::move(movie));
}

StreamPlayer::StreamPlayer(std::string_view url, StreamSink& sink)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->url = url;
    m_shared->sink = &sink;
    try {
        m_thread = Thread::Make(&StreamPlayer::Run, m_shared);
    } catch (const std::system_error& error) {
        m_shared->done = true;
        sink.OnStreamError(
            WithoutUserInfo(url) + " (no thread could be started: " + error.code().message() + ")");
    }
}

StreamPlayer::~StreamPlayer()
{
    std::unique_lock lock(m_shared->lock);
    m_shared->sink = nullptr;
    m_shared->quit = true;
    m_shared->changed.notify_all();
    JoinWithin(m_thread, lock, m_shared->exited, m_shared->done, kJoinTimeLimit);
}

void StreamPlayer::Begin()
{
    std::lock_guard guard(m_shared->lock);
    if (m_shared->running)
        return;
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
    m_shared->changed.notify_all();
}

void StreamPlayer::Run(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    std::unique_ptr<EventSource> source = s.Open();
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
    source.reset();
    std::lock_guard guard(s.lock);
    s.done = true;
    s.exited.notify_all();
}

} // namespace orbisk
