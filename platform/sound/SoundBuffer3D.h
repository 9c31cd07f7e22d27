#pragma once

#include "platform/sound/WaveFormat.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class SoundDevice;

// One playing voice of a SoundDevice in PCM of one wave format: either one static block, played
// once or looped, or blocks streamed in turn (a queue that the owner refills as blocks finish).
// It carries a volume, a frequency and the 3-D settings (position, minimum and maximum distance,
// spatialised or not) of a sound in the world; the 3-D settings wait for the device's
// CommitDeferred. Distances follow the inverse-distance model, clamped to the two distances.
// Browser thread; the device must outlive it.
class SoundBuffer3D {
public:
    enum class Layout { Static, Streamed };

    // Null when the device refuses the voice or the format is not playable PCM. A streamed voice
    // queues at most blockCount blocks.
    static std::unique_ptr<SoundBuffer3D> Create(
        SoundDevice& device, const WaveFormat& format, Layout layout, int blockCount = 2);
    ~SoundBuffer3D();
    SoundBuffer3D(const SoundBuffer3D&) = delete;
    SoundBuffer3D& operator=(const SoundBuffer3D&) = delete;

    Layout GetLayout() const { return m_layout; }
    const WaveFormat& GetFormat() const { return m_format; }

    // Static voices: the block's samples (whole frames), replacing any earlier ones. Stops it.
    bool SetStaticData(const void* data, uint32_t bytes);
    // Static voices: plays from a byte offset (rounded down to a frame), looped or once.
    void PlayStatic(bool loop, uint32_t byteOffset);

    // Streamed voices: takes back the blocks that finished playing and answers how many blocks
    // may be queued now.
    int ReclaimPlayedBlocks();
    int GetQueuedBlocks() const { return m_queued; }
    // Streamed voices: queues a block behind the others (whole frames; false when the queue is
    // full or bytes is 0). Queue blocks, then Play; after an underrun Play resumes.
    bool QueueBlock(const void* data, uint32_t bytes);
    void PlayStream();

    // Stops and, for a streamed voice, drops every queued block.
    void Stop();
    // Holds a streamed voice where it is; PlayStream goes on from there.
    void Pause();
    // Started and not yet stopped, by Stop or by running out of samples.
    bool IsPlaying() const;
    // The samples played since the last PlayStream of a streamed voice, within its queue.
    uint64_t GetPlayedFrames() const;

    // Hundredths of a decibel, -10000 (silence) to 0.
    void SetVolume(int32_t volume);
    // Sample frames per second, 100 to 100000: the playback rate against the format's rate.
    void SetFrequency(uint32_t frequency);

    // Deferred 3-D settings, in the renderer's coordinates.
    void SetPosition(float x, float y, float z);
    void GetPosition(float position[3]) const;
    void SetDistances(float minDistance, float maxDistance);
    float GetMaxDistance() const { return m_maxDistance; }
    void SetSpatialize(bool spatialize);

private:
    friend class SoundDevice;

    SoundBuffer3D(SoundDevice& device, const WaveFormat& format, Layout layout, int blockCount);
    bool Init();
    void Commit();

    SoundDevice& m_device;
    WaveFormat m_format;
    Layout m_layout;
    int m_blockCount;
    uint32_t m_source = 0;
    // Static: one buffer. Streamed: the ring of buffers; m_queued of them from m_head are queued.
    std::unique_ptr<uint32_t[]> m_buffers;
    int m_head = 0;
    int m_queued = 0;
    std::unique_ptr<uint32_t[]> m_queuedFrames;
    uint64_t m_playedFrames = 0;
    float m_position[3] = { 0, 0, 0 };
    float m_minDistance = 1.0f;
    float m_maxDistance = 1e9f;
    bool m_spatialize = true;
    bool m_pending3D = true;
};

} // namespace orbisk
