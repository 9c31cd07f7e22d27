#include "tests/platform/media/MovieFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <memory>

namespace orbisk::test {

namespace {

struct Writer {
    ~Writer()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }

    bool Drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

} // namespace

int PictureLevel(int index, int count)
{
    return count > 1 ? index * 255 / (count - 1) : 0;
}

bool WriteMovie(const std::string& path, const MovieSpec& spec)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", path.c_str()) < 0)
        return false;
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (spec.pictures) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        w.video = avcodec_alloc_context3(codec);
        w.video->width = spec.width;
        w.video->height = spec.height;
        w.video->pix_fmt = AV_PIX_FMT_YUVJ420P;
        w.video->time_base = { 1, spec.framesPerSecond };
        w.video->flags |= AV_CODEC_FLAG_QSCALE;
        w.video->global_quality = FF_QP2LAMBDA * 2;
        if (avcodec_open2(w.video, codec, nullptr) < 0)
            return false;
        w.videoStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
    }
    if (spec.sound) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&w.audio->ch_layout, spec.channels);
        w.audio->time_base = { 1, spec.sampleRate };
        if (avcodec_open2(w.audio, codec, nullptr) < 0)
            return false;
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0
        || avformat_write_header(w.format, nullptr) < 0)
        return false;

    const int pictureCount = static_cast<int>(std::lround(spec.seconds * spec.framesPerSecond));
    const int blockSamples = spec.sampleRate / spec.framesPerSecond;
    const int64_t totalSamples = spec.sound ? std::llround(spec.seconds * spec.sampleRate) : 0;
    int64_t samplesWritten = 0;
    for (int index = 0; index < pictureCount || samplesWritten < totalSamples; ++index) {
        if (w.video && index < pictureCount) {
            av_frame_unref(w.frame);
            w.frame->format = w.video->pix_fmt;
            w.frame->width = spec.width;
            w.frame->height = spec.height;
            if (av_frame_get_buffer(w.frame, 0) < 0)
                return false;
            const int luma = PictureLevel(index, pictureCount);
            for (int y = 0; y < spec.height; ++y)
                std::fill_n(w.frame->data[0] + y * w.frame->linesize[0], spec.width, luma);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < (spec.height + 1) / 2; ++y)
                    std::fill_n(w.frame->data[plane] + y * w.frame->linesize[plane],
                        (spec.width + 1) / 2, 128);
            w.frame->pts = index;
            if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.videoStream))
                return false;
        }
        if (w.audio && samplesWritten < totalSamples) {
            const int count
                = static_cast<int>(std::min<int64_t>(blockSamples, totalSamples - samplesWritten));
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = spec.sampleRate;
            av_channel_layout_default(&w.frame->ch_layout, spec.channels);
            w.frame->nb_samples = count;
            if (av_frame_get_buffer(w.frame, 0) < 0)
                return false;
            auto* samples = reinterpret_cast<int16_t*>(w.frame->data[0]);
            for (int i = 0; i < count; ++i) {
                const double t = double(samplesWritten + i) / spec.sampleRate;
                const auto value = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
                for (int c = 0; c < spec.channels; ++c)
                    samples[i * spec.channels + c] = value;
            }
            w.frame->pts = samplesWritten;
            samplesWritten += count;
            if (avcodec_send_frame(w.audio, w.frame) < 0 || !w.Drain(w.audio, w.audioStream))
                return false;
        }
    }
    if (w.video && (avcodec_send_frame(w.video, nullptr) < 0 || !w.Drain(w.video, w.videoStream)))
        return false;
    if (w.audio && (avcodec_send_frame(w.audio, nullptr) < 0 || !w.Drain(w.audio, w.audioStream)))
        return false;
    return av_write_trailer(w.format) == 0;
}

} // namespace orbisk::test
