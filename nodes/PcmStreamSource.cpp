#include "nodes/PcmStreamSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbisk {

namespace {

// Durations below this play from one static block.
constexpr double kStaticBlockSeconds = 2.0;
// A streamed voice holds up to eight tenths of a second, refilled with whole blocks at every
// browser pass: it plays on through a pass that comes most of a second late (the first frames
// of a world, a loaded machine). Two quarter-second blocks ran dry when a pass came a quarter
// second late, as one did right after a movie started. A movie posts its sound further ahead of
// its clock than this (MoviePlayer::kSoundLead).
constexpr double kStreamBlockSeconds = 0.1;
constexpr int kStreamBlocks = 8;

} // namespace

PcmStreamSource::PcmStreamSource(double duration, bool loop, float pitch)
    : DirectSoundSource(loop, pitch)
    , m_duration(duration)
{
}

PcmStreamSource::~PcmStreamSource() = default;

void PcmStreamSource::AddData(const WaveFormat* format, const void* data, uint32_t length)
{
    if (!format || !data) {
        m_endSignalled = true;
        if (m_state == kPlaying)
            m_state = kEnding;
        return;
    }
    if (m_state == kFailed)
        return;
    if (m_state == kWaiting && GetQueuedBytes() == 0) {
        // The first piece decides the stream's format; later pieces' formats are not consulted.
        if (!IsPlayablePcm(*format)) {
            m_state = kFailed;
            m_playing = false;
            return;
        }
        m_format = *format;
    }
    if (m_queueStart > 0 && m_queue.size() + length > m_queue.capacity()) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueStart));
        m_queueStart = 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_queue.insert(m_queue.end(), bytes, bytes + length);
}

bool PcmStreamSource::AcceptsData()
{
    const size_t queued = GetQueuedBytes();
    m_accepting = m_accepting ? queued < kStopAcceptingBytes : queued < kResumeAcceptingBytes;
    return m_accepting;
}

size_t PcmStreamSource::TakeQueued(uint8_t* out, size_t size)
{
    const size_t bytes = std::min(size, GetQueuedBytes());
    std::memcpy(out, m_queue.data() + m_queueStart, bytes);
    m_queueStart += bytes;
    if (m_queueStart == m_queue.size()) {
        m_queue.clear();
        m_queueStart = 0;
    }
    return bytes;
}

void PcmStreamSource::ChooseBlocks()
{
    const uint32_t align = m_format.blockAlign;
    if (m_duration > 0.0 && m_duration < kStaticBlockSeconds) {
        m_blockCount = 1;
        const double bytes = std::trunc(m_duration * m_format.avgBytesPerSec);
        m_blockSize = std::max(static_cast<uint32_t>(bytes) / align * align, align);
    } else {
        m_blockCount = kStreamBlocks;
        const double bytes = std::trunc(kStreamBlockSeconds * m_format.avgBytesPerSec);
        m_blockSize = std::max(static_cast<uint32_t>(bytes) / align * align, align);
    }
}

size_t PcmStreamSource::StartThreshold() const
{
    // A stream whose end has come starts with whatever it has: a short one is heard too.
    if (m_endSignalled)
        return 1;
    // A streamed voice starts with all its blocks, so that the next ones can gather while they
    // play.
    return size_t(m_blockSize) * size_t(m_blockCount);
}

void PcmStreamSource::Start()
{
    m_endState = 0;
    if (m_blockCount == 1) {
        // The block is sized to the data queued.
        std::vector<uint8_t> samples(GetQueuedBytes());
        TakeQueued(samples.data(), samples.size());
        if (!m_buffer->SetStaticData(samples.data(), static_cast<uint32_t>(samples.size()))) {
            m_playing = false;
            return;
        }
        m_buffer->SetFrequency(GetFrequency());
        m_buffer->PlayStatic(m_loop, 0);
    } else {
        StartStream();
    }
    m_state = m_endSignalled ? kEnding : kPlaying;
}

void PcmStreamSource::Play(double offset)
{
    m_playing = true;
    if (m_state == kReady || m_state == kPlaying || m_state == kEnding) {
        if (m_buffer)
            m_buffer->Stop();
        m_state = kReady;
    }
}

uint32_t PcmStreamSource::ReadBlock(uint8_t* out, uint32_t size)
{
    // Silence between samples would delay the rest of the stream against its movie, so the
    // voice waits for whole blocks until the end: a voice that ran dry stands until all of its
    // blocks can be filled again, as at the start.
    if (m_state != kEnding) {
        const size_t wanted
            = m_buffer->GetQueuedBlocks() > 0 ? size : size_t(size) * size_t(m_blockCount);
        if (GetQueuedBytes() < wanted)
            return 0;
    }
    return static_cast<uint32_t>(TakeQueued(out, size));
}

void PcmStreamSource::Update()
{
    switch (m_state) {
    case kWaiting:
        if (GetQueuedBytes() > 0) {
            ChooseBlocks();
            if (CreateBuffer()) {
                m_state = kReady;
            } else {
                m_state = kFailed;
                m_playing = false;
            }
        } else if (m_endSignalled) {
            // The stream ended without a sample.
            m_playing = false;
        }
        break;
    case kReady:
        if (m_endSignalled && GetQueuedBytes() == 0)
            m_playing = false;
        else if (m_playing && GetQueuedBytes() >= StartThreshold())
            Start();
        break;
    case kPlaying:
        DirectSoundSource::Update();
        break;
    case kEnding:
        if (GetQueuedBytes() == 0)
            m_endState = 1;
        DirectSoundSource::Update();
        break;
    case kFailed:
        break;
    }
}

} // namespace orbisk
