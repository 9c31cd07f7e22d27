/*
 * Points a reader's input at a stream and fetches the stream's next block when the current one
 * runs out.
 */
#include "loading/WorldInput.h"

#include "runtime/StreamJob.h"

namespace orbisk {

void WorldInput::SetStream(StreamJob* stream)
{
    m_stream = stream;
    m_position = m_end = m_blockStart = nullptr;
    m_consumedBefore = 0;
}

int WorldInput::GetStreamChar()
{
    // Counted before the block pointers are replaced, or GetOffset would lose the finished block.
    m_consumedBefore += m_end - m_blockStart;
    const std::span<const uint8_t> bytes = m_stream->ReadInPlace();
    m_position = m_blockStart = bytes.data();
    m_end = m_position + bytes.size();
    if (bytes.empty()) {
        // With the stream forgotten, later GetChar calls answer -1 without reading it again.
        m_stream = nullptr;
        return -1;
    }
    return *m_position++;
}

} // namespace orbisk
