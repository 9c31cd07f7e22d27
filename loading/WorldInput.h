#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace orbisk {

class StreamJob;

// The bytes a world reader takes its input from: a text in memory or a download stream. Both are
// read through the same inline fast path; a stream is copied in blocks from the job, which waits
// for its next data chunks while a block is not full. Used by the thread of one reader.
class WorldInput {
public:
    WorldInput() = default;

    void SetMemory(std::string_view bytes)
    {
        m_position = m_blockStart = reinterpret_cast<const uint8_t*>(bytes.data());
        m_end = m_position + bytes.size();
        m_stream = nullptr;
        m_consumedBefore = 0;
    }
    void SetStream(StreamJob* stream);

    // The next byte as 0 to 255, or -1 at the end.
    int GetChar()
    {
        if (m_position != m_end)
            return *m_position++;
        return m_stream ? GetStreamChar() : -1;
    }

    // How many bytes were taken so far.
    int64_t GetOffset() const { return m_consumedBefore + (m_position - m_blockStart); }

private:
    static constexpr int32_t kBlockSize = 16384;

    // Refills the block; -1 when the stream has no more bytes.
    int GetStreamChar();

    const uint8_t* m_position = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_blockStart = nullptr;
    // The bytes of the blocks before the current one.
    int64_t m_consumedBefore = 0;
    StreamJob* m_stream = nullptr;
    std::unique_ptr<uint8_t[]> m_block;
};

} // namespace orbisk
