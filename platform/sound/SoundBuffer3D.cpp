/*
 * Turns one OpenAL source and the buffers behind it into a voice that either plays one fixed block
 * or streams a queue of blocks. A fixed block goes in through SetStaticData and is then played by
 * PlayStatic; a stream is fed by calling ReclaimPlayedBlocks, QueueBlock and PlayStream in that
 * order, over and over. The head, the count and the frame sizes kept here mirror the source's own
 * queue, so both have to change together. Volume and frequency act at once, while position,
 * distances and spatialisation are only stored until the device calls Commit. The calls go to the
 * current OpenAL context, which the SoundDevice made.
 */
#include "platform/sound/SoundBuffer3D.h"

#include "platform/sound/SoundDevice.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// Any channel count but one is taken as stereo and any width but 8 bits as 16, so this relies on
// Create having turned away formats that IsPlayablePcm refuses.
ALenum AlFormat(const WaveFormat& format)
{
    if (format.channels == 1)
        return format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Rounds down to a multiple of blockAlign, as OpenAL refuses data that ends inside a frame: with 4
// bytes a frame, 1023 bytes become 1020. Less than one frame becomes 0, which the callers reject.
uint32_t WholeFrames(uint32_t bytes, const WaveFormat& format)
{
    return bytes - bytes % format.blockAlign;
}

} // namespace

std::unique_ptr<SoundBuffer3D> SoundBuffer3D::Create(
    SoundDevice& device, const WaveFormat& format, Layout layout, int blockCount)
{
    if (!IsPlayablePcm(format))
        return nullptr;
    // A stream gets at least two blocks, so that one can be refilled while another plays; a static
    // voice has one whatever was asked.
    blockCount = layout == Layout::Static ? 1 : std::max(blockCount, 2);
    std::unique_ptr<SoundBuffer3D> buffer(new SoundBuffer3D(device, format, layout, blockCount));
    if (!buffer->Init())
        return nullptr;
    return buffer;
}

// The empty parentheses zero both arrays. The destructor depends on it: a first buffer name of 0
// means that no buffers were made.
SoundBuffer3D::SoundBuffer3D(
    SoundDevice& device, const WaveFormat& format, Layout layout, int blockCount)
    : m_device(device)
    , m_format(format)
    , m_layout(layout)
    , m_blockCount(blockCount)
    , m_buffers(new uint32_t[blockCount]())
    , m_queuedFrames(new uint32_t[blockCount]())
{
}

// Makes the OpenAL objects, apart from the constructor because it can fail. On failure Create
// drops the object, and the destructor frees whatever was already made.
bool SoundBuffer3D::Init()
{
    // OpenAL keeps an error until it is read, so an old one is cleared here or it would be taken
    // for a failure of the next call.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_source = source;
    alGenBuffers(m_blockCount, m_buffers.get());
    if (alGetError() != AL_NO_ERROR) {
        // Keeps the destructor from deleting names that were not generated.
        std::fill_n(m_buffers.get(), m_blockCount, 0u);
        return false;
    }
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 1.0f);
    // Registered last, so the device's list holds only voices whose source and buffers exist.
    m_device.AddBuffer(this);
    return true;
}

SoundBuffer3D::~SoundBuffer3D()
{
    if (m_source) {
        alSourceStop(m_source);
        // Detaches the buffers first: OpenAL does not delete a buffer that a source still uses.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        m_device.RemoveBuffer(this);
    }
    if (m_buffers[0])
        alDeleteBuffers(m_blockCount, m_buffers.get());
}

bool SoundBuffer3D::SetStaticData(const void* data, uint32_t bytes)
{
    bytes = WholeFrames(bytes, m_format);
    if (m_layout != Layout::Static || bytes == 0)
        return false;
    // A buffer attached to a source cannot be refilled, so the voice is stopped and the buffer
    // taken off before the new samples go in.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alGetError();
    alBufferData(m_buffers[0], AlFormat(m_format), data, static_cast<ALsizei>(bytes),
        static_cast<ALsizei>(m_format.samplesPerSec));
    if (alGetError() != AL_NO_ERROR)
        return false;
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffers[0]));
    // For a static voice a count of 1 means that samples are loaded; PlayStatic does nothing
    // before that.
    m_queued = 1;
    m_queuedFrames[0] = bytes / m_format.blockAlign;
    return true;
}

void SoundBuffer3D::PlayStatic(bool loop, uint32_t byteOffset)
{
    if (m_layout != Layout::Static || m_queued == 0)
        return;
    alSourceStop(m_source);
    alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    // An offset given to a stopped voice is where the next play starts.
    const uint32_t frame = std::min(byteOffset / m_format.blockAlign, m_queuedFrames[0] - 1);
    // With 4 bytes a frame, byte offset 10 starts at frame 2. An offset past the end starts at the
    // last frame; the subtraction cannot wrap, since SetStaticData refuses an empty block.
    alSourcei(m_source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    alSourcePlay(m_source);
}

int SoundBuffer3D::ReclaimPlayedBlocks()
{
    if (m_layout != Layout::Streamed)
        return 0;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // Bounded by the count kept here, so the ring cannot go below empty.
    processed = std::min<ALint>(processed, m_queued);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        // The name handed back is not needed: OpenAL returns buffers in the order they were
        // queued, which is the order of the ring from m_head.
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_playedFrames += m_queuedFrames[m_head];
        m_head = (m_head + 1) % m_blockCount;
        --m_queued;
    }
    return m_blockCount - m_queued;
}

bool SoundBuffer3D::QueueBlock(const void* data, uint32_t bytes)
{
    bytes = WholeFrames(bytes, m_format);
    if (m_layout != Layout::Streamed || bytes == 0 || m_queued == m_blockCount)
        return false;
    // The first free slot follows the queued ones, wrapping round: with 6 blocks, head 4 and 3
    // queued, slots 4, 5 and 0 are taken and slot 1 is next.
    const int slot = (m_head + m_queued) % m_blockCount;
    ALuint buffer = m_buffers[slot];
    alGetError();
    alBufferData(buffer, AlFormat(m_format), data, static_cast<ALsizei>(bytes),
        static_cast<ALsizei>(m_format.samplesPerSec));
    alSourceQueueBuffers(m_source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return false;
    // Recorded only after OpenAL took the block, so a refused one leaves the ring unchanged.
    m_queuedFrames[slot] = bytes / m_format.blockAlign;
    ++m_queued;
    return true;
}

void SoundBuffer3D::PlayStream()
{
    if (m_layout != Layout::Streamed || m_queued == 0)
        return;
    // Playing a source that already plays would restart it from the front of its queue, hence the
    // test. After an underrun the source is stopped and counts everything in its queue as
    // processed, so finished blocks must be reclaimed before new ones are queued and played.
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(m_source);
}

void SoundBuffer3D::Stop()
{
    alSourceStop(m_source);
    if (m_layout == Layout::Streamed) {
        // Setting buffer 0 releases the whole queue, unplayed blocks included, so the ring and the
        // played count start again from zero. A static voice keeps its samples and can be played
        // again.
        alSourcei(m_source, AL_BUFFER, 0);
        m_head = 0;
        m_queued = 0;
        m_playedFrames = 0;
    }
}

void SoundBuffer3D::Pause()
{
    alSourcePause(m_source);
}

bool SoundBuffer3D::IsPlaying() const
{
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// The offset counts from the front of the source's queue, finished but unreclaimed blocks
// included. With blocks of 4096 frames and 100 frames of the second played, it is 4196; after
// reclaiming, 4096 are in m_playedFrames and the offset is 100, so the sum stays the same.
uint64_t SoundBuffer3D::GetPlayedFrames() const
{
    ALint offset = 0;
    if (m_queued > 0)
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    return m_playedFrames + static_cast<uint64_t>(std::max<ALint>(offset, 0));
}

void SoundBuffer3D::SetVolume(int32_t volume)
{
    volume = std::clamp<int32_t>(volume, -10000, 0);
    // 2000 units are 20 decibels, a factor of ten in amplitude: -2000 gives a gain of 0.1 and
    // -10000 gives 0.00001.
    alSourcef(m_source, AL_GAIN, static_cast<float>(std::pow(10.0, volume / 2000.0)));
}

void SoundBuffer3D::SetFrequency(uint32_t frequency)
{
    frequency = std::clamp<uint32_t>(frequency, 100, 100000);
    // OpenAL takes a ratio, not a rate: 22050 on a 44100 Hz format gives 0.5, half speed and an
    // octave lower.
    alSourcef(m_source, AL_PITCH,
        static_cast<float>(static_cast<double>(frequency) / m_format.samplesPerSec));
}

void SoundBuffer3D::SetPosition(float x, float y, float z)
{
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
    m_pending3D = true;
}

void SoundBuffer3D::GetPosition(float position[3]) const
{
    std::copy(m_position, m_position + 3, position);
}

void SoundBuffer3D::SetDistances(float minDistance, float maxDistance)
{
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    m_pending3D = true;
}

void SoundBuffer3D::SetSpatialize(bool spatialize)
{
    m_spatialize = spatialize;
    m_pending3D = true;
}

// Called for each registered voice by SoundDevice::CommitDeferred; the flag starts out true, so a
// new voice gets its defaults at the first commit.
void SoundBuffer3D::Commit()
{
    if (!m_pending3D)
        return;
    m_pending3D = false;
    // The library refuses negative distances and a maximum below the minimum; such ranges come
    // from worlds and must not leave stale settings behind.
    const float minDistance = std::isfinite(m_minDistance) ? std::max(m_minDistance, 0.0f) : 0.0f;
    float maxDistance = std::isfinite(m_maxDistance) ? m_maxDistance : 3.4e38f;
    // The minimum wins over a smaller maximum: 50 and 10 become 50 and 50, which leaves the sound
    // unattenuated at any distance.
    maxDistance = std::max(maxDistance, minDistance);
    alSourcef(m_source, AL_REFERENCE_DISTANCE, minDistance);
    alSourcef(m_source, AL_MAX_DISTANCE, maxDistance);
    if (m_device.HasSourceSpatialize()) {
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcei(m_source, AL_SOURCE_SPATIALIZE_SOFT, m_spatialize ? AL_TRUE : AL_FALSE);
    } else {
        // Without the switch an unspatialised sound sits at the listener.
        alSourcei(m_source, AL_SOURCE_RELATIVE, m_spatialize ? AL_FALSE : AL_TRUE);
    }
    // Mirrors z as SoundDevice does for the listener; the two must agree or front and back would
    // be swapped.
    const float position[3] = { m_position[0], m_position[1], -m_position[2] };
    // Relative to the listener, the origin is the listener's own place. Otherwise a position with
    // an infinite or NaN coordinate is skipped and the source keeps its previous one.
    if (!m_spatialize && !m_device.HasSourceSpatialize())
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    else if (std::all_of(position, position + 3, [](float v) { return std::isfinite(v); }))
        alSourcefv(m_source, AL_POSITION, position);
}

} // namespace orbisk
