#pragma once

#include <cstdint>

namespace orbisk {

// The wave format of WAV files and PCM streams: the members of the 18-byte format record that
// WAV files and the media decoders use. Only PCM is played.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

inline constexpr uint16_t kWaveFormatPcm = 1;
// Rates outside these are refused: below, a sample frame would last longer than any pass; above,
// no device plays them.
inline constexpr uint32_t kMinSampleRate = 100;
inline constexpr uint32_t kMaxSampleRate = 192000;

// PCM with one or two channels of 8 or 16 bits, a block alignment of channels × bits / 8, bytes
// per second of rate × alignment and a rate within the limits: what the output can play, and what
// the arithmetic on offsets and block sizes relies on (no division by a zero alignment).
bool IsPlayablePcm(const WaveFormat& format);

} // namespace orbisk
