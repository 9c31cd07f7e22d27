#pragma once

#include <cstdint>
#include <string_view>

namespace orbisk {

class StreamJob;

// The bytes a world reader takes its input from: a text in memory or a download stream. Both are
// read through the same inline fast path; a stream's data chunks are read in place, one after
// the other, as the job receives them. Used by the thread of one reader.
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

    // The bytes of the current block not yet taken, for scanners that look ahead in place; a
    // scanner that takes some moves the position on with SkipTo.
    const uint8_t* Position() const { return m_position; }
    const uint8_t* End() const { return m_end; }
    void SkipTo(const uint8_t* position) { m_position = position; }

    // How many bytes were taken so far.
    int64_t GetOffset() const { return m_consumedBefore + (m_position - m_blockStart); }

private:
    // Moves on to the stream's next bytes; -1 when it has no more.
    int GetStreamChar();

    const uint8_t* m_position = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_blockStart = nullptr;
    // The bytes of the blocks before the current one.
    int64_t m_consumedBefore = 0;
    StreamJob* m_stream = nullptr;
};

} // namespace orbisk
