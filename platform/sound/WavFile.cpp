/*
 * Finds where the samples of a RIFF WAVE file lie and in what format, without reading the samples
 * themselves. The parser works through ByteInput, so a file on disk and a block of memory take the
 * same path: it checks the 12-byte header, then goes from chunk to chunk with Read, Tell and Seek.
 * Each input keeps its own position, and the offset of the next chunk is computed from it.
 */
#include "platform/sound/WavFile.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

uint16_t ReadLe16(const uint8_t* bytes)
{
    // The low byte comes first: 0x44 0xAC gives 0xAC44, which is 44100.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t ReadLe32(const uint8_t* bytes)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool ReadFully(ByteInput& input, void* out, size_t size)
{
    // A short read counts as a failure, although the position has moved past the bytes that were
    // there.
    return input.Read(out, size) == size;
}

// The members that a format chunk of `size` bytes covers; the rest stay 0.
WaveFormat ParseFormat(const uint8_t* bytes, size_t size)
{
    // With a 16-byte chunk the last two bytes stay 0, so extraSize reads as 0.
    uint8_t record[18] = {};
    std::memcpy(record, bytes, std::min(size, sizeof record));
    WaveFormat format;
    format.formatTag = ReadLe16(record);
    format.channels = ReadLe16(record + 2);
    format.samplesPerSec = ReadLe32(record + 4);
    format.avgBytesPerSec = ReadLe32(record + 8);
    format.blockAlign = ReadLe16(record + 12);
    format.bitsPerSample = ReadLe16(record + 14);
    format.extraSize = ReadLe16(record + 16);
    return format;
}

} // namespace

std::unique_ptr<FileInput> FileInput::Open(const char* path)
{
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return nullptr;
    // The size is measured once, by going to the end and back; an input that cannot seek, such as
    // a pipe, is refused here.
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique. From here the object owns the
    // stream and closes it.
    return std::unique_ptr<FileInput>(new FileInput(file, static_cast<uint64_t>(size)));
}

FileInput::FileInput(std::FILE* file, uint64_t size)
    : m_file(file)
    , m_size(size)
{
}

FileInput::~FileInput()
{
    std::fclose(m_file);
}

size_t FileInput::Read(void* out, size_t size)
{
    const size_t read = std::fread(out, 1, size, m_file);
    // Counts what fread delivered, not what was asked for, so Tell stays right after a short read.
    m_position += read;
    return read;
}

bool FileInput::Seek(uint64_t position)
{
    // The size has to be compared here, because fseeko itself accepts a position beyond the end.
    if (position > m_size || fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
        return false;
    m_position = position;
    return true;
}

MemoryInput::MemoryInput(const void* data, size_t size)
    : m_data(static_cast<const uint8_t*>(data))
    , m_size(size)
{
}

size_t MemoryInput::Read(void* out, size_t size)
{
    // The position never exceeds the size, so the subtraction cannot wrap; at the end it gives 0
    // and nothing is copied.
    const size_t read = static_cast<size_t>(std::min<uint64_t>(size, m_size - m_position));
    if (read > 0)
        std::memcpy(out, m_data + m_position, read);
    m_position += read;
    return read;
}

bool MemoryInput::Seek(uint64_t position)
{
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}

std::optional<WavLayout> ReadWavLayout(ByteInput& input)
{
    uint8_t header[12];
    if (!input.Seek(0) || !ReadFully(input, header, sizeof header)
        || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<WaveFormat> format;
    // Each turn consumes at least the 8 bytes of a chunk header, so a finite input ends the loop
    // at its data chunk or at a failed read.
    for (;;) {
        uint8_t chunk[8];
        if (!ReadFully(input, chunk, sizeof chunk))
            return std::nullopt;
        const uint32_t length = ReadLe32(chunk + 4);
        // The skip at the end of the loop counts from here, however much of the chunk was parsed:
        // a length of 5 at offset 20 leads to 26. In 64 bits, a length near 4 GB cannot wrap the
        // sum.
        const uint64_t start = input.Tell();
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            WavLayout layout;
            layout.format = *format;
            layout.dataOffset = start;
            // With a block alignment of 4 and 1003 bytes available, 1003 % 4 = 3 bytes are dropped
            // and 1000 remain. IsPlayablePcm has already ruled out an alignment of 0, and the
            // result is at most length, so it fits 32 bits.
            const uint64_t available = std::min<uint64_t>(length, input.Size() - start);
            layout.dataLength = static_cast<uint32_t>(available - available % format->blockAlign);
            return layout;
        }
        // Only the first format chunk counts; a later one is skipped like an unknown chunk.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            // The 16 bytes up to the bits per sample are the least a PCM format has.
            uint8_t bytes[18];
            const size_t wanted = std::min<size_t>(length, sizeof bytes);
            if (length < 16 || !ReadFully(input, bytes, wanted))
                return std::nullopt;
            format = ParseFormat(bytes, wanted);
            if (!IsPlayablePcm(*format))
                return std::nullopt;
        }
        // Chunks are padded to an even length.
        if (!input.Seek(start + length + (length & 1u)))
            return std::nullopt;
    }
}

} // namespace orbisk
