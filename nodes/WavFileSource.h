#pragma once

#include "nodes/DirectSoundSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class ByteInput;

// A RIFF WAVE file of PCM samples, from a local file or from bytes in memory. Sounds shorter than
// six seconds are held whole in one static block; longer ones stream from the open file (or the
// bytes) through blocks of three seconds, so that memory stays at six seconds of sound beyond
// the bytes. A file that cannot be read never plays.
// Browser thread.
class WavFileSource : public DirectSoundSource {
public:
    // Reports 20019 when the file cannot be opened. Starts inaudible until the listener decides.
    WavFileSource(const char* path, bool loop, float pitch);
    // The file's bytes, held until the sound has read all it needs of them.
    WavFileSource(std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop, float pitch);
    ~WavFileSource() override;

    // Sounds under a second always start at their beginning; an offset beyond the end starts a
    // looping sound at the offset within its length and leaves any other one silent.
    void Play(double offset) override;
    double GetDuration() const override;

    uint32_t GetDataLength() const { return m_dataLength; }

protected:
    uint32_t ReadBlock(uint8_t* out, uint32_t size) override;

private:
    void Start();
    bool ParseFile();
    void ChooseBlocks();
    bool LoadStaticBlock();

    // The bytes a memory input reads; they go after it.
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    std::unique_ptr<ByteInput> m_file;
    uint64_t m_dataOffset = 0;
    uint32_t m_dataLength = 0;
};

} // namespace orbisk
