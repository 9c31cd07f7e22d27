#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Measures of interleaved 16-bit stereo mixed by a loopback device.
namespace orbisk::test {

// Root mean square of both channels over frames [from, to), as a fraction of full scale.
inline double Rms(const std::vector<int16_t>& stereo, size_t from, size_t to)
{
    to = std::min(to, stereo.size() / 2);
    if (from >= to)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return std::sqrt(sum / static_cast<double>(2 * (to - from))) / 32768.0;
}

inline double Rms(const std::vector<int16_t>& stereo)
{
    return Rms(stereo, 0, stereo.size() / 2);
}

// The frames from the first to the last one that any channel holds above the threshold;
// {0, 0} for silence.
struct AudibleSpan {
    size_t first = 0;
    size_t end = 0;
    size_t Frames() const { return end - first; }
};

inline AudibleSpan FindAudible(const std::vector<int16_t>& stereo, int threshold = 64)
{
    AudibleSpan span;
    bool found = false;
    for (size_t i = 0; i < stereo.size(); ++i) {
        if (std::abs(stereo[i]) > threshold) {
            if (!found)
                span.first = i / 2;
            found = true;
            span.end = i / 2 + 1;
        }
    }
    return span;
}

// Crossings of zero upwards in one channel, a measure of frequency.
inline int RisingZeroCrossings(const std::vector<int16_t>& stereo, size_t from, size_t to)
{
    int count = 0;
    to = std::min(to, stereo.size() / 2);
    for (size_t i = from + 1; i < to; ++i) {
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0)
            ++count;
    }
    return count;
}

} // namespace orbisk::test
