// tindleblocks-sounds OUTDIR [--chime-for NAME.wav ...]: writes the TindleBlocks music
// (traditional children's tunes on a music box, synthesised here), the jingle (a small MIDI file
// for the engine's synthesiser) and the sound effects. The names after --chime-for get a two-note
// chime in place of the spoken words, for a machine without the speech synthesiser.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kRate = 22050;

// ---- MIDI ----

struct Note {
    // A MIDI note number, so 12 is one octave and 69 is the A at 440 Hz.
    int pitch; // 0 is a rest
    double beats;
};

// Writes a MIDI variable-length number: seven bits a byte, highest group first, with the top bit
// set on all bytes but the last. 480 is 3 * 128 + 96, so it comes out as 0x83 0x60. The buffer
// holds four groups, so value must stay below 2^28.
void PutVariable(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    int count = 0;
    // The body runs before the test so that zero still yields one byte, which a delta time of 0
    // needs.
    do {
        bytes[count++] = value & 0x7F;
        value >>= 7;
    } while (value);
    // The groups were gathered lowest first, so they are walked backwards. Inside the body count
    // is already lowered, and it reaches 0 exactly on the final byte, the one without the
    // continuation bit.
    while (count--)
        out.push_back(static_cast<uint8_t>(bytes[count] | (count ? 0x80 : 0)));
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One track: the melody on channel 0 and a soft bass note two octaves below the first note of
// every bar on channel 1.
std::vector<uint8_t> Song(const std::vector<Note>& melody, int program, int bassProgram,
    int beatsPerMinute, double beatsPerBar)
{
    constexpr int kTicks = 480;
    std::vector<uint8_t> track;
    // Each event carries the ticks since the event before it, not an absolute time, so events must
    // be added in playing order.
    auto event = [&](uint32_t delta, std::initializer_list<uint8_t> bytes) {
        PutVariable(track, delta);
        track.insert(track.end(), bytes);
    };
    // MIDI stores tempo as microseconds per beat in three bytes: 160 beats a minute gives 375000,
    // or 05 B8 D8. beatsPerMinute must not be zero.
    const uint32_t tempo = 60000000 / beatsPerMinute;
    event(0, { 0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo) });
    event(0, { 0xC0, uint8_t(program) });
    event(0, { 0xC1, uint8_t(bassProgram) });
    // Controller 7 is channel volume; the bass channel is set lower so that it stays under the
    // melody.
    event(0, { 0xB0, 7, 100 });
    event(0, { 0xB1, 7, 70 });
    // Ticks that have passed since the last event written. Whichever event comes next must spend
    // them and set this back to zero, or the rest of the song shifts.
    uint32_t pending = 0;
    double beat = 0;
    int bassNote = 0;
    for (const Note& note : melody) {
        const uint32_t length = static_cast<uint32_t>(note.beats * kTicks);
        // beat counts from the start of the song. The tunes use whole and half beats, which a
        // double holds exactly, so the remainder at a bar line is zero.
        const bool barStart = std::fmod(beat, beatsPerBar) < 1e-6;
        // A bar that opens with a rest, or with a note held over from the bar before, starts no
        // new bass note, and the old one keeps sounding.
        if (barStart && note.pitch) {
            if (bassNote)
                event(pending, { 0x81, uint8_t(bassNote), 0 }), pending = 0;
            bassNote = note.pitch - 24;
            event(pending, { 0x91, uint8_t(bassNote), 50 });
            pending = 0;
        }
        if (note.pitch) {
            event(pending, { 0x90, uint8_t(note.pitch), 80 });
            // The note is released after nine tenths of its length so that repeated pitches are
            // heard apart. One beat of 480 ticks sounds for 432 and leaves 48 in pending for the
            // next event.
            event(length * 9 / 10, { 0x80, uint8_t(note.pitch), 0 });
            pending = length - length * 9 / 10;
        } else {
            pending += length;
        }
        beat += note.beats;
    }
    if (bassNote)
        event(pending, { 0x81, uint8_t(bassNote), 0 }), pending = 0;
    // A bar of quiet before the tune comes round again.
    event(pending + static_cast<uint32_t>(beatsPerBar * kTicks), { 0xFF, 0x2F, 0x00 });

    std::vector<uint8_t> file = { 'M', 'T', 'h', 'd' };
    // The header chunk is six bytes long: format 0, one track, and the number of ticks in a beat.
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);
    PutBig(file, 1, 2);
    PutBig(file, kTicks, 2);
    file.insert(file.end(), { 'M', 'T', 'r', 'k' });
    // The chunk length comes before the data, which is why the track is built in its own buffer
    // first.
    PutBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Note names of the middle octave.
enum : int { C = 60, D = 62, E = 64, F = 65, G = 67, A = 69, B = 71, C2 = 72 };

// Traditional tunes, in the public domain.
std::vector<Note> Twinkle()
{
    return { { C, 1 }, { C, 1 }, { G, 1 }, { G, 1 }, { A, 1 }, { A, 1 }, { G, 2 }, { F, 1 },
        { F, 1 }, { E, 1 }, { E, 1 }, { D, 1 }, { D, 1 }, { C, 2 }, { G, 1 }, { G, 1 }, { F, 1 },
        { F, 1 }, { E, 1 }, { E, 1 }, { D, 2 }, { G, 1 }, { G, 1 }, { F, 1 }, { F, 1 }, { E, 1 },
        { E, 1 }, { D, 2 }, { C, 1 }, { C, 1 }, { G, 1 }, { G, 1 }, { A, 1 }, { A, 1 }, { G, 2 },
        { F, 1 }, { F, 1 }, { E, 1 }, { E, 1 }, { D, 1 }, { D, 1 }, { C, 2 } };
}

std::vector<Note> LittleLamb()
{
    return { { E, 1.5 }, { D, 0.5 }, { C, 1 }, { D, 1 }, { E, 1 }, { E, 1 }, { E, 2 }, { D, 1 },
        { D, 1 }, { D, 2 }, { E, 1 }, { G, 1 }, { G, 2 }, { E, 1.5 }, { D, 0.5 }, { C, 1 },
        { D, 1 }, { E, 1 }, { E, 1 }, { E, 1 }, { E, 1 }, { D, 1 }, { D, 1 }, { E, 1 }, { D, 1 },
        { C, 4 } };
}

std::vector<Note> RowTheBoat()
{
    // Each bar is three beats, split into halves, so this tune needs beatsPerBar 3 for the bass to
    // land on the bar lines.
    return { { C, 1.5 }, { C, 1.5 }, { C, 1 }, { D, 0.5 }, { E, 1.5 }, { E, 1 }, { D, 0.5 },
        { E, 1 }, { F, 0.5 }, { G, 3 }, { C2, 0.5 }, { C2, 0.5 }, { C2, 0.5 }, { G, 0.5 },
        { G, 0.5 }, { G, 0.5 }, { E, 0.5 }, { E, 0.5 }, { E, 0.5 }, { C, 0.5 }, { C, 0.5 },
        { C, 0.5 }, { G, 1 }, { F, 0.5 }, { E, 1 }, { D, 0.5 }, { C, 3 } };
}

std::vector<Note> BrotherJohn()
{
    std::vector<Note> tune;
    // Each phrase of this tune is sung twice; each one fills four beats, so the repeats stay on
    // the bar lines.
    auto twice = [&](std::initializer_list<Note> part) {
        tune.insert(tune.end(), part);
        tune.insert(tune.end(), part);
    };
    twice({ { C, 1 }, { D, 1 }, { E, 1 }, { C, 1 } });
    twice({ { E, 1 }, { F, 1 }, { G, 2 } });
    twice({ { G, 0.5 }, { A, 0.5 }, { G, 0.5 }, { F, 0.5 }, { E, 1 }, { C, 1 } });
    twice({ { C, 1 }, { G - 12, 1 }, { C, 2 } });
    return tune;
}

// A short cheer for a popped balloon.
std::vector<Note> Cheer()
{
    return { { C, 0.5 }, { E, 0.5 }, { G, 0.5 }, { C2, 1.5 } };
}

std::vector<Note> LittleJack()
{
    return { { G, 1 }, { E, 1 }, { E, 2 }, { F, 1 }, { D, 1 }, { D, 2 }, { C, 1 }, { D, 1 },
        { E, 1 }, { F, 1 }, { G, 1 }, { G, 1 }, { G, 2 }, { G, 1 }, { E, 1 }, { E, 2 }, { F, 1 },
        { D, 1 }, { D, 2 }, { C, 1 }, { E, 1 }, { G, 1 }, { G, 1 }, { C, 4 } };
}

// ---- WAV ----

constexpr int kMusicRate = 11025;

// Packs samples in the range -1 to 1 as a mono 16-bit PCM file. The numbers are little-endian, the
// reverse of PutBig.
std::vector<uint8_t> Wav(const std::vector<double>& samples, int rate = kRate)
{
    std::vector<uint8_t> file;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    file.insert(file.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size leaves out its own first eight bytes: 44 bytes of header less 8 is 36.
    put(36 + dataBytes, 4);
    file.insert(file.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * 2), 4);
    put(2, 2);
    put(16, 2);
    file.insert(file.end(), { 'd', 'a', 't', 'a' });
    put(dataBytes, 4);
    for (double s : samples) {
        // Clamping comes first so that overlapping notes that add up past 1 flatten instead of
        // wrapping round to the opposite sign. Full scale is 32000, inside the 16-bit limit of
        // 32767.
        const int value = static_cast<int>(std::lround(std::clamp(s, -1.0, 1.0) * 32000));
        put(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(value))), 2);
    }
    return file;
}

// Calls at once per sample, in rising time order. Pop and Whoosh depend on this, because their
// filters carry state from one sample to the next.
std::vector<double> Render(double seconds, const std::function<double(double)>& at)
{
    std::vector<double> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = at(static_cast<double>(i) / kRate);
    return samples;
}

std::vector<double> Pop()
{
    // The fixed seed repeats the same noise on each run.
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> random(-1, 1);
    double low = 0;
    return Render(0.18, [&](double t) {
        // A one-pole low-pass filter: low moves 35% of the way to each new random value, which
        // dulls the hiss.
        low += 0.35 * (random(noise) - low);
        // The pitch is the rate of change of the phase, 180 - 600 * t, so the thump falls from 180
        // Hz to 72 Hz by the end at 0.18 seconds.
        const double thump = std::sin(2 * kPi * (180 - 300 * t) * t) * std::exp(-t * 30);
        return 0.8 * (low * std::exp(-t * 45) + 0.6 * thump);
    });
}

std::vector<double> Whoosh()
{
    std::mt19937 noise(11);
    std::uniform_real_distribution<double> random(-1, 1);
    double low = 0;
    return Render(0.45, [&](double t) {
        // The filter opens from 0.05 to 0.23 over the sound, so the noise grows brighter.
        const double sweep = 0.05 + 0.4 * t;
        low += sweep * (random(noise) - low);
        // Half a sine wave brings the level from zero up and back to zero. The 0.45 must match the
        // length given to Render.
        return 0.7 * low * std::sin(kPi * t / 0.45);
    });
}

std::vector<double> Chime(double base)
{
    return Render(1.0, [base](double t) {
        // The overtones are not whole multiples of base, which gives a bell-like ring. The highest
        // must stay below half of kRate; the highest base NameChime uses is about 1246 Hz, which
        // puts it near 6730 Hz.
        const double ring = std::sin(2 * kPi * base * t) + 0.5 * std::sin(2 * kPi * base * 2.76 * t)
            + 0.25 * std::sin(2 * kPi * base * 5.4 * t);
        // The last factor rises over the first 2.5 ms so that the strike does not click.
        return 0.4 * ring * std::exp(-t * 4) * std::min(1.0, t * 400);
    });
}

// A tune played on a music box: each note a plucked tone with two overtones that rings on
// under the next, and a soft low note at every bar.
std::vector<double> MusicBox(
    const std::vector<Note>& melody, int beatsPerMinute, double beatsPerBar)
{
    const double beat = 60.0 / beatsPerMinute;
    double total = 0;
    for (const Note& note : melody)
        total += note.beats;
    // A bar of quiet before the tune comes round again.
    std::vector<double> out(static_cast<size_t>((total + beatsPerBar) * beat * kMusicRate), 0.0);
    // Adds one note into out, with start and ring in seconds. It sums rather than overwrites, so
    // tails, melody and bass can overlap.
    auto pluck = [&](double start, int pitch, double level, double ring) {
        const double frequency = 440 * std::pow(2.0, (pitch - 69) / 12.0);
        const size_t first = static_cast<size_t>(start * kMusicRate);
        // Limits the note to the room left in out. The inner min keeps the unsigned subtraction
        // from wrapping when first lies past the end.
        const size_t count = std::min(
            out.size() - std::min(out.size(), first), static_cast<size_t>(ring * kMusicRate));
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kMusicRate;
            const double tone = std::sin(2 * kPi * frequency * t)
                + 0.35 * std::sin(4 * kPi * frequency * t)
                + 0.12 * std::sin(6 * kPi * frequency * t) * std::exp(-t * 6);
            // A short fade at each end keeps the joins free of clicks.
            const double edge = std::min({ 1.0, t * 200, (ring - t) * 50 });
            out[first + i] += level * tone * std::exp(-t * 3.5) * edge;
        }
    };
    // Counted in beats, not seconds, so that the bar test below works on exact values.
    double at = 0;
    for (const Note& note : melody) {
        if (note.pitch) {
            // A one-beat note at 100 beats a minute lasts 0.6 seconds and rings for 1.2, well into
            // the next note. Longer notes stop at 1.6.
            pluck(at * beat, note.pitch, 0.3, std::min(1.6, note.beats * beat + 0.6));
            if (std::fmod(at, beatsPerBar) < 1e-6)
                pluck(at * beat, note.pitch - 24, 0.18, beatsPerBar * beat);
        }
        at += note.beats;
    }
    return out;
}

// Two short notes whose pitches follow the name, so different words sound different.
std::vector<double> NameChime(const std::string& name)
{
    // An FNV-1a hash, relying on unsigned wrap-around. It is the same on each run, so a name keeps
    // its chime.
    uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    // The remainder picks one of twelve semitone steps from 440 Hz to about 831 Hz; the second
    // note is a fifth above.
    const double first = 440 * std::pow(2.0, (hash % 12) / 12.0);
    const double second = first * 1.5;
    std::vector<double> out = Chime(first);
    // Cuts the one-second chime to a quarter second, so the second note follows at once; with its
    // half second the result lasts 0.75 seconds.
    out.resize(kRate / 4);
    std::vector<double> tail = Chime(second);
    tail.resize(kRate / 2);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode stops newline translation, which would corrupt the data on Windows. If the open
    // fails, the write does nothing and the stream state returns false.
    std::ofstream out(path, std::ios::binary);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tindleblocks-sounds OUTDIR [--chime-for NAME.wav ...]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    struct File {
        // Not owned: it points at a string literal or into argv, and both last until the program
        // ends.
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The music loops under everything, so it is a WAV file that the world's volume turns down;
    // the jingle is a MIDI song for the engine's synthesiser (General MIDI 9, glockenspiel).
    std::vector<File> files = {
        { "music_alphabet.wav", Wav(MusicBox(Twinkle(), 100, 4), kMusicRate) },
        { "music_vowels.wav", Wav(MusicBox(LittleLamb(), 110, 4), kMusicRate) },
        { "music_phonemes.wav", Wav(MusicBox(RowTheBoat(), 90, 3), kMusicRate) },
        { "music_darts.wav", Wav(MusicBox(BrotherJohn(), 110, 4), kMusicRate) },
        { "music_carousel.wav", Wav(MusicBox(LittleJack(), 120, 4), kMusicRate) },
        { "jingle_cheer.mid", Song(Cheer(), 9, 0, 160, 4) },
        { "effect_pop.wav", Wav(Pop()) },
        { "effect_whoosh.wav", Wav(Whoosh()) },
    };
    // The flag itself is only skipped. Every other argument is both the output file name and the
    // text that sets the pitch, extension included.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--chime-for")
            continue;
        files.push_back({ argv[i], Wav(NameChime(argv[i])) });
    }
    // All sounds are already built in memory here. The first failure ends the run with 1 and
    // leaves the files written before it in place.
    for (const File& file : files) {
        if (!Write(dir / file.name, file.bytes)) {
            std::fprintf(stderr, "tindleblocks-sounds: cannot write %s\n", file.name);
            return 1;
        }
    }
    return 0;
}
