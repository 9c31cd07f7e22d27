#pragma once

#include "nodes/SoundSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

class MidiSequencer;

// A MIDI file played by the sequencer of the sound layer. It is heard everywhere alike (not
// placed in the world, never cut off by distance); always starting at its beginning; paused
// while the listener or a Switch silences it and resumed where it was; its Sound's intensity sets
// its volume.
// Browser thread.
class MidiSource : public SoundSource {
public:
    MidiSource(const char* path, bool loop, float pitch);
    // The song's file in memory, named by name in messages.
    MidiSource(const char* name, std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop,
        float pitch);
    ~MidiSource() override;

    // Opens the sequencer and starts the song from its beginning; the offset is ignored.
    // Reports 10504 when the file cannot be read as a MIDI file.
    void Play(double offset) override;
    void Stop() override;
    // Keeps the sequencer rendering; at the song's end starts it again or stops.
    void Update() override;
    void MakeInaudible() override;
    void MakeAudible() override;
    void Enable() override;
    void Disable() override;
    // The length from the file's tempo map; -1 when the file is not a MIDI file.
    double GetDuration() const override;
    void SetRanges(
        float minBack, float minFront, float maxBack, float maxFront, float intensity) override;

    bool IsPaused() const { return m_paused; }

private:
    void Pause();
    void Resume();
    void Replay();

    std::string m_path;
    // The song when it has no file; read again at each start, as a file is.
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    std::unique_ptr<MidiSequencer> m_sequencer;
    int64_t m_lengthMs = -1;
    bool m_paused = false;
};

} // namespace orbisk
