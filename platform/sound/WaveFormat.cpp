/*
 * Accepts a wave format only if it is PCM within the limits and its derived members agree with the
 * basic ones.
 */
#include "platform/sound/WaveFormat.h"

namespace orbisk {

bool IsPlayablePcm(const WaveFormat& format)
{
    if (format.formatTag != kWaveFormatPcm)
        return false;
    if (format.channels != 1 && format.channels != 2)
        return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        return false;
    if (format.samplesPerSec < kMinSampleRate || format.samplesPerSec > kMaxSampleRate)
        return false;
    // 16-bit stereo gives 2 * 16 / 8 = 4. The rate was checked above, so the product below is at
    // most 768000.
    const uint32_t alignment = format.channels * format.bitsPerSample / 8u;
    return format.blockAlign == alignment
        && format.avgBytesPerSec == format.samplesPerSec * alignment;
}

} // namespace orbisk
