#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// One movie file read and decoded in presentation order: its pictures as 24-bit rows (blue,
// green, red; top row first; each row padded to 4 bytes, as in a bitmap) and its sound as 16-bit
// interleaved samples in one or two channels. Every size in the file is checked against the limits
// below before anything is allocated for it.
//
// Used by one thread at a time (a movie player's decoder thread).
class MovieFile {
public:
    // Pictures larger than this on either side are not decoded: a movie texture is resampled to
    // 256 × 256 at most, and a hostile header must not make us allocate gigabytes.
    static constexpr int32_t kMaxPictureSide = 4096;
    // The sound is resampled to this rate when the file's rate lies outside 8 to 96 kHz.
    static constexpr int32_t kFallbackSampleRate = 44100;

    struct Item {
        enum class Kind { kPicture, kSound };
        Kind kind = Kind::kPicture;
        // Seconds from the start of the movie.
        double time = 0.0;
        // Pictures: height rows of stride bytes. Sound: frames × channels samples, as bytes.
        std::vector<uint8_t> bytes;
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
    };

    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Null when the file cannot be read or has neither a picture nor a sound stream it can decode.
    static std::unique_ptr<MovieFile> Open(const std::string& path);
    // The same from bytes in memory, which must outlive the movie.
    static std::unique_ptr<MovieFile> OpenMemory(std::string_view bytes);
    // Why OpenSoundUrl gave nothing: a server that wants credentials it was not given (or
    // refused those in the URL) is told apart from everything else.
    enum class OpenFailure { kNone, kUnplayable, kUnauthorized };
    // The sound of an http, https or file URL (a local path after "file:"), its pictures left
    // undecoded. A blocked read ends when cancel becomes true or after timeoutSeconds.
    static std::unique_ptr<MovieFile> OpenSoundUrl(const std::string& url,
        const std::atomic<bool>* cancel, int timeoutSeconds, OpenFailure& failure);

    bool HasPictures() const { return m_videoStream >= 0; }
    bool HasSound() const { return m_audioStream >= 0; }
    // Seconds; 0 when the file does not say.
    double GetDuration() const { return m_duration; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetSampleRate() const { return m_sampleRate; }

    // The next picture or block of sound; false at the end of the movie or when the rest of it
    // cannot be read.
    bool ReadNext(Item& item);
    // Moves to the given second: the next items are those from there on.
    bool Seek(double seconds);

private:
    struct Impl;

    explicit MovieFile(std::unique_ptr<Impl> impl);
    enum class Streams { kAll, kSoundOnly };
    bool Setup(Streams streams = Streams::kAll);
    bool OpenVideo();
    bool OpenAudio();
    bool ConvertPicture(Item& item);
    bool ConvertSound(Item& item);

    std::unique_ptr<Impl> m_impl;
    int m_videoStream = -1;
    int m_audioStream = -1;
    double m_duration = 0.0;
    int32_t m_channels = 0;
    int32_t m_sampleRate = 0;
    double m_seekTarget = 0.0;
};

} // namespace orbisk
