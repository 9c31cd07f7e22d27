#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace orbisk {

// What a streaming engine delivers for a streamed presentation: a header per stream, whose
// opaque data (big-endian) names the stream's type, then timed packets. Key streams carry
// big-endian 32-bit words; audio streams carry PCM described by the header's wave format.
enum class StreamType : int32_t {
    kColorKeys = 0,
    kFloatKeys = 1,
    kVectorKeys = 3,
    kRotationKeys = 4,
    kAudio = 6,
};

struct StreamHeader {
    // Stream type as announced; types outside the enumeration are kept as they are.
    int32_t type = 0;
    // For audio streams the 18-byte wave format at its start; zero for other types.
    std::array<uint8_t, 64> block {};
};

// The type sits at byte 8, the wave format of an audio stream at bytes 20 to 37.
inline constexpr size_t kStreamHeaderBytes = 12;
inline constexpr size_t kAudioStreamHeaderBytes = 38;
// Stream numbers at or above this are refused: a presentation has a handful of streams, and the
// number sizes the type table.
inline constexpr uint32_t kMaxStreamNumber = 1024;

// The header of the opaque data; nothing when the data is too short for its type.
std::optional<StreamHeader> ParseStreamHeader(std::span<const uint8_t> opaque);

// A packet's bytes as the sensor reads them: audio as it came, key streams with every whole
// 32-bit word in host (little-endian) order and the last size mod 4 bytes as they came.
std::vector<uint8_t> ConvertStreamPacket(int32_t type, std::span<const uint8_t> data);

// The type of each stream number, written by the engine's threads as headers arrive and read
// for every packet. Grows by doubling from 128 entries.
class StreamTypeTable {
public:
    static constexpr size_t kInitialSize = 128;
    // Streams whose header has not arrived.
    static constexpr int32_t kUnknown = -1;

    StreamTypeTable();

    // False for a stream number at or above kMaxStreamNumber.
    bool Set(uint32_t stream, int32_t type);
    int32_t Get(uint32_t stream) const;
    size_t GetSize() const;

private:
    mutable std::mutex m_mutex;
    std::vector<int32_t> m_types;
};

} // namespace orbisk
