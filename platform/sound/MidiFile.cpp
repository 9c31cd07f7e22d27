/*
 * Works out how long a standard MIDI file plays, in milliseconds, without playing it. The file
 * readers load the bytes and pass them to ReadMidiLength, which checks the header and walks the
 * track chunks with ReadTrack and ChunkReader. The tracks yield the last tick and one shared list
 * of tempo changes; only when all are read can that list be sorted and ticks turned into time. A
 * malformed file gives no length at all rather than a partial one.
 */
#include "platform/sound/MidiFile.h"

#include "platform/sound/WavFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace orbisk {

namespace {

// Microseconds per quarter note, 120 beats per minute: the MIDI default until a file sets its own
// tempo.
constexpr uint32_t kDefaultTempo = 500000;

struct TempoChange {
    // Counted from the start of the track, not from the event before.
    uint64_t tick;
    uint32_t microsPerQuarter;
};

// Reads through one chunk's bytes; every read checks the end first.
class ChunkReader {
public:
    ChunkReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool AtEnd() const { return m_position >= m_size; }
    bool Byte(uint8_t& out)
    {
        if (AtEnd())
            return false;
        out = m_data[m_position++];
        return true;
    }
    bool Skip(uint64_t count)
    {
        // Compares with what is left instead of adding to the position, so a huge count cannot
        // wrap round and pass.
        if (count > m_size - m_position)
            return false;
        m_position += static_cast<size_t>(count);
        return true;
    }
    const uint8_t* Here() const { return m_data + m_position; }
    // A variable-length quantity: at most four bytes, seven bits each.
    bool Quantity(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte;
            if (!Byte(byte))
                return false;
            // Bytes 81 48 give 1 << 7 | 0x48 = 200. A fourth byte with its top bit still set fails
            // the read.
            out = out << 7 | (byte & 0x7Fu);
            if (!(byte & 0x80u))
                return true;
        }
        return false;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

uint32_t ReadBe32(const uint8_t* bytes)
{
    // The bytes are widened before the shift, as a first byte of 0x80 or more would not fit a
    // signed int when shifted by 24.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

uint16_t ReadBe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Walks one track's events; answers the tick of its last event and collects its tempo changes.
bool ReadTrack(ChunkReader& track, uint64_t& endTick, std::vector<TempoChange>& tempos)
{
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!track.AtEnd()) {
        uint32_t delta;
        uint8_t status;
        if (!track.Quantity(delta) || !track.Byte(status))
            return false;
        tick += delta;
        if (status < 0x80) {
            // Running status: the byte just read is the first data byte.
            if (runningStatus == 0)
                return false;
            // Program change (0xC0) and channel pressure (0xD0) have a single data byte, which has
            // been read already; the other channel messages have one left.
            const int dataBytes
                = (runningStatus & 0xF0) == 0xC0 || (runningStatus & 0xF0) == 0xD0 ? 0 : 1;
            if (!track.Skip(dataBytes))
                return false;
        } else if (status < 0xF0) {
            runningStatus = status;
            const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (!track.Skip(dataBytes))
                return false;
        } else if (status == 0xF0 || status == 0xF7) {
            // System exclusive and meta events cancel running status, so a data byte straight
            // after one is refused.
            runningStatus = 0;
            uint32_t length;
            if (!track.Quantity(length) || !track.Skip(length))
                return false;
        } else if (status == 0xFF) {
            runningStatus = 0;
            uint8_t type;
            uint32_t length;
            if (!track.Byte(type) || !track.Quantity(length))
                return false;
            // Taken before Skip moves on, and read only after Skip has shown that the bytes are
            // there.
            const uint8_t* payload = track.Here();
            if (!track.Skip(length))
                return false;
            if (type == 0x51 && length == 3) {
                // Bytes 07 A1 20 give 500000 microseconds per quarter note.
                const uint32_t tempo = static_cast<uint32_t>(payload[0]) << 16
                    | static_cast<uint32_t>(payload[1]) << 8 | payload[2];
                // A tempo of 0 would stop time; players ignore it, and so does the length.
                if (tempo > 0)
                    tempos.push_back({ tick, tempo });
            }
            // End of track: any bytes behind it in the chunk are ignored. A chunk that simply runs
            // out is accepted too.
            if (type == 0x2F)
                break;
        } else {
            // System common and real-time messages have no place in a file.
            return false;
        }
    }
    endTick = tick;
    return true;
}

} // namespace

std::optional<uint32_t> ReadMidiLength(std::span<const uint8_t> data)
{
    if (data.size() > kMaxMidiFileSize || data.size() < 14
        || std::memcmp(data.data(), "MThd", 4) != 0)
        return std::nullopt;
    const uint32_t headerLength = ReadBe32(data.data() + 4);
    // A longer header is allowed and its extra bytes are passed over. The size test above keeps
    // the subtraction from wrapping.
    if (headerLength < 6 || headerLength > data.size() - 8)
        return std::nullopt;
    const uint16_t format = ReadBe16(data.data() + 8);
    const uint16_t trackCount = ReadBe16(data.data() + 10);
    const uint16_t division = ReadBe16(data.data() + 12);
    if (format > 2 || trackCount == 0)
        return std::nullopt;

    // Ticks to microseconds: either a tempo map over ticks per quarter note, or SMPTE frames.
    double microsPerTickSmpte = 0.0;
    if (division & 0x8000u) {
        // The high byte is a negative frame rate: 0xE728 means 25 frames of 40 ticks, 1000 ticks a
        // second, so 1000 microseconds each.
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            return std::nullopt;
        microsPerTickSmpte = 1e6 / (framesPerSecond * ticksPerFrame);
    } else if (division == 0) {
        return std::nullopt;
    }

    std::vector<TempoChange> tempos;
    uint64_t endTick = 0;
    size_t position = 8 + headerLength;
    for (int tracksRead = 0; tracksRead < trackCount;) {
        // The position stays within the data, so this cannot wrap. Running out before the promised
        // number of tracks fails the file.
        if (data.size() - position < 8)
            return std::nullopt;
        const uint8_t* chunk = data.data() + position;
        const uint32_t length = ReadBe32(chunk + 4);
        if (length > data.size() - position - 8)
            return std::nullopt;
        position += 8 + length;
        // Chunks of other kinds are skipped, as the file format asks.
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            continue;
        ChunkReader track(chunk + 8, length);
        uint64_t trackEnd = 0;
        if (!ReadTrack(track, trackEnd, tempos))
            return std::nullopt;
        endTick = std::max(endTick, trackEnd);
        ++tracksRead;
    }

    double micros = 0.0;
    if (microsPerTickSmpte > 0.0) {
        micros = static_cast<double>(endTick) * microsPerTickSmpte;
    } else {
        // Tempo changes from different tracks are merged by tick. A stable sort keeps file order
        // at equal ticks, so the last one read takes effect.
        std::stable_sort(tempos.begin(), tempos.end(),
            [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        uint64_t tick = 0;
        uint32_t tempo = kDefaultTempo;
        for (const TempoChange& change : tempos) {
            if (change.tick >= endTick)
                break;
            // With 480 ticks per quarter, a change to 250000 at tick 960 and the end at 1920, this
            // adds 1000000 and the last stretch 500000: 1500 ms.
            micros += static_cast<double>(change.tick - tick) * tempo / division;
            tick = change.tick;
            tempo = change.microsPerQuarter;
        }
        micros += static_cast<double>(endTick - tick) * tempo / division;
    }
    const double millis = micros / 1000.0;
    // Too long a time answers the largest value, since converting an out-of-range double to an
    // integer is undefined.
    if (!(millis < static_cast<double>(std::numeric_limits<uint32_t>::max())))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(millis);
}

std::optional<uint32_t> ReadMidiFileLength(const char* path, std::vector<uint8_t>* bytes)
{
    std::unique_ptr<FileInput> input = FileInput::Open(path);
    return input ? ReadMidiFileLength(*input, bytes) : std::nullopt;
}

std::optional<uint32_t> ReadMidiFileLength(ByteInput& input, std::vector<uint8_t>* bytes)
{
    // The size is tested before the buffer is allocated.
    if (input.Size() > kMaxMidiFileSize || !input.Seek(0))
        return std::nullopt;
    std::vector<uint8_t> file(static_cast<size_t>(input.Size()));
    if (input.Read(file.data(), file.size()) != file.size())
        return std::nullopt;
    const std::optional<uint32_t> length = ReadMidiLength(file);
    // The caller's buffer is replaced only on success.
    if (length && bytes)
        *bytes = std::move(file);
    return length;
}

} // namespace orbisk
