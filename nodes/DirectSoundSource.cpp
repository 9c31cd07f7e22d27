/*
 * Drives one 3-D sound voice from the state that a sound source keeps: pitch, intensity,
 * audibility and spatialization. A derived class settles the format and blocks, then CreateBuffer
 * makes the voice and hands it that state; later changes go straight through to it. Streamed
 * voices are filled by StartStream and topped up by Update, both through ReadBlock, until
 * m_endState shows that the samples ran out.
 */
#include "nodes/DirectSoundSource.h"

#include "nodes/SoundListener3D.h"
#include "platform/sound/SoundDevice.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// In hundredths of a decibel, so -100 dB.
constexpr int32_t kSilentVolume = -10000;
constexpr double kMinFrequency = 100.0;
constexpr double kMaxFrequency = 100000.0;

} // namespace

DirectSoundSource::DirectSoundSource(bool loop, float pitch)
    : SoundSource(loop, pitch)
{
}

DirectSoundSource::~DirectSoundSource() = default;

bool DirectSoundSource::CreateBuffer()
{
    SoundListener3D* listener = SoundListener3D::GetInstance();
    SoundDevice* device = listener ? listener->GetDevice() : nullptr;
    if (!device)
        return false;
    // A single block holds the whole sound, and Update finds its end by asking whether the voice
    // still plays; any other count makes a queue, whose end EndReached works out.
    const SoundBuffer3D::Layout layout
        = m_blockCount == 1 ? SoundBuffer3D::Layout::Static : SoundBuffer3D::Layout::Streamed;
    m_buffer = SoundBuffer3D::Create(*device, m_format, layout, m_blockCount);
    if (!m_buffer)
        return false;
    // These may have been set while there was no voice to take them, so the stored values are
    // handed over now.
    m_buffer->SetFrequency(GetFrequency());
    m_buffer->SetSpatialize(m_spatialize);
    ApplyVolume();
    return true;
}

uint32_t DirectSoundSource::GetFrequency() const
{
    // 22050 samples a second at pitch 1.5 give 33075; 44100 at pitch 3 give 132300, cut to 100000;
    // pitch 0 gives 100. The limits come before the cast because converting a double outside the
    // range of uint32_t is undefined.
    double frequency = std::trunc(static_cast<double>(m_format.samplesPerSec) * m_pitch);
    // A pitch that is not a number plays at the slowest rate, like one that is too small.
    if (!(frequency >= kMinFrequency))
        frequency = kMinFrequency;
    return static_cast<uint32_t>(std::min(frequency, kMaxFrequency));
}

void DirectSoundSource::ApplyVolume()
{
    if (!m_buffer)
        return;
    // The two flags are independent: a source that is both inaudible and disabled stays silent
    // until both are cleared.
    m_volume = m_inaudible || m_disabled ? kSilentVolume : VolumeForIntensity(m_intensity);
    m_buffer->SetVolume(m_volume);
}

void DirectSoundSource::FillNextBlock()
{
    m_scratch.resize(m_blockSize);
    const uint32_t bytes = ReadBlock(m_scratch.data(), m_blockSize);
    if (bytes > 0)
        m_buffer->QueueBlock(m_scratch.data(), bytes);
}

void DirectSoundSource::StartStream()
{
    m_buffer->Stop();
    // Cleared before the loop, which would otherwise queue nothing when a stream that had run out
    // is started again.
    m_endState = 0;
    for (int free = m_buffer->ReclaimPlayedBlocks(); free > 0 && m_endState == 0; --free)
        FillNextBlock();
    m_buffer->SetFrequency(GetFrequency());
    m_buffer->PlayStream();
}

void DirectSoundSource::Play(double offset)
{
    // Only marks the source so that Update tends it; the voice is not started here.
    if (m_buffer)
        m_playing = true;
}

void DirectSoundSource::Stop()
{
    if (!m_buffer)
        return;
    m_buffer->Stop();
    m_playing = false;
}

bool DirectSoundSource::EndReached()
{
    if (m_endState == 0)
        return false;
    // Running out of samples is not yet the end: the queued blocks must still be heard. Played
    // ones are reclaimed first so that they no longer count.
    m_buffer->ReclaimPlayedBlocks();
    return m_buffer->GetQueuedBlocks() == 0;
}

void DirectSoundSource::Update()
{
    if (!m_buffer || !m_playing)
        return;
    const bool streamed = m_buffer->GetLayout() == SoundBuffer3D::Layout::Streamed;
    if (!m_loop) {
        if (streamed ? EndReached() : !m_buffer->IsPlaying())
            Stop();
    }
    if (m_playing && streamed) {
        for (int free = m_buffer->ReclaimPlayedBlocks(); free > 0 && m_endState == 0; --free)
            FillNextBlock();
        // A late pass let the queue run dry: go on with what was queued since.
        if (m_buffer->GetQueuedBlocks() > 0)
            m_buffer->PlayStream();
    }
}

void DirectSoundSource::MakeInaudible()
{
    if (m_inaudible)
        return;
    m_inaudible = true;
    ApplyVolume();
}

void DirectSoundSource::MakeAudible()
{
    if (!m_inaudible)
        return;
    m_inaudible = false;
    ApplyVolume();
}

void DirectSoundSource::Enable()
{
    if (!m_disabled)
        return;
    m_disabled = false;
    ApplyVolume();
}

void DirectSoundSource::Disable()
{
    if (m_disabled)
        return;
    m_disabled = true;
    ApplyVolume();
}

bool DirectSoundSource::GetPosition(Vec3f& position) const
{
    if (!m_buffer)
        return false;
    float values[3];
    m_buffer->GetPosition(values);
    position = Vec3f(values);
    return true;
}

bool DirectSoundSource::GetMaxDistance(float& distance) const
{
    if (!m_buffer)
        return false;
    distance = m_buffer->GetMaxDistance();
    return true;
}

void DirectSoundSource::SetPitch(float pitch)
{
    m_pitch = pitch;
    if (m_buffer)
        m_buffer->SetFrequency(GetFrequency());
}

void DirectSoundSource::SetPosition(const Vec3f& position)
{
    if (m_buffer)
        m_buffer->SetPosition(position.x, position.y, position.z);
}

void DirectSoundSource::SetRanges(
    float minBack, float minFront, float maxBack, float maxFront, float intensity)
{
    if (intensity != m_intensity) {
        m_intensity = ClampIntensity(intensity);
        ApplyVolume();
    }
    // Minimum radii 1 and 3 give a minimum distance of 2; maximum radii 10 and 30 give 20.
    if (m_buffer)
        m_buffer->SetDistances((minBack + minFront) * 0.5f, (maxBack + maxFront) * 0.5f);
}

void DirectSoundSource::SetSpatialize(bool spatialize)
{
    m_spatialize = spatialize;
    if (m_buffer)
        m_buffer->SetSpatialize(spatialize);
}

} // namespace orbisk
