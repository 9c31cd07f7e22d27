/*
 * Decodes movies and sound streams with the FFmpeg libraries, loaded at run time, into BGR
 * pictures and 16-bit sound blocks stamped in seconds. An opener builds the Impl and its format
 * context, then Setup picks the streams and opens their decoders. ReadNext drains the decoders
 * before it feeds them another packet, and passes each frame through ConvertPicture or
 * ConvertSound. Seek resets the decoders and leaves a target, which makes ReadNext drop whatever
 * ends before it. The FFmpeg functions are reached through Ff(), which needs a successful
 * LoadFfmpeg first.
 */
#include "platform/media/MovieFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/sys/SharedLibraries.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

// The containers a movie texture may come in. Playlists and concatenation scripts are left out:
// they name further files or URLs, and a downloaded movie must not make us open those.
constexpr const char* kFormats
    = "avi,mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegts,mpegvideo,m4v,h264,hevc,mjpeg,matroska,webm,nut,"
      "asf,flv,ogg,wav,mp3,aac";
// One block of sound holds at most this many seconds; a larger frame is a broken file.
constexpr int32_t kMaxSoundBlockSeconds = 10;
// No sound is recorded faster; a higher rate is a broken file, and the resampler's work and
// memory grow with the rate it converts from.
constexpr int32_t kMaxSourceSampleRate = 768000;
constexpr int kMemoryBufferBytes = 1 << 14;
// Spare bytes behind the picture while the scaler writes; they are cut off the item afterwards.
constexpr size_t kScalerSlack = 256;

// The YUVJ formats have the layout of their plain counterparts and differ only in using the full
// range of values. The plain format is returned and the range reported apart, for ConvertPicture
// to tell the scaler; other formats pass unchanged.
AVPixelFormat FullRangeEquivalent(AVPixelFormat format, bool& fullRange)
{
    fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        fullRange = false;
        return format;
    }
}

// The codec libraries' functions used here. The libraries are loaded with the first movie.
// clang-format off
#define ORBISK_FFMPEG_FUNCTIONS(X) \
    X(av_log_set_level) X(av_malloc) X(av_free) X(av_freep) X(av_dict_set) X(av_dict_set_int) \
    X(av_dict_free) X(av_channel_layout_default) X(av_channel_layout_copy) \
    X(av_channel_layout_compare) X(av_channel_layout_uninit) X(av_frame_alloc) X(av_frame_unref) \
    X(av_frame_free) X(av_packet_alloc) X(av_packet_unref) X(av_packet_free) \
    X(avio_alloc_context) X(avio_context_free) X(avformat_alloc_context) X(avformat_open_input) \
    X(avformat_find_stream_info) X(avformat_seek_file) X(avformat_close_input) \
    X(av_find_best_stream) X(av_read_frame) X(av_seek_frame) X(avcodec_find_decoder) \
    X(avcodec_alloc_context3) X(avcodec_parameters_to_context) X(avcodec_open2) \
    X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers) \
    X(avcodec_free_context) X(sws_getCachedContext) X(sws_getCoefficients) \
    X(sws_setColorspaceDetails) X(sws_scale) X(sws_freeContext) X(swr_alloc_set_opts2) \
    X(swr_init) X(swr_get_out_samples) X(swr_convert) X(swr_free)
// clang-format on

struct Ffmpeg {
// Makes one pointer for each listed function, with the type that the FFmpeg headers declare, so
// calls through the table are checked like direct ones. A function used in this code has to be
// added to the list.
#define ORBISK_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    ORBISK_FFMPEG_FUNCTIONS(ORBISK_FFMPEG_POINTER)
#undef ORBISK_FFMPEG_POINTER

    bool Load(SharedLibraries& libraries)
    {
        bool found = true;
// After the first name that is not found the rest are no longer looked up, and the table counts as
// failed.
#define ORBISK_FFMPEG_FIND(name) found = found && libraries.Find(name, #name);
        ORBISK_FFMPEG_FUNCTIONS(ORBISK_FFMPEG_FIND)
#undef ORBISK_FFMPEG_FIND
        // The codec library prints every flaw of a broken file to stderr; a movie that cannot be
        // played is reported by its node instead.
        if (found)
            av_log_set_level(AV_LOG_QUIET);
        return found;
    }
};

// The openers test the result for null before anything goes through Ff().
const Ffmpeg* LoadFfmpeg()
{
    return LoadFunctions<Ffmpeg>(
        ORBISK_FFMPEG_LIBRARIES, "Movies and sound streams cannot be played");
}

// Only called on a movie that was opened, so after LoadFfmpeg succeeded.
const Ffmpeg& Ff()
{
    return *LoadFfmpeg();
}

} // namespace

// The FFmpeg objects of one movie and the state that runs from one ReadNext to the next.
struct MovieFile::Impl {
    // Also runs for a movie that was only half opened, since FFmpeg's free functions accept null
    // objects. The custom I/O context goes last because the format context reads through it.
    ~Impl()
    {
        Ff().av_frame_free(&frame);
        Ff().av_packet_free(&packet);
        Ff().sws_freeContext(scaler);
        Ff().swr_free(&resampler);
        Ff().avcodec_free_context(&video);
        Ff().avcodec_free_context(&audio);
        Ff().avformat_close_input(&format);
        if (io) {
            // The buffer is taken from the context, not from the pointer first allocated, because
            // FFmpeg may have replaced it.
            Ff().av_freep(&io->buffer);
            Ff().avio_context_free(&io);
        }
    }

    // Copies what is left, up to size. The end must be reported as AVERROR_EOF, not as 0 bytes.
    // SeekMemory keeps the position within the data, so the subtraction cannot wrap.
    static int ReadMemory(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        const size_t left = self->memory.size() - self->memoryPosition;
        const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
        if (count == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, self->memory.data() + self->memoryPosition, count);
        self->memoryPosition += count;
        return static_cast<int>(count);
    }

    // Returns the new position, or -1 without moving. AVSEEK_SIZE only asks for the length. With
    // 1000 bytes, SEEK_END and -100 lead to 900; position 1000 itself is allowed and the next read
    // reports the end.
    static int64_t SeekMemory(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        const auto size = static_cast<int64_t>(self->memory.size());
        int64_t position = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = static_cast<int64_t>(self->memoryPosition) + offset;
            break;
        case SEEK_END:
            position = size + offset;
            break;
        default:
            return -1;
        }
        if (position < 0 || position > size)
            return -1;
        self->memoryPosition = static_cast<size_t>(position);
        return position;
    }

    // The seconds of a decoded frame's timestamp, from the start of the movie.
    double FrameTime(const AVFrame& decoded, int streamIndex) const
    {
        const int64_t stamp = decoded.best_effort_timestamp;
        // Callers take any negative time as unknown and put their own running time in its place.
        // With a time base of 1/90000, stamp 90000 is 1 second, less the movie's start.
        if (stamp == AV_NOPTS_VALUE)
            return -1.0;
        return stamp * av_q2d(format->streams[streamIndex]->time_base) - startSeconds;
    }

    // A view, not a copy: the bytes given to OpenMemory must outlive the movie.
    std::string_view memory;
    size_t memoryPosition = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // What the current resampler was built for; ConvertSound compares each frame with these three.
    AVChannelLayout resamplerLayout {};
    int resamplerFormat = -1;
    int resamplerRate = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The container's own start time, subtracted from frame times and added back when seeking, so
    // callers count from 0.
    double startSeconds = 0.0;
    // These two stand in for missing timestamps: the time of the last picture, and the end of the
    // last sound block.
    double lastPictureTime = 0.0;
    double nextSoundTime = 0.0;
    bool inputEnded = false;
    // Both count as ended until Setup finds the stream, so ReadNext does not wait for one that is
    // absent.
    bool videoEnded = true;
    bool audioEnded = true;
};

MovieFile::MovieFile(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
MovieFile::~MovieFile() = default;

std::unique_ptr<MovieFile> MovieFile::Open(const std::string& path)
{
    if (!LoadFfmpeg())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->format = Ff().avformat_alloc_context();
    if (!impl->format)
        return nullptr;
    AVDictionary* options = nullptr;
    // Given as options, the two lists also bind what FFmpeg opens on the movie's behalf while
    // reading it.
    Ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Ff().av_dict_set(&options, "format_whitelist", kFormats, 0);
    // On failure FFmpeg frees the format context and nulls the pointer, so Impl's destructor finds
    // nothing to close. The dictionary may come back with unused entries and is freed either way.
    const int opened = Ff().avformat_open_input(&impl->format, path.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    std::unique_ptr<MovieFile> movie(new MovieFile(std::move(impl)));
    return movie->Setup() ? std::move(movie) : nullptr;
}

// Like Open, but FFmpeg reads through the Impl's callbacks in place of a file.
std::unique_ptr<MovieFile> MovieFile::OpenMemory(std::string_view bytes)
{
    if (!LoadFfmpeg())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->memory = bytes;
    auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(kMemoryBufferBytes));
    if (!buffer)
        return nullptr;
    // The callbacks get the Impl's address, which stays the same when its unique_ptr is moved into
    // the MovieFile.
    impl->io = Ff().avio_alloc_context(
        buffer, kMemoryBufferBytes, 0, impl.get(), &Impl::ReadMemory, nullptr, &Impl::SeekMemory);
    impl->format = Ff().avformat_alloc_context();
    if (!impl->io || !impl->format) {
        // The buffer belongs to the I/O context only once that exists; before that it has to be
        // freed by hand.
        if (!impl->io)
            Ff().av_free(buffer);
        return nullptr;
    }
    impl->format->pb = impl->io;
    // Leaves the I/O context to us when the format context is closed; Impl's destructor frees it.
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    Ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Ff().av_dict_set(&options, "format_whitelist", kFormats, 0);
    const int opened = Ff().avformat_open_input(&impl->format, nullptr, nullptr, &options);
    Ff().av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    std::unique_ptr<MovieFile> movie(new MovieFile(std::move(impl)));
    return movie->Setup() ? std::move(movie) : nullptr;
}

// Opens a stream for its sound alone. failure stays kUnplayable on every early return except a
// server's refusal for lack of authorisation, and becomes kNone only at the very end.
std::unique_ptr<MovieFile> MovieFile::OpenSoundUrl(const std::string& url,
    const std::atomic<bool>* cancel, int timeoutSeconds, OpenFailure& failure)
{
    failure = OpenFailure::kUnplayable;
    if (!LoadFfmpeg())
        return nullptr;
    // Each scheme reaches only its own protocols: a redirect from a server never opens a file.
    const char* protocols = nullptr;
    if (url.starts_with("http:") || url.starts_with("https:"))
        protocols = "http,https,tcp,tls";
    else if (url.starts_with("file:"))
        protocols = "file";
    // Any other scheme ends here, before a connection is tried.
    if (!protocols)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->format = Ff().avformat_alloc_context();
    if (!impl->format)
        return nullptr;
    // FFmpeg polls this while it blocks, and a result of 1 makes the call give up. cancel may be
    // null; otherwise the flag must outlive the movie, since later reads poll it as well.
    impl->format->interrupt_callback.callback = [](void* flag) -> int {
        return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
    };
    impl->format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel);
    AVDictionary* options = nullptr;
    Ff().av_dict_set(&options, "protocol_whitelist", protocols, 0);
    Ff().av_dict_set(&options, "format_whitelist", kFormats, 0);
    // In microseconds: 5 seconds become 5000000. Widened before multiplying so that a long timeout
    // does not overflow.
    Ff().av_dict_set_int(&options, "rw_timeout", int64_t(timeoutSeconds) * 1000000, 0);
    const int opened = Ff().avformat_open_input(&impl->format, url.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    if (opened == AVERROR_HTTP_UNAUTHORIZED)
        failure = OpenFailure::kUnauthorized;
    if (opened < 0)
        return nullptr;
    std::unique_ptr<MovieFile> movie(new MovieFile(std::move(impl)));
    if (!movie->Setup(Streams::kSoundOnly) || !movie->HasSound())
        return nullptr;
    failure = OpenFailure::kNone;
    return movie;
}

// Finishes what the openers share and must succeed before ReadNext or Seek. One playable stream is
// enough.
bool MovieFile::Setup(Streams streams)
{
    Impl& s = *m_impl;
    if (Ff().avformat_find_stream_info(s.format, nullptr) < 0)
        return false;
    // One packet and one frame are allocated here and reused for the whole movie.
    s.packet = Ff().av_packet_alloc();
    s.frame = Ff().av_frame_alloc();
    if (!s.packet || !s.frame)
        return false;
    // FFmpeg gives the start in microseconds, so 500000 becomes 0.5 seconds; an unknown or
    // negative start counts as 0.
    if (s.format->start_time != AV_NOPTS_VALUE && s.format->start_time > 0)
        s.startSeconds = s.format->start_time / double(AV_TIME_BASE);
    if (streams == Streams::kAll)
        m_videoStream = Ff().av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A stream whose decoder cannot be opened counts as absent, so the other one can still play.
    if (m_videoStream >= 0 && !OpenVideo())
        m_videoStream = -1;
    m_audioStream = Ff().av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_audioStream >= 0 && !OpenAudio())
        m_audioStream = -1;
    if (m_videoStream < 0 && m_audioStream < 0)
        return false;
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
        m_duration = s.format->duration / double(AV_TIME_BASE);
    s.videoEnded = m_videoStream < 0;
    s.audioEnded = m_audioStream < 0;
    return true;
}

namespace {

// The caller owns the returned context. Null when there is no decoder for the format or it does
// not start.
AVCodecContext* OpenDecoder(AVStream& stream)
{
    const AVCodec* codec = Ff().avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    // The player's decoder thread is the only one: no threads of the codec's own.
    context->thread_count = 1;
    if (Ff().avcodec_parameters_to_context(context, stream.codecpar) < 0
        || Ff().avcodec_open2(context, codec, nullptr) < 0) {
        Ff().avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

} // namespace

bool MovieFile::OpenVideo()
{
    Impl& s = *m_impl;
    const AVCodecParameters& parameters = *s.format->streams[m_videoStream]->codecpar;
    // Checked before the decoder starts to allocate; ConvertPicture checks again because a frame
    // may differ from what the container declared.
    if (parameters.width <= 0 || parameters.height <= 0 || parameters.width > kMaxPictureSide
        || parameters.height > kMaxPictureSide)
        return false;
    s.video = OpenDecoder(*s.format->streams[m_videoStream]);
    return s.video != nullptr;
}

bool MovieFile::OpenAudio()
{
    Impl& s = *m_impl;
    const AVCodecParameters& parameters = *s.format->streams[m_audioStream]->codecpar;
    if (parameters.ch_layout.nb_channels <= 0 || parameters.sample_rate <= 0)
        return false;
    s.audio = OpenDecoder(*s.format->streams[m_audioStream]);
    if (!s.audio)
        return false;
    // Sets the output layout for the whole movie: mono stays mono, and anything with more channels
    // is mixed to two. A rate from 8000 to 96000 is kept, so 44100 stays while 192000 is resampled
    // to the fallback.
    m_channels = parameters.ch_layout.nb_channels >= 2 ? 2 : 1;
    m_sampleRate = parameters.sample_rate >= 8000 && parameters.sample_rate <= 96000
        ? parameters.sample_rate
        : kFallbackSampleRate;
    return true;
}

// Fills the item from the current frame. False drops the frame, and ReadNext goes on to the next.
bool MovieFile::ConvertPicture(Item& item)
{
    Impl& s = *m_impl;
    const AVFrame& frame = *s.frame;
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxPictureSide
        || frame.height > kMaxPictureSide)
        return false;
    bool fullRange = false;
    const AVPixelFormat source
        = FullRangeEquivalent(static_cast<AVPixelFormat>(frame.format), fullRange);
    // Reuses the scaler while size and format stay the same and replaces it otherwise, so the
    // result must be stored back. Source and target size are equal: only the pixel format changes.
    s.scaler = Ff().sws_getCachedContext(s.scaler, frame.width, frame.height, source, frame.width,
        frame.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return false;
    if (fullRange) {
        // The first range flag, 1, marks the source as full range; without it black and white
        // would be stretched too far. Brightness 0 and 1 << 16, which is 1.0 in fixed point, leave
        // the picture otherwise unchanged.
        const int* coefficients = Ff().sws_getCoefficients(SWS_CS_DEFAULT);
        Ff().sws_setColorspaceDetails(
            s.scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    item.kind = Item::Kind::kPicture;
    item.width = frame.width;
    item.height = frame.height;
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 needs 15 and gets 16.
    item.stride = (frame.width * 3 + 3) & ~3;
    // The scaler's vector code may write a little past the last row; the room stays allocated.
    const size_t pictureBytes = size_t(item.stride) * size_t(frame.height);
    item.bytes.resize(pictureBytes + kScalerSlack);
    uint8_t* rows[4] = { item.bytes.data(), nullptr, nullptr, nullptr };
    const int strides[4] = { item.stride, 0, 0, 0 };
    if (Ff().sws_scale(s.scaler, frame.data, frame.linesize, 0, frame.height, rows, strides)
        != frame.height)
        return false;
    item.bytes.resize(pictureBytes);
    const double time = s.FrameTime(frame, m_videoStream);
    item.time = time >= 0.0 ? time : s.lastPictureTime;
    s.lastPictureTime = item.time;
    return true;
}

// Converts the current frame to interleaved 16-bit samples in the movie's channel count and rate.
// False drops the frame.
bool MovieFile::ConvertSound(Item& item)
{
    Impl& s = *m_impl;
    AVFrame& frame = *s.frame;
    // The rate is bounded before it is multiplied: 768000 * 10 still fits an int.
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || frame.sample_rate > kMaxSourceSampleRate
        || frame.ch_layout.nb_channels <= 0
        || frame.nb_samples > frame.sample_rate * kMaxSoundBlockSeconds)
        return false;
    // A stream may change its layout, format or rate midway, and the resampler is then rebuilt for
    // the new input while the output stays as it was.
    if (!s.resampler || frame.format != s.resamplerFormat || frame.sample_rate != s.resamplerRate
        || Ff().av_channel_layout_compare(&frame.ch_layout, &s.resamplerLayout) != 0) {
        Ff().swr_free(&s.resampler);
        AVChannelLayout outLayout {};
        Ff().av_channel_layout_default(&outLayout, m_channels);
        const int made = Ff().swr_alloc_set_opts2(&s.resampler, &outLayout, AV_SAMPLE_FMT_S16,
            m_sampleRate, &frame.ch_layout, static_cast<AVSampleFormat>(frame.format),
            frame.sample_rate, 0, nullptr);
        Ff().av_channel_layout_uninit(&outLayout);
        if (made < 0 || Ff().swr_init(s.resampler) < 0) {
            // Leaves the pointer null, so the next frame tries to build the resampler again.
            Ff().swr_free(&s.resampler);
            return false;
        }
        Ff().av_channel_layout_uninit(&s.resamplerLayout);
        Ff().av_channel_layout_copy(&s.resamplerLayout, &frame.ch_layout);
        s.resamplerFormat = frame.format;
        s.resamplerRate = frame.sample_rate;
    }
    // An upper bound per channel that includes samples the resampler still holds. The buffer is
    // made that large and then cut to what was really converted.
    const int capacity = Ff().swr_get_out_samples(s.resampler, frame.nb_samples);
    if (capacity <= 0 || capacity > m_sampleRate * kMaxSoundBlockSeconds)
        return false;
    item.kind = Item::Kind::kSound;
    item.bytes.resize(size_t(capacity) * size_t(m_channels) * 2);
    // Interleaved output has a single plane; the input may have one for each channel, hence
    // extended_data.
    uint8_t* out = item.bytes.data();
    const int converted = Ff().swr_convert(s.resampler, &out, capacity,
        const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0)
        return false;
    item.bytes.resize(size_t(converted) * size_t(m_channels) * 2);
    const double time = s.FrameTime(frame, m_audioStream);
    item.time = time >= 0.0 ? time : s.nextSoundTime;
    // 1024 samples at 48000 starting at 2.0 seconds put the next block at about 2.0213.
    s.nextSoundTime = item.time + double(converted) / m_sampleRate;
    return true;
}

// Gives one picture or sound block per call, false when the movie has no more. Video is drained
// before audio, so items of the two kinds need not come in time order.
bool MovieFile::ReadNext(Item& item)
{
    Impl& s = *m_impl;
    for (;;) {
        // What the decoders already hold comes first; only then is the next packet read.
        for (AVCodecContext* decoder : { s.video, s.audio }) {
            if (!decoder)
                continue;
            bool& ended = decoder == s.video ? s.videoEnded : s.audioEnded;
            while (!ended) {
                const int received = Ff().avcodec_receive_frame(decoder, s.frame);
                // The decoder needs more input; the other one gets its turn, then a packet is
                // read.
                if (received == AVERROR(EAGAIN))
                    break;
                if (received < 0) {
                    // An error in the middle of the movie only waits for later packets. Once the
                    // input has ended the same error ends the stream, or the loop would never
                    // finish.
                    ended = received == AVERROR_EOF || s.inputEnded;
                    if (!ended)
                        break;
                    continue;
                }
                const bool converted
                    = decoder == s.video ? ConvertPicture(item) : ConvertSound(item);
                // The item holds its own copy by now, so the frame is released for reuse whether
                // or not the conversion worked.
                Ff().av_frame_unref(s.frame);
                if (!converted)
                    continue;
                // After a seek the decoders start at a key frame before the target.
                const double end = item.kind == Item::Kind::kSound
                    ? item.time + double(item.bytes.size()) / (2.0 * m_channels * m_sampleRate)
                    : item.time + 0.001;
                // With a target of 2.0, a picture at 1.96 is dropped while one at exactly 2.0 ends
                // at 2.001 and is kept. A sound block that reaches past the target is kept whole.
                if (end <= m_seekTarget)
                    continue;
                return true;
            }
        }
        if (s.videoEnded && s.audioEnded)
            return false;
        // The decoders were already drained above after the end of input, so nothing more can
        // come.
        if (s.inputEnded)
            return false;
        const int read = Ff().av_read_frame(s.format, s.packet);
        // A read error is treated like the end of the file. The null packets make the decoders
        // hand out the frames they still hold, which the next round collects.
        if (read < 0) {
            s.inputEnded = true;
            if (s.video)
                Ff().avcodec_send_packet(s.video, nullptr);
            if (s.audio)
                Ff().avcodec_send_packet(s.audio, nullptr);
            continue;
        }
        // Packets of other streams are passed over. Both decoders have just been drained, so they
        // have room, and a packet they refuse is skipped.
        if (s.packet->stream_index == m_videoStream)
            Ff().avcodec_send_packet(s.video, s.packet);
        else if (s.packet->stream_index == m_audioStream)
            Ff().avcodec_send_packet(s.audio, s.packet);
        Ff().av_packet_unref(s.packet);
    }
}

// Moves to the given time, counted from the movie's start; negative values mean 0. When both
// attempts fail, the decoders and running times stay as they were.
bool MovieFile::Seek(double seconds)
{
    Impl& s = *m_impl;
    seconds = std::max(seconds, 0.0);
    // With a start of 0.5, second 10 becomes 10500000 in FFmpeg's microseconds.
    const auto stamp = static_cast<int64_t>((seconds + s.startSeconds) * AV_TIME_BASE);
    // The first try lands at or before the time, so decoding can run up to it; the second accepts
    // any position the container can reach.
    if (Ff().av_seek_frame(s.format, -1, stamp, AVSEEK_FLAG_BACKWARD) < 0
        && Ff().avformat_seek_file(s.format, -1, INT64_MIN, stamp, INT64_MAX, 0) < 0)
        return false;
    // Discards frames from the old place and ends the draining begun at the end of the input, so a
    // movie that has finished can play again.
    if (s.video)
        Ff().avcodec_flush_buffers(s.video);
    if (s.audio)
        Ff().avcodec_flush_buffers(s.audio);
    s.inputEnded = false;
    s.videoEnded = m_videoStream < 0;
    s.audioEnded = m_audioStream < 0;
    // Frames without a timestamp after the seek count on from the target.
    s.lastPictureTime = seconds;
    s.nextSoundTime = seconds;
    m_seekTarget = seconds;
    return true;
}

} // namespace orbisk
