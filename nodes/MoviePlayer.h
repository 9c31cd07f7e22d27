#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {

class MwComponent;
class MwLoadTag;

// Plays one local movie file, or one in memory, for a MovieTexture: a decoder thread of its own
// reads the file and, as the presentation clock reaches them, posts each picture as an image record
// of its own (DecodeResult, partial) and each block of sound as 16-bit PCM (SoundData) to the
// receiver, the owner's tag attached to every message.
//
// A movie with pictures shows its first one and then waits, stopped: a Seek asked for while it
// waits is kept and carried out once the first picture is out, and a Stop cancels it. A movie of
// sound only waits for the first Seek. A file that cannot be played gives a player that does
// nothing and is never playing.
//
// Made, driven and destroyed on the browser thread; the decoder thread only posts.
class MoviePlayer {
public:
    // Seconds on the presentation clock's time line; a test may drive it by hand.
    using Clock = std::function<double()>;

    // The longest the destructor waits for the decoder thread; a thread still busy then is left
    // to end by itself, holding what it uses and posting nothing more.
    static constexpr double kJoinTimeLimit = 2.0;
    // Sound is posted this far ahead of the clock, so the sound sources never run dry: what a
    // PCM stream's voice holds (0.8 s) and a block or two more, so that whole blocks are there
    // before the voice needs them.
    static constexpr double kSoundLead = 1.0;

    MoviePlayer(
        const std::string& path, MwComponent* receiver, MwLoadTag* tag, Clock clock = nullptr);
    // A movie file in memory (none: the file at name), named by name in messages.
    MoviePlayer(const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes,
        MwComponent* receiver, MwLoadTag* tag, Clock clock = nullptr);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    bool HasVideo() const { return m_hasVideo; }
    bool HasAudio() const { return m_hasAudio; }
    // Seconds; 0 when unknown or without a movie.
    double GetDuration() const { return m_duration; }

    // Plays from the position (seconds), or keeps it for later while the first picture is due.
    void Seek(double position);
    // The same, as if asked at that earlier time of the clock: what has been due since then goes
    // out at once, so a loop goes on from the moment the last one ended however late it is asked.
    void SeekFrom(double position, double clockTime);
    // Seconds into the movie at the clock's present time.
    double GetPosition() const;
    // Stops where the movie is, or cancels a kept Seek while the first picture is due.
    void Stop();
    // While the first picture is due: whether a Seek is kept. Otherwise whether the movie runs
    // and is more than 0.1 s before its end.
    bool IsPlaying() const;
    float GetRate() const;
    // Positive rates only; others are refused and the rate stays.
    void SetRate(float rate);
    // Shows the first picture and waits (see the class comment).
    void Pause();
    // Waits until everything due on the clock has been posted (the clock may have been moved on
    // by hand); false when that did not happen within the time.
    bool WaitUntilPosted(double seconds) const;

private:
    struct Shared;
    static void DecodeLoop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    double m_duration = 0.0;
};

} // namespace orbisk
