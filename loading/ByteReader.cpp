/*
 * Serves bytes from memory or through a 4096-byte buffer, with the buffered bytes used up before
 * the source is asked again, so that single-byte and block reads can be mixed without losing
 * order. An empty or negative read from the source marks the end for good.
 */
#include "loading/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

int32_t MemoryByteSource::Read(void* destination, int32_t count)
{
    if (count <= 0)
        return 0;
    const std::size_t amount = std::min(m_bytes.size(), static_cast<std::size_t>(count));
    std::memcpy(destination, m_bytes.data(), amount);
    m_bytes.remove_prefix(amount);
    return static_cast<int32_t>(amount);
}

int ByteReader::Refill()
{
    if (m_atEnd)
        return -1;
    const int32_t count = m_source.Read(m_buffer, kBufferSize);
    m_position = 0;
    m_length = std::max(count, 0);
    if (m_length == 0) {
        m_atEnd = true;
        return -1;
    }
    return m_buffer[m_position++];
}

int32_t ByteReader::Read(void* destination, int32_t count)
{
    if (count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    // With 10 bytes buffered and 100 wanted, 10 are copied here and the loop asks the source for
    // 90.
    int32_t copied = std::min(count, m_length - m_position);
    std::memcpy(out, m_buffer + m_position, static_cast<std::size_t>(copied));
    m_position += copied;
    // Large reads go straight to the source.
    while (copied < count && !m_atEnd) {
        const int32_t amount = m_source.Read(out + copied, count - copied);
        if (amount <= 0)
            m_atEnd = true;
        else
            copied += amount;
    }
    return copied;
}

void ByteReader::SkipToEnd()
{
    m_position = m_length;
    // Refill hands out the first byte of each block, so the position is moved past the others.
    while (Refill() >= 0)
        m_position = m_length;
}

} // namespace orbisk
