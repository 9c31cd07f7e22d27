#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class ByteInput;
class SoundBuffer3D;
class SoundDevice;

// Plays a Standard MIDI File through a General MIDI software synthesizer into a streamed voice of
// a SoundDevice: the sequencer device that MIDI sources open, start, pause, resume and poll. The
// voice is heard everywhere alike (not placed in the world). The synthesizer renders only as far
// ahead as the voice's queue holds, so Update must run every pass.
// Browser thread; the device must outlive it.
class MidiSequencer {
public:
    enum class OpenError { None, NoSynthesizer, BadFile };

    // The General MIDI sound bank the synthesizer plays.
    static constexpr const char* kSoundFontPath = "/usr/share/sounds/sf2/default-GM.sf2";

    // Reads the whole file, or all of song. Null, with the reason in error, when it is not a
    // readable MIDI file (BadFile) or no synthesizer or voice can be had (NoSynthesizer).
    static std::unique_ptr<MidiSequencer> Open(
        SoundDevice& device, const char* path, OpenError* error = nullptr);
    static std::unique_ptr<MidiSequencer> Open(
        SoundDevice& device, ByteInput& song, OpenError* error = nullptr);
    ~MidiSequencer();
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;

    // Starts the song from its beginning; false when the synthesizer refuses it.
    bool PlayFromStart();
    // Holds the song where it is; Resume goes on from there (or starts it when it never played).
    void Pause();
    void Resume();

    // The song's length from its tempo map.
    uint32_t GetLengthMs() const { return m_lengthMs; }
    // The time heard so far: the length exactly once the song has been heard to its end.
    uint32_t GetPositionMs() const;
    // Renders ahead into the voice's free blocks and keeps the voice running.
    void Update();
    // The voice's volume in hundredths of a decibel, -10000 (silence) to 0.
    void SetVolume(int32_t volume);

private:
    struct Synth;

    MidiSequencer(std::vector<uint8_t> file, uint32_t lengthMs);
    bool StartPlayer();
    uint64_t SongFrames() const;

    std::vector<uint8_t> m_file;
    uint32_t m_lengthMs;
    int m_sampleRate = 44100;
    std::unique_ptr<Synth> m_synth;
    std::unique_ptr<SoundBuffer3D> m_voice;
    std::vector<int16_t> m_block;
    uint64_t m_renderedFrames = 0;
    bool m_started = false;
    bool m_paused = false;
};

} // namespace orbisk
