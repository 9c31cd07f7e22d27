#pragma once

#include "platform/sound/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

namespace orbisk {

// A seekable run of bytes that sound files are read from: a file or memory.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    // Reads up to size bytes at the position and moves past them; answers how many were read.
    virtual size_t Read(void* out, size_t size) = 0;
    // False, without moving, when the position lies beyond the end.
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    virtual uint64_t Size() const = 0;
};

// A file opened for reading in binary mode.
class FileInput : public ByteInput {
public:
    // Null when the file cannot be opened.
    static std::unique_ptr<FileInput> Open(const char* path);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    size_t Read(void* out, size_t size) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override { return m_position; }
    uint64_t Size() const override { return m_size; }

private:
    FileInput(std::FILE* file, uint64_t size);

    std::FILE* m_file;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// Bytes held by the caller for the reader's lifetime.
class MemoryInput : public ByteInput {
public:
    MemoryInput(const void* data, size_t size);

    size_t Read(void* out, size_t size) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override { return m_position; }
    uint64_t Size() const override { return m_size; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// Where the samples of a RIFF WAVE file lie.
struct WavLayout {
    WaveFormat format;
    uint64_t dataOffset = 0;
    // Whole sample frames only; a data chunk that the file cuts short ends where the file ends.
    uint32_t dataLength = 0;
};

// Reads the chunks of a RIFF WAVE file up to its "data" chunk: the format from the "fmt " chunk,
// which must come before the data and be playable PCM (IsPlayablePcm); other chunks are skipped
// with the pad byte of an odd length. Nothing for a file that is not such a WAV file.
std::optional<WavLayout> ReadWavLayout(ByteInput& input);

} // namespace orbisk
