#pragma once

#include "nodes/SoundSource.h"
#include "platform/sound/SoundBuffer3D.h"
#include "platform/sound/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

// A source that plays PCM through a 3-D voice of the listener's sound device: one static block
// for short sounds, or blocks streamed in turn and refilled as they finish. It turns the
// intensity into the voice's volume, the pitch into its frequency and the ranges into its
// distances. The WAV file and PCM stream sources provide the samples.
// Browser thread.
class DirectSoundSource : public SoundSource {
public:
    ~DirectSoundSource() override;

    void Play(double offset) override;
    void Stop() override;
    void Update() override;
    void MakeInaudible() override;
    void MakeAudible() override;
    void Enable() override;
    void Disable() override;
    bool IsSpatialized() const override { return m_spatialize; }
    bool GetPosition(Vec3f& position) const override;
    bool GetMaxDistance(float& distance) const override;
    void SetPitch(float pitch) override;
    void SetPosition(const Vec3f& position) override;
    // The minimum distance is the mean of the two minimum radii, the maximum distance the mean
    // of the two maximum radii: sounds are spheres.
    void SetRanges(
        float minBack, float minFront, float maxBack, float maxFront, float intensity) override;
    void SetSpatialize(bool spatialize) override;

    bool HasBuffer() const { return m_buffer != nullptr; }
    int GetBlockCount() const { return m_blockCount; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    // What was last given to the voice: hundredths of a decibel, and sample frames a second.
    int32_t GetVolume() const { return m_volume; }
    uint32_t GetFrequency() const;

protected:
    DirectSoundSource(bool loop, float pitch);

    // Makes the voice for the format and blocks chosen; false without a device or voice.
    bool CreateBuffer();
    // Queues the next block of a streamed voice; nothing when ReadBlock gives nothing.
    void FillNextBlock();
    // The next block's samples, up to size bytes; answers how many to queue.
    virtual uint32_t ReadBlock(uint8_t* out, uint32_t size) = 0;
    // Queues a block into every free place of a streamed voice and starts it.
    void StartStream();
    void ApplyVolume();

    std::unique_ptr<SoundBuffer3D> m_buffer;
    WaveFormat m_format;
    int m_blockCount = 0;
    uint32_t m_blockSize = 0;
    // 1 once the samples ran out: the voice plays what it holds and stops.
    int m_endState = 0;

private:
    bool EndReached();

    bool m_spatialize = true;
    int32_t m_volume = 0;
    std::vector<uint8_t> m_scratch;
};

} // namespace orbisk
