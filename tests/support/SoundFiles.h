#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Sound files written by the tests themselves: RIFF WAVE files chunk by chunk, tones, and
// Standard MIDI Files event by event.
namespace orbisk::test {

inline void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

inline void PutBe(std::string& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// One RIFF chunk; an odd length gets its pad byte unless told otherwise.
inline std::string Chunk(std::string_view id, std::string_view body, bool pad = true)
{
    std::string out(id);
    PutLe(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
    if (pad && body.size() % 2 == 1)
        out += '\0';
    return out;
}

struct FmtSpec {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    // Derived from the others when 0 or negative.
    int64_t avgBytes = -1;
    int32_t blockAlign = -1;
    // 16 or 18 (with the extra size), or anything for broken files.
    uint32_t length = 16;
};

inline std::string FmtChunk(const FmtSpec& spec)
{
    const uint16_t align = spec.blockAlign >= 0
        ? static_cast<uint16_t>(spec.blockAlign)
        : static_cast<uint16_t>(spec.channels * spec.bits / 8);
    const uint32_t avg
        = spec.avgBytes >= 0 ? static_cast<uint32_t>(spec.avgBytes) : spec.rate * align;
    std::string body;
    PutLe(body, spec.tag, 2);
    PutLe(body, spec.channels, 2);
    PutLe(body, spec.rate, 4);
    PutLe(body, avg, 4);
    PutLe(body, align, 2);
    PutLe(body, spec.bits, 2);
    PutLe(body, 0, 2);
    body.resize(spec.length, '\0');
    return Chunk("fmt ", body);
}

inline std::string Riff(std::initializer_list<std::string> chunks)
{
    std::string body = "WAVE";
    for (const std::string& chunk : chunks)
        body += chunk;
    return Chunk("RIFF", body);
}

// Samples of a sine tone, every channel alike, amplitude 0..1 of full scale.
inline std::string ToneSamples(
    const FmtSpec& spec, double seconds, double hz, double amplitude = 0.5)
{
    const auto frames = static_cast<int64_t>(seconds * spec.rate);
    std::string out;
    for (int64_t i = 0; i < frames; ++i) {
        const double value
            = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / spec.rate);
        for (int c = 0; c < spec.channels; ++c) {
            if (spec.bits == 8)
                out += static_cast<char>(static_cast<uint8_t>(128 + std::lround(value * 127)));
            else
                PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767))),
                    2);
        }
    }
    return out;
}

inline std::string ToneWav(const FmtSpec& spec, double seconds, double hz, double amplitude = 0.5)
{
    return Riff({ FmtChunk(spec), Chunk("data", ToneSamples(spec, seconds, hz, amplitude)) });
}

// A MIDI track's events, each after its delta time in ticks.
class MidiTrack {
public:
    MidiTrack& Delta(uint32_t ticks)
    {
        char bytes[4];
        int count = 0;
        bytes[count++] = static_cast<char>(ticks & 0x7F);
        while (ticks >>= 7)
            bytes[count++] = static_cast<char>(0x80 | (ticks & 0x7F));
        while (count > 0)
            m_bytes += bytes[--count];
        return *this;
    }
    MidiTrack& Bytes(std::initializer_list<int> bytes)
    {
        for (int byte : bytes)
            m_bytes += static_cast<char>(byte);
        return *this;
    }
    MidiTrack& Tempo(uint32_t ticks, uint32_t microsPerQuarter)
    {
        Delta(ticks).Bytes({ 0xFF, 0x51, 0x03 });
        PutBe(m_bytes, microsPerQuarter, 3);
        return *this;
    }
    MidiTrack& Program(uint32_t ticks, int channel, int program)
    {
        return Delta(ticks).Bytes({ 0xC0 | channel, program });
    }
    MidiTrack& NoteOn(uint32_t ticks, int channel, int key, int velocity = 100)
    {
        return Delta(ticks).Bytes({ 0x90 | channel, key, velocity });
    }
    MidiTrack& NoteOff(uint32_t ticks, int channel, int key)
    {
        return Delta(ticks).Bytes({ 0x80 | channel, key, 0 });
    }
    MidiTrack& End(uint32_t ticks = 0) { return Delta(ticks).Bytes({ 0xFF, 0x2F, 0x00 }); }

    std::string Chunk() const
    {
        std::string out = "MTrk";
        PutBe(out, static_cast<uint32_t>(m_bytes.size()), 4);
        return out + m_bytes;
    }

private:
    std::string m_bytes;
};

inline std::string MidiFile(int format, int division, std::initializer_list<MidiTrack> tracks)
{
    std::string out = "MThd";
    PutBe(out, 6, 4);
    PutBe(out, static_cast<uint32_t>(format), 2);
    PutBe(out, static_cast<uint32_t>(tracks.size()), 2);
    PutBe(out, static_cast<uint32_t>(division), 2);
    for (const MidiTrack& track : tracks)
        out += track.Chunk();
    return out;
}

// A two-second song: 96 ticks a quarter, one second at 120 beats per minute, then a faster
// tempo for the second second; a piano chord held throughout.
inline std::string TwoSecondSong()
{
    MidiTrack tempo;
    tempo.Tempo(0, 500000).Tempo(192, 250000).End(384);
    MidiTrack notes;
    notes.Program(0, 0, 0).NoteOn(0, 0, 60).NoteOn(0, 0, 64).NoteOn(0, 0, 67);
    notes.NoteOff(576, 0, 60).NoteOff(0, 0, 64).NoteOff(0, 0, 67).End();
    return MidiFile(1, 96, { tempo, notes });
}

} // namespace orbisk::test
