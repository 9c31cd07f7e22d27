#include "loading/WorldInput.h"

#include "runtime/StreamJob.h"

namespace orbisk {

void WorldInput::SetStream(StreamJob* stream)
{
    m_stream = stream;
    if (!m_block)
        m_block = std::make_unique<uint8_t[]>(kBlockSize);
    m_position = m_end = m_blockStart = m_block.get();
    m_consumedBefore = 0;
}

int WorldInput::GetStreamChar()
{
    m_consumedBefore += m_end - m_blockStart;
    m_position = m_end = m_blockStart = m_block.get();
    const int32_t count = m_stream->Read(m_block.get(), kBlockSize);
    if (count <= 0) {
        m_stream = nullptr;
        return -1;
    }
    m_position = m_block.get();
    m_end = m_position + count;
    return *m_position++;
}

} // namespace orbisk
