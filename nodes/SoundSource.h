#pragma once

#include "core/Vec3f.h"

#include <cstdint>

namespace orbisk {

// One piece of audio played for one Sound node: the base of the WAV file, PCM stream and MIDI
// sources. A source is registered with the 3-D sound listener for its whole life, under the
// browser that is current when it is made; the Sound drives it every pass and the listener
// decides every pass whether it is heard. The base does nothing but keep the flags.
// Browser thread.
class SoundSource {
public:
    virtual ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // Starts the sound at an offset in seconds from its beginning (sources that cannot seek
    // start at the beginning).
    virtual void Play(double offset) { }
    virtual void Stop() { }
    // The per-pass work: end detection, refilling, polling.
    virtual void Update() { }
    // Whether a stream may be fed more data now.
    virtual bool AcceptsData() { return true; }
    // The listener's decision.
    virtual void MakeInaudible() { }
    virtual void MakeAudible() { }
    // The Sound's decision while a Switch hides it.
    virtual void Enable() { }
    virtual void Disable() { }
    virtual bool IsSpatialized() const { return false; }
    // False when the source has no place in the world.
    virtual bool GetPosition(Vec3f& position) const { return false; }
    virtual bool GetMaxDistance(float& distance) const { return false; }
    virtual void SetLoop(bool loop) { m_loop = loop; }
    virtual void SetPitch(float pitch) { m_pitch = pitch; }
    // Sounds are spheres: the direction is taken and not used.
    virtual void SetDirection(const Vec3f& direction) { }
    virtual void SetPosition(const Vec3f& position) { }
    virtual void SetRanges(
        float minBack, float minFront, float maxBack, float maxFront, float intensity)
    {
    }
    virtual void SetSpatialize(bool spatialize) { }
    // Seconds; -1 when unknown.
    virtual double GetDuration() const { return -1.0; }

    bool IsPlaying() const { return m_playing; }
    bool IsInaudible() const { return m_inaudible; }
    bool IsDisabled() const { return m_disabled; }
    bool GetLoop() const { return m_loop; }
    float GetPitch() const { return m_pitch; }

protected:
    SoundSource(bool loop, float pitch);

    bool m_loop;
    float m_pitch;
    bool m_playing = false;
    bool m_inaudible = false;
    bool m_disabled = false;
    // Kept in 0..1.
    float m_intensity = 1.0f;
};

// An intensity as a voice's volume in hundredths of a decibel: every halving is 10 dB, 0 (or
// not a number) is silence.
int32_t VolumeForIntensity(float intensity);
// An intensity from a Sound kept in 0..1; one that is not a number is silence.
inline float ClampIntensity(float intensity)
{
    return intensity >= 0.0f ? (intensity < 1.0f ? intensity : 1.0f) : 0.0f;
}

} // namespace orbisk
