#include "nodes/MoviePlayer.h"

#include "loading/ImageRecord.h"
#include "platform/media/MovieFile.h"
#include "platform/sys/Clock.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwComponent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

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
        return heldDue ? *heldDue > Position(clock()) : ended;
    }
    void Halt(double now)
    {
        Rebase(now);
        running = false;
        changed.notify_all();
    }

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
    // When the item read ahead is due; none while the next one is being read or posted.
    std::optional<double> heldDue;
};

MoviePlayer::MoviePlayer(
    const std::string& path, MwComponent* receiver, MwLoadTag* tag, Clock clock)
{
    std::unique_ptr<MovieFile> file = MovieFile::Open(path);
    if (!file)
        return;
    m_hasVideo = file->HasPictures();
    m_hasAudio = file->HasSound();
    m_duration = file->GetDuration();
    m_shared = std::make_shared<Shared>();
    Shared& s = *m_shared;
    s.clock = clock ? std::move(clock) : Clock(&SystemSeconds);
    s.file = std::move(file);
    s.receiver = receiver;
    s.tag = tag;
    s.stopTime = m_duration;
    s.baseTime = s.clock();
    m_thread = std::thread(&MoviePlayer::DecodeLoop, m_shared);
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
    const bool finished = m_shared->exited.wait_for(
        lock, std::chrono::duration<double>(kJoinTimeLimit), [this] { return m_shared->done; });
    lock.unlock();
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
}

void MoviePlayer::Seek(double position)
{
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->Seek(position);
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

void MoviePlayer::DecodeLoop(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    std::optional<MovieFile::Item> held;
    while (!s.quit) {
        if (s.seekRequested) {
            s.seekRequested = false;
            const double position = s.seekPosition;
            held.reset();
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
        if (!held && !s.ended) {
            MovieFile::Item item;
            lock.unlock();
            const bool read = s.file->ReadNext(item);
            lock.lock();
            if (s.quit || s.seekRequested || !s.running)
                continue;
            if (read && s.file->GetDuration() <= 0.0)
                s.stopTime = std::max(s.stopTime, item.time);
            if (read) {
                held = std::move(item);
                s.heldDue = held->kind == MovieFile::Item::Kind::kPicture ? held->time
                                                                          : held->time - kSoundLead;
            } else {
                s.ended = true;
            }
            continue;
        }
        if (!held) {
            // Everything is out: the clock runs on to the end of the movie and stops there.
            const double now = s.clock();
            if (s.Position(now) >= s.stopTime) {
                s.Halt(now);
                s.basePosition = s.stopTime;
            } else {
                s.progress.notify_all();
                s.changed.wait_for(lock, kClockPoll);
            }
            continue;
        }
        const bool picture = held->kind == MovieFile::Item::Kind::kPicture;
        const double due = picture ? held->time : held->time - kSoundLead;
        const double now = s.clock();
        const double position = s.Position(now);
        if (position < due) {
            s.progress.notify_all();
            const double wait = std::min(0.5, (due - position) / s.rate);
            s.changed.wait_for(lock,
                std::min<std::chrono::duration<double>>(
                    std::chrono::duration<double>(wait), kClockPoll));
            continue;
        }
        MovieFile::Item item = std::move(*held);
        held.reset();
        s.heldDue.reset();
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
                message = new MwDecodeResult(record.release(), &FreeImageRecord, true);
        } else if (!item.bytes.empty()) {
            const auto length = static_cast<int32_t>(item.bytes.size());
            auto samples = std::make_unique<uint8_t[]>(item.bytes.size());
            std::memcpy(samples.get(), item.bytes.data(), item.bytes.size());
            const PcmBlockFormat format { s.file->GetChannels(), s.file->GetSampleRate(), 16 };
            message = new MwSoundData(format, std::move(samples), length);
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
    s.done = true;
    s.exited.notify_all();
    s.progress.notify_all();
}

} // namespace orbisk
