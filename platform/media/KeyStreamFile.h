#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// What a streaming engine delivers, in the order and at the presentation time it delivers it.
struct StreamEvent {
    enum class Kind { kHeader, kPacket, kPosition, kEnd };
    Kind kind = Kind::kHeader;
    uint32_t stream = 0;
    // Milliseconds on the presentation clock at which the engine delivers the event.
    int64_t at = 0;
    // Packets: the packet's time; positions: the stream's position (milliseconds).
    int32_t time = 0;
    // Headers: the opaque data; packets: the data, both as the engine carries them (big-endian).
    std::vector<uint8_t> bytes;
};

// A key-stream file: a presentation written out for the in-process engine, one event a line.
//
//   #Orbisk key stream
//   # at  what     stream ...
//   0     header   0 1                  stream 0 carries float keys (0 colour, 1 float,
//                                       3 vector, 4 rotation)
//   0     packet   0 0  0 0.0  1000 10  packet time 0: keys (time, value...) in milliseconds
//   0     raw      0 0  0000000041200000 packet time 0: the packet's bytes in hexadecimal
//   250   position 0 250                the stream has reached 250 ms
//   2000  end      0
//
// Numbers are read in the C locale. A key packet's values are as many as its stream's type has
// (3, 1, 3 or 4 floats), so its header must come first.
struct KeyStreamFile {
    static constexpr std::string_view kSignature = "#Orbisk key stream";
    // A larger file is refused before it is read.
    static constexpr size_t kMaxFileBytes = 4u << 20;

    std::vector<StreamEvent> events;

    // Nothing when the text is not a key-stream file or a line is broken; error then names the
    // line.
    static std::optional<KeyStreamFile> Parse(std::string_view text, std::string& error);
    static bool HasSignature(std::string_view text) { return text.starts_with(kSignature); }
};

} // namespace orbisk
