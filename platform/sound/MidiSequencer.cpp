#include "platform/sound/MidiSequencer.h"

#include "platform/sound/MidiFile.h"
#include "platform/sound/SoundBuffer3D.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/WavFile.h"
#include "platform/sys/SharedLibraries.h"

#include <fluidsynth.h>

#include <algorithm>

namespace orbisk {

namespace {

// Frames rendered at a time, and how many such blocks the voice holds: about half a second at
// 44.1 kHz, more than the longest wait of the browser between two passes.
constexpr int kBlockFrames = 4096;
constexpr int kQueuedBlocks = 6;

// The synthesizer's functions used here. The library is loaded with the first song.
// clang-format off
#define ORBISK_FLUIDSYNTH_FUNCTIONS(X) \
    X(fluid_set_log_function) X(new_fluid_settings) X(delete_fluid_settings) \
    X(fluid_settings_setnum) X(fluid_settings_setstr) X(new_fluid_synth) X(delete_fluid_synth) \
    X(fluid_synth_sfload) X(fluid_synth_system_reset) X(fluid_synth_write_s16) \
    X(new_fluid_player) X(delete_fluid_player) X(fluid_player_add_mem) X(fluid_player_play)
// clang-format on

struct FluidSynth {
#define ORBISK_FLUIDSYNTH_POINTER(name) decltype(&::name) name = nullptr;
    ORBISK_FLUIDSYNTH_FUNCTIONS(ORBISK_FLUIDSYNTH_POINTER)
#undef ORBISK_FLUIDSYNTH_POINTER

    bool Load(SharedLibraries& library)
    {
        bool found = true;
#define ORBISK_FLUIDSYNTH_FIND(name) found = found && library.Find(name, #name);
        ORBISK_FLUIDSYNTH_FUNCTIONS(ORBISK_FLUIDSYNTH_FIND)
#undef ORBISK_FLUIDSYNTH_FIND
        if (!found)
            return false;
        // The synthesizer's own messages would go to stderr; a song that cannot be played is
        // reported by its node instead.
        for (int level : { FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG })
            fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }
};

const FluidSynth* LoadFluidSynth()
{
    return LoadFunctions<FluidSynth>(ORBISK_FLUIDSYNTH_LIBRARIES, "MIDI songs cannot be played");
}

// Only called once a synthesizer was made, so after LoadFluidSynth succeeded.
const FluidSynth& Fs()
{
    return *LoadFluidSynth();
}

} // namespace

struct MidiSequencer::Synth {
    ~Synth()
    {
        if (player)
            Fs().delete_fluid_player(player);
        if (synth)
            Fs().delete_fluid_synth(synth);
        if (settings)
            Fs().delete_fluid_settings(settings);
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
};

std::unique_ptr<MidiSequencer> MidiSequencer::Open(
    SoundDevice& device, const char* path, OpenError* error)
{
    if (std::unique_ptr<FileInput> input = FileInput::Open(path))
        return Open(device, *input, error);
    if (error)
        *error = OpenError::BadFile;
    return nullptr;
}

std::unique_ptr<MidiSequencer> MidiSequencer::Open(
    SoundDevice& device, ByteInput& song, OpenError* error)
{
    OpenError ignored;
    OpenError& reason = error ? *error : ignored;
    std::vector<uint8_t> file;
    const std::optional<uint32_t> length = ReadMidiFileLength(song, &file);
    if (!length) {
        reason = OpenError::BadFile;
        return nullptr;
    }

    std::unique_ptr<MidiSequencer> sequencer(new MidiSequencer(std::move(file), *length));
    sequencer->m_sampleRate = device.GetSampleRate();
    reason = OpenError::NoSynthesizer;

    if (!LoadFluidSynth())
        return nullptr;
    auto synth = std::make_unique<Synth>();
    synth->settings = Fs().new_fluid_settings();
    if (!synth->settings)
        return nullptr;
    Fs().fluid_settings_setnum(synth->settings, "synth.sample-rate", sequencer->m_sampleRate);
    // The player's clock follows the samples rendered, not the wall clock: it renders ahead.
    Fs().fluid_settings_setstr(synth->settings, "player.timing-source", "sample");
    synth->synth = Fs().new_fluid_synth(synth->settings);
    if (!synth->synth || Fs().fluid_synth_sfload(synth->synth, kSoundFontPath, 1) == FLUID_FAILED)
        return nullptr;
    sequencer->m_synth = std::move(synth);

    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = 2;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.samplesPerSec = static_cast<uint32_t>(sequencer->m_sampleRate);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    sequencer->m_voice
        = SoundBuffer3D::Create(device, format, SoundBuffer3D::Layout::Streamed, kQueuedBlocks);
    if (!sequencer->m_voice)
        return nullptr;
    // Heard as it is, wherever the listener stands.
    sequencer->m_voice->SetSpatialize(false);
    reason = OpenError::None;
    return sequencer;
}

void MidiSequencer::SetVolume(int32_t volume)
{
    m_voice->SetVolume(volume);
}

MidiSequencer::MidiSequencer(std::vector<uint8_t> file, uint32_t lengthMs)
    : m_file(std::move(file))
    , m_lengthMs(lengthMs)
    , m_block(kBlockFrames * 2)
{
}

MidiSequencer::~MidiSequencer() = default;

bool MidiSequencer::StartPlayer()
{
    // A new player starts the song from its first tick; the synthesizer forgets the old notes.
    if (m_synth->player) {
        Fs().delete_fluid_player(m_synth->player);
        m_synth->player = nullptr;
    }
    Fs().fluid_synth_system_reset(m_synth->synth);
    m_synth->player = Fs().new_fluid_player(m_synth->synth);
    return m_synth->player
        && Fs().fluid_player_add_mem(m_synth->player, m_file.data(), m_file.size()) == FLUID_OK
        && Fs().fluid_player_play(m_synth->player) == FLUID_OK;
}

uint64_t MidiSequencer::SongFrames() const
{
    return static_cast<uint64_t>(m_lengthMs) * static_cast<uint64_t>(m_sampleRate) / 1000;
}

bool MidiSequencer::PlayFromStart()
{
    m_voice->Stop();
    m_started = false;
    m_renderedFrames = 0;
    if (!StartPlayer())
        return false;
    m_started = true;
    m_paused = false;
    Update();
    return true;
}

void MidiSequencer::Pause()
{
    if (m_paused)
        return;
    m_paused = true;
    m_voice->Pause();
}

void MidiSequencer::Resume()
{
    if (!m_paused && m_started)
        return;
    m_paused = false;
    if (!m_started) {
        PlayFromStart();
        return;
    }
    Update();
}

uint32_t MidiSequencer::GetPositionMs() const
{
    if (!m_started)
        return 0;
    if (m_renderedFrames >= SongFrames() && m_voice->GetQueuedBlocks() == 0)
        return m_lengthMs;
    const uint64_t millis = m_voice->GetPlayedFrames() * 1000 / static_cast<uint64_t>(m_sampleRate);
    // Only the end itself answers the length, so that a poll never ends the song early.
    return m_lengthMs == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(millis, m_lengthMs - 1));
}

void MidiSequencer::Update()
{
    if (!m_started)
        return;
    int free = m_voice->ReclaimPlayedBlocks();
    if (m_paused)
        return;
    // The song ends at the length of its tempo map; the synthesizer's own end waits for the
    // last notes and their reverberation to die away.
    while (free > 0 && m_renderedFrames < SongFrames()) {
        const int frames
            = static_cast<int>(std::min<uint64_t>(kBlockFrames, SongFrames() - m_renderedFrames));
        Fs().fluid_synth_write_s16(
            m_synth->synth, frames, m_block.data(), 0, 2, m_block.data(), 1, 2);
        if (!m_voice->QueueBlock(m_block.data(), static_cast<uint32_t>(frames) * 4))
            break;
        m_renderedFrames += static_cast<uint64_t>(frames);
        --free;
    }
    m_voice->PlayStream();
}

} // namespace orbisk
