#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orbisk {

class ByteInput;

// The largest MIDI file that is read: far beyond any song, small enough to hold in memory.
inline constexpr size_t kMaxMidiFileSize = size_t(16) << 20;

// The playing time of a Standard MIDI File (format 0, 1 or 2) in milliseconds: the time of the
// latest event of any track, end-of-track events included, under the file's tempo map (120
// beats per minute until the first tempo event) or its SMPTE time division. Nothing for data
// that is not a well-formed MIDI file: a bad header or division, fewer tracks than the header
// promises, a track cut short or an event that a file may not hold.
std::optional<uint32_t> ReadMidiLength(std::span<const uint8_t> data);

// The same for the file at path, or for all of input, read whole; its bytes go to bytes when it
// is given. Nothing for a file that cannot be read, is larger than kMaxMidiFileSize or is no MIDI
// file.
std::optional<uint32_t> ReadMidiFileLength(const char* path, std::vector<uint8_t>* bytes = nullptr);
std::optional<uint32_t> ReadMidiFileLength(ByteInput& input, std::vector<uint8_t>* bytes = nullptr);

} // namespace orbisk
