/*
 * Plays a song through a sequencer that exists only from Play to Stop. The constructors read just
 * the length; Play opens the song, and Update must then be called regularly to render it and to
 * notice its end. Two separate flags, inaudible and disabled, silence the song, and it resumes
 * only when both are clear. A paused song still counts as playing.
 */
#include "nodes/MidiSource.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "nodes/SoundListener3D.h"
#include "platform/sound/MidiFile.h"
#include "platform/sound/MidiSequencer.h"
#include "platform/sound/WavFile.h"

namespace orbisk {

MidiSource::MidiSource(const char* path, bool loop, float pitch)
    : SoundSource(loop, pitch)
    , m_path(path ? path : "")
{
    // Known before the song is first played, for the duration its clip reports.
    if (const std::optional<uint32_t> length = ReadMidiFileLength(path))
        m_lengthMs = *length;
}

MidiSource::MidiSource(
    const char* name, std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop, float pitch)
    : SoundSource(loop, pitch)
    , m_path(name ? name : "")
    , m_bytes(std::move(bytes))
{
    // Without bytes the length stays -1, which GetDuration reports as unknown.
    if (!m_bytes)
        return;
    MemoryInput song(m_bytes->data(), m_bytes->size());
    if (const std::optional<uint32_t> length = ReadMidiFileLength(song))
        m_lengthMs = *length;
}

// Defined here because the unique_ptr needs the complete MidiSequencer type to delete it.
MidiSource::~MidiSource() = default;

void MidiSource::Play(double offset)
{
    // A paused song is still playing, so a second Play does not restart it.
    if (m_playing || (m_path.empty() && !m_bytes))
        return;
    SoundListener3D* listener = SoundListener3D::GetInstance();
    SoundDevice* device = listener ? listener->GetDevice() : nullptr;
    // Without a device the song is silent, like every other sound; there is nothing to report.
    if (!device)
        return;
    MidiSequencer::OpenError error = MidiSequencer::OpenError::None;
    if (m_bytes) {
        MemoryInput song(m_bytes->data(), m_bytes->size());
        m_sequencer = MidiSequencer::Open(*device, song, &error);
    } else
        m_sequencer = MidiSequencer::Open(*device, m_path.c_str(), &error);
    if (!m_sequencer) {
        // Other failures to open leave the song silent without a message.
        if (error == MidiSequencer::OpenError::BadFile)
            ReportError(SoundListener3D::GetCurrentBrowser(), {}, kSeverityWarning,
                kMsgCannotOpenLocalFile, { m_path });
        m_playing = false;
        return;
    }
    m_lengthMs = m_sequencer->GetLengthMs();
    // Set before the start, so the song begins at the right volume; SetRanges may have stored the
    // intensity before there was a sequencer.
    m_sequencer->SetVolume(VolumeForIntensity(m_intensity));
    // A silenced song starts when it is heard again.
    if (m_paused || m_inaudible || m_disabled) {
        // Resume acts only when both flags are set, so this state lets MakeAudible or Enable start
        // the song later.
        m_paused = true;
        m_playing = true;
        return;
    }
    if (!m_sequencer->PlayFromStart()) {
        m_sequencer.reset();
        m_playing = false;
        return;
    }
    m_playing = true;
    m_paused = false;
}

void MidiSource::Replay()
{
    // Update has already checked the sequencer. A failed restart ends the playing state.
    m_playing = m_sequencer->PlayFromStart();
}

void MidiSource::Update()
{
    if (!m_playing || !m_sequencer)
        return;
    m_sequencer->Update();
    // The end is an exact match: at 29999 of 30000 ms the song plays on.
    if (m_sequencer->GetPositionMs() != m_sequencer->GetLengthMs())
        return;
    if (m_loop)
        Replay();
    else
        Stop();
}

void MidiSource::Stop()
{
    if (!m_playing)
        return;
    // The next Play opens the song afresh; the length is kept, so the duration stays known.
    m_sequencer.reset();
    m_playing = false;
}

void MidiSource::Pause()
{
    if (m_paused || !m_playing)
        return;
    m_sequencer->Pause();
    m_paused = true;
}

void MidiSource::Resume()
{
    if (!m_paused || !m_playing)
        return;
    m_sequencer->Resume();
    m_paused = false;
}

void MidiSource::MakeInaudible()
{
    m_inaudible = true;
    Pause();
}

void MidiSource::Disable()
{
    m_disabled = true;
    Pause();
}

void MidiSource::MakeAudible()
{
    m_inaudible = false;
    // If both flags were set, clearing one leaves the song paused and clearing the other resumes
    // it.
    if (!m_disabled)
        Resume();
}

void MidiSource::Enable()
{
    m_disabled = false;
    if (!m_inaudible)
        Resume();
}

void MidiSource::SetRanges(float, float, float, float, float intensity)
{
    // Kept even without a sequencer, for the next Play; the four distances have no effect.
    m_intensity = ClampIntensity(intensity);
    if (m_sequencer)
        m_sequencer->SetVolume(VolumeForIntensity(m_intensity));
}

double MidiSource::GetDuration() const
{
    // Milliseconds become seconds, 2500 giving 2.5; the unknown length is handled apart, or it
    // would come out as -0.001.
    return m_lengthMs < 0 ? -1.0 : static_cast<double>(m_lengthMs) * 0.001;
}

} // namespace orbisk
