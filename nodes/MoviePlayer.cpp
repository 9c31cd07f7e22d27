#include "nodes/MoviePlayer.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "loading/ImageRecord.h"
#include "platform/media/MovieFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/OutOfMemory.h"
#include "platform/sys/Thread.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwComponent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace orbisk {

namespace {

// How long the decoder thread sleeps at most before it looks at the clock again: a clock driven
// by hand does not wake it.
constexpr std::chrono::milliseconds kClockPoll { 10 };
// IsPlaying turns false this long before the end.
constexpr double kEndMargin = 0.1;

enum class Deferral {
    kNone,
    // The first picture is due; Seek and Stop only touch the kept seek.
    kFirstPicture,
    // The first picture is being posted; the resume follows.
    kResuming,
};

void FreeImageRecord(ImageRecord* record)
{
    ImageRecordFree {}(record);
}

} // namespace

// Everything the decoder thread uses, shared with it so that a thread left running past the
// destructor's time limit never touches freed memory.
struct MoviePlayer::Shared {
    double Position(double now) const
    {
        return running ? basePosition + (now - baseTime) * rate : basePosition;
    }
    void Rebase(double now)
    {
        basePosition = Position(now);
        baseTime = now;
    }
    void Run(double position, double now)
    {
        seekRequested = true;
        seekPosition = position;
        running = true;
        ended = false;
        basePosition = position;
        baseTime = now;
        changed.notify_all();
    }
    // Under the lock.
    void Seek(double position)
    {
        if (deferral != Deferral::kNone) {
            pendingSeek = true;
            pendingPosition = position;
            return;
        }
        Run(std::max(position, 0.0), clock());
    }
    // Under the lock.
    bool HasPostedAllDue() const
    {
        if (done || quit)
            return true;
        if (seekRequested || deferral != Deferral::kNone)
            return false;
        if (!running)
            return true;
        return heldDue ? *heldDue > Position(clock()) : ended && !holding;
    }
    void Halt(double now)
    {
        Rebase(now);
        running = false;
        changed.notify_all();
    }
    // The decoder thread's work, until quit is set.
    void Decode();

    std::mutex mutex;
    // Held while a message is posted. The destructor takes the receiver away under it first, so
    // a decoder thread left running past the time limit posts nothing to a receiver that may be
    // gone. Apart from the mutex above: Seek and Stop must not wait for a post.
    std::mutex posting;
    std::condition_variable changed;
    std::condition_variable exited;
    // Told after each post and whenever the decoder thread starts waiting.
    mutable std::condition_variable progress;
    Clock clock;
    std::string path;
    // The bytes a movie in memory is read from; they go after it.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::unique_ptr<MovieFile> file;
    MwComponent* receiver = nullptr;
    RefPtr<MwLoadTag> tag;
    double stopTime = 0.0;

    bool quit = false;
    bool done = false;
    bool seekRequested = false;
    double seekPosition = 0.0;
    bool running = false;
    bool ended = false;
    double basePosition = 0.0;
    double baseTime = 0.0;
    double rate = 1.0;
    Deferral deferral = Deferral::kNone;
    bool pendingSeek = false;
    double pendingPosition = 0.0;
    // While the decoder thread waits: when it has something to do next (an item read ahead is
    // due, or more must be read). None while it reads or posts.
    std::optional<double> heldDue;
    // Items were read and not posted yet.
    bool holding = false;
};

MoviePlayer::MoviePlayer(
    const std::string& path, MwComponent* receiver, MwLoadTag* tag, Clock clock)
    : MoviePlayer(path, nullptr, receiver, tag, std::move(clock))
{
}

MoviePlayer::MoviePlayer(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes,
    MwComponent* receiver, MwLoadTag* tag, Clock clock)
{
    std::unique_ptr<MovieFile> file = bytes
        ? MovieFile::OpenMemory(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
        : MovieFile::Open(path);
    if (!file)
        return;
    m_hasVideo = file->HasPictures();
    m_hasAudio = file->HasSound();
    m_duration = file->GetDuration();
    m_shared = std::make_shared<Shared>();
    Shared& s = *m_shared;
    s.clock = clock ? std::move(clock) : Clock(&SystemSeconds);
    s.path = path;
    s.bytes = std::move(bytes);
    s.file = std::move(file);
    s.receiver = receiver;
    s.tag = tag;
    s.stopTime = m_duration;
    s.baseTime = s.clock();
    try {
        m_thread = Thread::Make(&MoviePlayer::DecodeLoop, m_shared);
    } catch (const std::system_error& error) {
        // Played as a file that could not be opened.
        ReportError(nullptr, path, kSeverityError, kMsgThreadNotStarted,
            { "the movie player of " + path, error.code().message() });
        m_shared.reset();
        m_hasVideo = m_hasAudio = false;
        return;
    }
    if (m_hasVideo)
        Pause();
}

MoviePlayer::~MoviePlayer()
{
    if (!m_shared)
        return;
    {
        std::lock_guard posting(m_shared->posting);
        m_shared->receiver = nullptr;
    }
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->changed.notify_all();
    JoinWithin(m_thread, lock, m_shared->exited, m_shared->done, kJoinTimeLimit);
}

void MoviePlayer::Seek(double position)
{
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->Seek(position);
}

void MoviePlayer::SeekFrom(double position, double clockTime)
{
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    Shared& s = *m_shared;
    if (s.deferral != Deferral::kNone) {
        s.Seek(position);
        return;
    }
    s.Run(std::max(position, 0.0), std::min(clockTime, s.clock()));
}

double MoviePlayer::GetPosition() const
{
    if (!m_shared)
        return 0.0;
    std::lock_guard lock(m_shared->mutex);
    return m_shared->Position(m_shared->clock());
}

void MoviePlayer::Stop()
{
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    Shared& s = *m_shared;
    if (s.deferral != Deferral::kNone) {
        s.pendingSeek = false;
        return;
    }
    s.Halt(s.clock());
}

bool MoviePlayer::IsPlaying() const
{
    if (!m_shared)
        return false;
    std::lock_guard lock(m_shared->mutex);
    const Shared& s = *m_shared;
    if (s.deferral != Deferral::kNone)
        return s.pendingSeek;
    return s.running && s.stopTime - kEndMargin > s.Position(s.clock());
}

float MoviePlayer::GetRate() const
{
    if (!m_shared)
        return 1.0f;
    std::lock_guard lock(m_shared->mutex);
    return static_cast<float>(m_shared->rate);
}

void MoviePlayer::SetRate(float rate)
{
    if (!m_shared || !(rate > 0.0f))
        return;
    std::lock_guard lock(m_shared->mutex);
    Shared& s = *m_shared;
    s.Rebase(s.clock());
    s.rate = rate;
    s.changed.notify_all();
}

void MoviePlayer::Pause()
{
    if (!m_shared)
        return;
    // One step under the lock: the decoder thread must not post the first picture before it
    // knows to wait after it.
    std::lock_guard lock(m_shared->mutex);
    m_shared->Seek(0.0);
    m_shared->deferral = Deferral::kFirstPicture;
}

bool MoviePlayer::WaitUntilPosted(double seconds) const
{
    if (!m_shared)
        return true;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    std::unique_lock lock(m_shared->mutex);
    // Polled as well: a clock that runs on makes more due without the decoder thread noticing.
    while (!m_shared->HasPostedAllDue()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_shared->progress.wait_for(lock, kClockPoll);
    }
    return true;
}

namespace {

// What the decoder thread has read and not posted yet, in the order read. Sound lies behind the
// pictures before it in the file, so pictures are read ahead to reach the sound that is due.
class ReadAhead {
public:
    using Item = MovieFile::Item;

    static double Due(const Item& item)
    {
        return item.kind == Item::Kind::kPicture ? item.time : item.time - MoviePlayer::kSoundLead;
    }

    bool Empty() const { return m_items.empty(); }
    void Clear()
    {
        m_items.clear();
        m_bytes = 0;
    }
    void Add(Item item)
    {
        m_bytes += item.bytes.size();
        m_items.push_back(std::move(item));
    }
    // The movie time at which the next item must be read: at once when nothing is held; while
    // a movie with sound holds no sound, when the latest item read comes within the sound's
    // lead; never while the pictures held take up too much memory.
    double ReadTime(bool withSound) const
    {
        if (m_items.empty())
            return -std::numeric_limits<double>::infinity();
        if (!withSound || m_bytes >= kMaxBytes || Next(Item::Kind::kSound) != m_items.end())
            return std::numeric_limits<double>::infinity();
        return m_items.back().time - MoviePlayer::kSoundLead;
    }
    // The earliest time at which a held item is due; each kind goes out in the order read.
    double NextDue() const
    {
        double due = std::numeric_limits<double>::infinity();
        for (Item::Kind kind : { Item::Kind::kPicture, Item::Kind::kSound })
            if (auto item = Next(kind); item != m_items.end())
                due = std::min(due, Due(*item));
        return due;
    }
    // The next item due at the position, a picture before sound; none when nothing is due.
    std::optional<Item> TakeDue(double position)
    {
        for (Item::Kind kind : { Item::Kind::kPicture, Item::Kind::kSound }) {
            const auto next = Next(kind);
            if (next == m_items.end() || Due(*next) > position)
                continue;
            const auto item = m_items.begin() + (next - m_items.cbegin());
            Item taken = std::move(*item);
            m_items.erase(item);
            m_bytes -= taken.bytes.size();
            return taken;
        }
        return std::nullopt;
    }

private:
    // About a second of pictures of 640 x 480 at 30 a second.
    static constexpr size_t kMaxBytes = 32u << 20;

    std::deque<Item>::const_iterator Next(Item::Kind kind) const
    {
        return std::find_if(
            m_items.begin(), m_items.end(), [kind](const Item& item) { return item.kind == kind; });
    }

    std::deque<Item> m_items;
    size_t m_bytes = 0;
};

} // namespace

void MoviePlayer::DecodeLoop(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    // A movie whose decoding runs out of memory stops where it is, the problem said.
    if (RanOutOfMemory([&s] { s.Decode(); }))
        ReportOutOfMemory(nullptr, "the decoding of movie", s.path);
    std::lock_guard lock(s.mutex);
    s.done = true;
    s.exited.notify_all();
    s.progress.notify_all();
}

void MoviePlayer::Shared::Decode()
{
    Shared& s = *this;
    std::unique_lock lock(s.mutex);
    const bool withSound = s.file->HasSound();
    ReadAhead ahead;
    while (!s.quit) {
        // Still true while the last item taken is being posted.
        s.holding = !ahead.Empty();
        if (s.seekRequested) {
            s.seekRequested = false;
            const double position = s.seekPosition;
            ahead.Clear();
            s.heldDue.reset();
            lock.unlock();
            s.file->Seek(position);
            lock.lock();
            continue;
        }
        if (!s.running) {
            s.progress.notify_all();
            s.changed.wait(lock);
            continue;
        }
        const double now = s.clock();
        const double position = s.Position(now);
        if (!s.ended && ahead.ReadTime(withSound) <= position) {
            s.heldDue.reset();
            MovieFile::Item item;
            lock.unlock();
            const bool read = s.file->ReadNext(item);
            lock.lock();
            if (s.quit || s.seekRequested || !s.running)
                continue;
            if (read && s.file->GetDuration() <= 0.0)
                s.stopTime = std::max(s.stopTime, item.time);
            if (read)
                ahead.Add(std::move(item));
            else
                s.ended = true;
            continue;
        }
        if (ahead.Empty()) {
            // Everything is out: the clock runs on to the end of the movie and stops there.
            s.heldDue.reset();
            if (position >= s.stopTime) {
                s.Halt(now);
                s.basePosition = s.stopTime;
            } else {
                s.progress.notify_all();
                s.changed.wait_for(lock, kClockPoll);
            }
            continue;
        }
        std::optional<MovieFile::Item> due = ahead.TakeDue(position);
        if (!due) {
            double next = ahead.NextDue();
            if (!s.ended)
                next = std::min(next, ahead.ReadTime(withSound));
            s.heldDue = next;
            s.progress.notify_all();
            const double wait = std::min(0.5, (next - position) / s.rate);
            s.changed.wait_for(lock,
                std::min<std::chrono::duration<double>>(
                    std::chrono::duration<double>(wait), kClockPoll));
            continue;
        }
        s.heldDue.reset();
        MovieFile::Item item = std::move(*due);
        const bool picture = item.kind == MovieFile::Item::Kind::kPicture;
        if (!picture && s.deferral != Deferral::kNone)
            continue;
        if (picture && s.deferral == Deferral::kResuming)
            continue;
        const bool first = picture && s.deferral == Deferral::kFirstPicture;
        if (first)
            s.deferral = Deferral::kResuming;
        RefPtr<MwLoadTag> tag = s.tag;
        lock.unlock();
        RefPtr<MwMessage> message;
        if (picture) {
            const DibInfo info { .width = item.width, .height = -item.height, .bitCount = 24 };
            ImagePtr record = ImageRecord::FromDib(info, item.bytes.data(), item.bytes.size());
            if (record)
                message = new DecodeResult(record.release(), &FreeImageRecord, true);
        } else if (!item.bytes.empty()) {
            const auto length = static_cast<int32_t>(item.bytes.size());
            auto samples = std::make_unique<uint8_t[]>(item.bytes.size());
            std::memcpy(samples.get(), item.bytes.data(), item.bytes.size());
            const PcmBlockFormat format { s.file->GetChannels(), s.file->GetSampleRate(), 16 };
            message = new SoundData(format, std::move(samples), length);
        }
        if (message) {
            message->SetCookie(tag.Get());
            std::lock_guard posting(s.posting);
            if (s.receiver)
                s.receiver->Post(message.Get());
        }
        lock.lock();
        if (first && s.deferral == Deferral::kResuming) {
            // The first picture is out: stop there, then carry out the seek kept meanwhile.
            s.deferral = Deferral::kNone;
            s.Halt(s.clock());
            if (s.pendingSeek) {
                s.pendingSeek = false;
                s.Run(std::max(s.pendingPosition, 0.0), s.clock());
            }
        }
    }
}

} // namespace orbisk
