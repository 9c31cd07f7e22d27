#pragma once

#include "nodes/DirectSoundSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbisk {

// PCM pushed in pieces by a movie's sound track or a streamed clip, queued in memory and
// streamed through the voice. A stream of a known duration under two seconds plays from one
// static block, any other through eight blocks of a tenth of a second refilled from the queue;
// the voice starts once all can be filled. A stream that falls behind waits for its samples (a
// voice that ran dry starts again as at the start): it never plays silence between them, drops
// or repeats any. The feeder asks AcceptsData before it adds more: it is refused from 1 MiB
// queued until the queue falls below 512 KiB.
// Browser thread.
class PcmStreamSource : public DirectSoundSource {
public:
    enum State { kFailed = 0, kWaiting = 1, kReady = 2, kPlaying = 3, kEnding = 4 };

    static constexpr size_t kStopAcceptingBytes = 0x100000;
    static constexpr size_t kResumeAcceptingBytes = 0x80000;

    // duration: seconds, 0 when unknown.
    PcmStreamSource(double duration, bool loop, float pitch);
    ~PcmStreamSource() override;

    // Queues data in the format of the stream's first piece; a null format or null data is the
    // end of the stream. A first piece that is not playable PCM fails the source for good.
    void AddData(const WaveFormat* format, const void* data, uint32_t length);

    // The offset is ignored: a stream starts again once enough data is queued.
    void Play(double offset) override;
    void Update() override;
    bool AcceptsData() override;

    State GetState() const { return m_state; }
    size_t GetQueuedBytes() const { return m_queue.size() - m_queueStart; }

protected:
    uint32_t ReadBlock(uint8_t* out, uint32_t size) override;

private:
    void ChooseBlocks();
    // The bytes queued that starting waits for.
    size_t StartThreshold() const;
    void Start();
    size_t TakeQueued(uint8_t* out, size_t size);

    double m_duration;
    std::vector<uint8_t> m_queue;
    // Bytes before this were taken; moved down when the queue grows.
    size_t m_queueStart = 0;
    State m_state = kWaiting;
    bool m_accepting = true;
    bool m_endSignalled = false;
};

} // namespace orbisk
