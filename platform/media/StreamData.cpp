/*
 * Parses big-endian stream headers, puts packets into host order and keeps each stream's type in a
 * locked table. The type given with a packet decides its conversion: audio is copied, anything
 * else is swapped word by word.
 */
#include "platform/media/StreamData.h"

#include <algorithm>

namespace orbisk {

namespace {

uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    // Widened before shifting: as an int, a byte of 0x80 or more moved up by 24 would reach the
    // sign bit.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8
        | uint32_t(bytes[3]);
}

constexpr size_t kTypeOffset = 8;
constexpr size_t kWaveFormatOffset = 20;
constexpr size_t kWaveFormatBytes = 18;

} // namespace

std::optional<StreamHeader> ParseStreamHeader(std::span<const uint8_t> opaque)
{
    if (opaque.size() < kStreamHeaderBytes)
        return std::nullopt;
    StreamHeader header;
    header.type = static_cast<int32_t>(ReadBigEndian32(opaque.data() + kTypeOffset));
    if (header.type == static_cast<int32_t>(StreamType::kAudio)) {
        // The wave format ends at 20 + 18 = 38, so shorter audio data would be read past its end.
        if (opaque.size() < kAudioStreamHeaderBytes)
            return std::nullopt;
        std::copy_n(opaque.data() + kWaveFormatOffset, kWaveFormatBytes, header.block.begin());
    }
    return header;
}

std::vector<uint8_t> ConvertStreamPacket(int32_t type, std::span<const uint8_t> data)
{
    std::vector<uint8_t> out(data.begin(), data.end());
    if (type == static_cast<int32_t>(StreamType::kAudio))
        return out;
    // With 10 bytes, the words at 0 and 4 are reversed and bytes 8 and 9 stay.
    for (size_t i = 0; i + 4 <= out.size(); i += 4)
        std::reverse(out.begin() + i, out.begin() + i + 4);
    return out;
}

StreamTypeTable::StreamTypeTable()
    : m_types(kInitialSize, kUnknown)
{
}

bool StreamTypeTable::Set(uint32_t stream, int32_t type)
{
    if (stream >= kMaxStreamNumber)
        return false;
    std::lock_guard lock(m_mutex);
    size_t size = m_types.size();
    // Stream 300 takes the size from 128 through 256 to 512; a number already covered changes
    // nothing, so the table never shrinks.
    while (size <= stream)
        size *= 2;
    m_types.resize(size, kUnknown);
    m_types[stream] = type;
    return true;
}

int32_t StreamTypeTable::Get(uint32_t stream) const
{
    std::lock_guard lock(m_mutex);
    return stream < m_types.size() ? m_types[stream] : kUnknown;
}

size_t StreamTypeTable::GetSize() const
{
    std::lock_guard lock(m_mutex);
    return m_types.size();
}

} // namespace orbisk
